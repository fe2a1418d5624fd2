/*
 * Parses, prints and orders semantic versions. Parsing cuts the build metadata and then the
 * pre-release off the end before it reads the three numbers, and one bad part refuses the whole
 * text. The ordering leans on what parsing enforces, above all that numeric pre-release
 * identifiers have no leading zeros. Build metadata is printed but not compared, so two versions
 * can rank equal and still print differently.
 */
#include "features/updates/semver.h"

#include <algorithm>
#include <charconv>

namespace quorvi::features::updates {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" passes and "01" does not. Signs and spaces fail the digit test, and a value beyond 64 bits,
// such as 18446744073709551616, makes from_chars report an error instead of wrapping.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric pre-release identifiers
// carry no leading zeros (build metadata may).
std::optional<std::vector<std::string>> parse_idents(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // Catches empty text, a leading or trailing dot and two dots in a row.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!is_ident_char(c)) return std::nullopt;
    // "01" is refused, but "0" and "01a" pass, since the second is not a number.
    if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

std::string join(const std::vector<std::string>& ids) {
  std::string s;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) s += '.';
    s += ids[i];
  }
  return s;
}

// Orders 9 before 10 by length, where a plain text comparison would put "10" first. Identifiers
// with letters compare by character code, so "RC" comes before "alpha".
std::strong_ordering compare_ident(const std::string& a, const std::string& b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Equal-length digit strings without leading zeros order like their numbers, and
    // this never overflows.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;  // numeric identifiers sort first
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The plus sign is looked for first because build metadata may itself hold hyphens: "1.0.0+a-b"
  // has no pre-release.
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_idents(core.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // Only the first hyphen splits, so "1.0.0-a-b" has the single pre-release identifier "a-b".
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_idents(core.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parse_number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + join(pre);
  if (!build.empty()) s += "+" + join(build);
  return s;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_ident(a.pre[i], b.pre[i]); c != 0) return c;
  // With all shared identifiers equal the longer list ranks higher, so 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace quorvi::features::updates
