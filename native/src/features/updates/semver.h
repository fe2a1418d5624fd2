#pragma once
// Semantic versions (2.0.0): strict parsing, precedence comparison, the written form.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvi::features::updates {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers, in order
  std::vector<std::string> build;  // build metadata; ignored by precedence

  // "1.2.3-rc.1+build.5". Anything else (a leading "v", leading zeros, empty identifiers,
  // numbers beyond 64 bits, surrounding spaces) is not a version.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence: build metadata does not take part, so 1.0.0+a and 1.0.0+b compare equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
inline bool same_precedence(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace quorvi::features::updates
