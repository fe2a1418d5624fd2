#pragma once
// Draft audio for the page's audio element: one byte range of the draft's WAV per request, at
// most 2 MiB, so a draft of any length streams and seeks without being read whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture::playback {

// The most one answer carries.
inline constexpr std::uint64_t kWindowBytes = 2'097'152;

// An unsigned 64-bit decimal: an optional leading "+", then digits only; no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);
// Whether the text is visible ASCII (bytes 32 to 126, tab allowed), as header values must be.
bool visible_ascii(std::string_view text);
// The request's header `name` when present and visible ASCII, else none.
std::optional<std::string> visible_header(const shell::SchemeRequest& request, std::string_view name);
// A UUID in one of its usual text forms: hyphenated, 32 hex digits, braced, or "urn:uuid:".
bool parses_as_uuid(std::string_view text);

// 206 with the chosen window of the file, or 416 for an unsatisfiable or malformed range;
// an error when the file cannot be opened, sized, or read in full.
Result<shell::SchemeResponse> read_chunk(const std::filesystem::path& file, const std::optional<std::string>& range);

// The draft route: checks the id, the owner and the draft under the capture lock, then
// answers read_chunk's response for the draft's recording.wav; refusals are bodiless.
shell::SchemeResponse draft_audio(shell::App& app, const std::string& id_text, const shell::SchemeRequest& request);

}  // namespace quorvi::features::capture::playback
