// Semantic versions: no crash; what parses writes back to text that parses to an equal version,
// and the order is consistent.
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/updates/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorvi::features::updates::SemVer;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view other;
  if (auto nl = text.find('\n'); nl != std::string_view::npos) {
    other = text.substr(nl + 1);
    text = text.substr(0, nl);
  }
  auto a = SemVer::parse(text);
  if (!a) return 0;
  auto again = SemVer::parse(a->to_string());
  if (!again || !same_precedence(*a, *again) || again->to_string() != a->to_string()) std::abort();
  if (auto b = SemVer::parse(other)) {
    if ((*a < *b) != (*b > *a) || ((*a < *b) && (*b < *a))) std::abort();
  }
  return 0;
}
