// Byte ranges of a file for playback: the Range rule, the window and the chunk read.
#include "features/capture/playback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "features/capture/fd.h"

namespace quorvi::features::capture::playback {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The comparison uses kMax - b, which can't wrap, so a start near the top of the 64-bit range
// gives kMax instead of a small wrapped end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

struct Window {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

// The window to answer for a file of `length` bytes, or none when it cannot be satisfied.
std::optional<Window> choose_window(std::uint64_t length, const std::optional<std::string>& range) {
  // An empty file has no last byte. Leaving here also keeps length - 1 from wrapping to the
  // largest value.
  if (length == 0) return std::nullopt;
  const std::uint64_t last = length - 1;
  // A request without a range still gets a bounded window from byte 0, so read_chunk answers it
  // with 206 too.
  if (!range) return Window{0, std::min(last, kWindowBytes - 1)};
  std::string_view text = *range;
  constexpr std::string_view kUnit = "bytes=";
  if (!text.starts_with(kUnit)) return std::nullopt;
  text.remove_prefix(kUnit.size());
  // Only the first dash splits the text. A list such as "0-1,5-6" leaves "1,5-6" as the second
  // part, which parse_u64 refuses, so several ranges in one request yield none.
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = text.substr(0, dash);
  const std::string_view second = text.substr(dash + 1);
  std::optional<std::uint64_t> a, b;
  if (!first.empty()) {
    a = parse_u64(first);
    if (!a) return std::nullopt;
  }
  if (!second.empty()) {
    b = parse_u64(second);
    if (!b) return std::nullopt;
  }
  if (a && b) {
    // An end past the file is clamped: for 1000 bytes, "900-5000" gets bound 999, and the window
    // may stop earlier at kWindowBytes. "900-800" keeps bound 800 and is refused because it starts
    // after it.
    const std::uint64_t bound = std::min(*b, last);
    if (*a > bound) return std::nullopt;
    return Window{*a, std::min(bound, saturating_add(*a, kWindowBytes - 1))};
  }
  if (a) {
    if (*a > last) return std::nullopt;
    return Window{*a, std::min(last, saturating_add(*a, kWindowBytes - 1))};
  }
  if (b) {
    if (*b == 0) return std::nullopt;
    // A lone second number counts bytes from the end: "-200" on 1000 bytes gives 800 to 999. A
    // larger count than kWindowBytes yields just the last kWindowBytes, and one covering the whole
    // file starts at 0.
    const std::uint64_t take = std::min(*b, kWindowBytes);
    return Window{take >= length ? 0 : length - take, last};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  // One leading plus is accepted, so "+5" is 5, while "+" and "++5" are refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because value * 10 + digit fits exactly when this holds.
    // 1844674407370955161 may still take the digit 5 but not 6.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

std::optional<std::string> visible_header(const shell::SchemeRequest& request, std::string_view name) {
  auto value = request.header(name);
  if (!value || !visible_ascii(*value)) return std::nullopt;
  return value;
}

// Accepts 32 bare hex digits, the 36-character hyphenated form, that form in braces, or after a
// lower-case "urn:uuid:". Version and variant digits are not checked.
bool parses_as_uuid(std::string_view text) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  auto hyphenated = [&](std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash_here ? s[i] != '-' : !hex(s[i])) return false;
    }
    return true;
  };
  if (text.size() == 32) return std::all_of(text.begin(), text.end(), hex);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated(text.substr(1, 36));
  if (text.starts_with("urn:uuid:")) return hyphenated(text.substr(9));
  return hyphenated(text);
}

Result<shell::SchemeResponse> read_chunk(const std::filesystem::path& file, const std::optional<std::string>& range) {
  // Size and data both come from this one descriptor, so a rename of the path in between can't mix
  // two files.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return Err(errno_text("couldn't open", file, errno));
  struct stat st{};
  if (::fstat(fd.fd, &st) != 0) return Err(errno_text("couldn't read the size of", file, errno));
  const auto length = static_cast<std::uint64_t>(st.st_size);

  shell::SchemeResponse r;
  r.headers = {{"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}, {"Content-Type", "audio/wav"}};
  const auto window = choose_window(length, range);
  if (!window) {
    // An unsatisfiable range is an ordinary response that reports the real length; Err is kept for
    // file failures.
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
    return r;
  }

  // Exactly the window: a file that shrank since its size was read is an error.
  const std::uint64_t count = window->end - window->start + 1;
  std::string body(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < body.size()) {
    // pread may return fewer bytes than asked, so each round continues at start + done.
    const ssize_t n = ::pread(fd.fd, body.data() + done, body.size() - done,
                              static_cast<off_t>(window->start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(errno_text("couldn't read", file, errno));
    if (n == 0) return Err("the file " + file.string() + " ended before the range");
    done += static_cast<std::size_t>(n);
  }
  r.status = 206;
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(window->start) + "-" +
                                              std::to_string(window->end) + "/" + std::to_string(length));
  r.headers.emplace_back("Content-Length", std::to_string(count));
  r.body = std::move(body);
  return r;
}

}  // namespace quorvi::features::capture::playback
