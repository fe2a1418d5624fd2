// The route ids of the note-audio scheme and the Range sent upstream.
#include <algorithm>
#include <limits>

#include "features/capture/playback.h"
#include "features/notes/audio_scheme.h"

namespace quorvi::features::notes {

namespace playback = capture::playback;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The first full window. Both ends are inclusive, so the last offset is 2,097,152 minus 1.
constexpr const char* kDefaultRange = "bytes=0-2097151";

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool valid_job_id(std::string_view text) {
  // all_of is true for an empty text, so emptiness needs its own test.
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), id_char);
}

bool valid_share_token(std::string_view text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), id_char);
}

// Rewrites the incoming range to ask for at most one window, and falls back to the first window
// when the unit or the dash is missing. A start of 100 without an end becomes 100-2097251.
std::string range_header(const std::optional<std::string>& incoming) {
  if (!incoming || !incoming->starts_with("bytes=")) return kDefaultRange;
  const std::string_view rest = std::string_view(*incoming).substr(6);
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return kDefaultRange;
  const std::string_view first = rest.substr(0, dash);
  const std::string_view second = rest.substr(dash + 1);
  const auto a = playback::parse_u64(first);
  const auto b = playback::parse_u64(second);
  // A suffix range counts bytes from the end: a length of 0 is raised to 1, and 5,000,000 is
  // lowered to 2,097,152.
  if (first.empty() && b) return "bytes=-" + std::to_string(std::clamp<std::uint64_t>(*b, 1, kWindowBytes));
  const std::uint64_t start = a.value_or(0);
  // Saturating: a start near the top of the range must not wrap the limit around to zero.
  const std::uint64_t limit = start > kMax - (kWindowBytes - 1) ? kMax : start + (kWindowBytes - 1);
  std::uint64_t end = std::min(b.value_or(limit), limit);
  // A reversed range such as 100-50 becomes the single byte 100-100.
  if (end < start) end = start;
  return "bytes=" + std::to_string(start) + "-" + std::to_string(end);
}

}  // namespace quorvi::features::notes
