#pragma once
// Drafts on disk: one private folder per account, named by the SHA-256 of the account id,
// holding `draft.json` (the record) and `recording.wav` (the audio).
//
// Folders are created 0700 and files 0600: the application-data folder may be readable by
// other users. A record is written under a temporary name, synced, renamed into place and the
// folder synced, so a crash leaves either the old record or the new one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "features/capture/mod.h"
#include "platform/result.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture {

namespace fs = std::filesystem;

enum class NoteMode { General = 0, Meeting = 1, Study = 2 };
std::optional<NoteMode> parse_note_mode(std::string_view text);
std::string_view note_mode_name(NoteMode mode);

struct Draft {
  std::string id;     // random UUID v4, lower-case hyphenated
  std::string owner;  // the recording account's id
  std::uint64_t duration_ms = 0;
  std::optional<NoteMode> locked_mode;
  bool operator==(const Draft&) const = default;
};

inline constexpr const char* kDraftsFolder = "capture-drafts";
inline constexpr const char* kLegacyFolder = "drafts";
inline constexpr const char* kDraftFile = "draft.json";
inline constexpr const char* kPendingFile = "draft.pending";
inline constexpr const char* kRecordingFile = "recording.wav";

// Compact, keys in the order id, owner, durationMs, lockedMode.
std::string draft_json_text(const Draft& draft);
Json to_json(const Draft& draft);
// Unreadable unless id, owner and durationMs are present with their types.
Result<Draft> parse_draft(std::string_view text);

// The SHA-256 of the owner id's UTF-8 bytes as 64 lower-case hex digits.
std::string owner_folder_name(std::string_view owner);

// The application-data folder: $XDG_DATA_HOME (or ~/.local/share) / the app identifier.
Result<fs::path> app_data_dir(shell::App& app);

// The owner's draft folder (not created). Moves the legacy shared folder into it once when
// that holds this owner's draft. Error: "Couldn’t open local recording storage."
Result<fs::path> draft_dir(shell::App& app, std::string_view owner);
// The same with the application-data folder given.
Result<fs::path> draft_dir_in(const fs::path& app_data, std::string_view owner);

// The WAV header fields read_draft needs.
struct WavInfo {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t samples = 0;  // all channels
};
// None when the file cannot be opened or its header is not a readable PCM WAV header.
std::optional<WavInfo> read_wav_info(const fs::path& path);

// None (no draft), the record with its duration computed from the WAV, or a file error.
Result<std::optional<Draft>> read_draft(const fs::path& dir);
// Creates the folder (0700, parents included) and replaces the record atomically (0600).
Status write_draft(const fs::path& dir, const Draft& draft);
// Removes the WAV, then the record; not-found counts as success.
Status delete_draft(const fs::path& dir);
// The draft in `dir` if it exists, has this id, belongs to the signed-in owner and no
// recording runs; else one sentence.
Result<Draft> verify_draft(const Capture& capture, const fs::path& dir, const std::string& id);
// Fixes the mode at the first call; later calls answer the stored mode and write nothing.
Result<NoteMode> lock_draft_mode(const fs::path& dir, Draft& draft, NoteMode requested);
// Copies D/recording.wav to `target` through a private temporary file in its folder; refuses
// targets inside the draft storage. Blocking file work.
Status export_recording(const fs::path& app_data, const fs::path& dir, const fs::path& target);

// Creates `dir` and any missing parents with mode 0700 (an existing folder is left as is).
Status create_private_dirs(const fs::path& dir);

// Command bodies (asynchronous; the dispatcher has already checked the window).
Result<Json> capture_draft(shell::App& app, Capture& capture);
Result<Json> capture_clear(shell::App& app, Capture& capture, const std::string& id);
Result<Json> capture_export(shell::App& app, Capture& capture, const std::string& id);

}  // namespace quorvi::features::capture
