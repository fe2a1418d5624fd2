#pragma once
// Sending the saved draft to the service: `capture_upload` re-checks the draft, keeps the audio
// under the upload size (converting a WAV that is too large to AAC, cut to the plan's length
// when needed), fixes the Note mode at the first attempt and posts one multipart request whose
// idempotency key is the draft's id.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "features/capture/drafts.h"
#include "features/capture/mod.h"
#include "platform/converter/converter.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture {

// No upload is ever larger than this, whatever the service says.
inline constexpr std::uint64_t kUploadByteCeiling = 95'000'000;
inline constexpr std::chrono::milliseconds kUploadTimeout{600'000};

// What sending needs from outside recording, registered as managed state at start-up so that
// this module does not depend on sign-in.
struct SendServices {
  // A session token only while `owner` is still the signed-in account (sign-in's
  // `capture_token`); none, or an error sentence. Unset: nobody can send.
  std::function<Result<std::optional<std::string>>(shell::App&, const std::string& owner)> capture_token;
  // Sends one request on a newly built service client. Unset: the HTTP layer itself, whose
  // defaults (no redirects, 10 s to connect) are the service client's.
  std::function<http::Result<http::Response>(const http::Request&)> perform;
  // The audio converter. Unset: the system's.
  std::shared_ptr<const converter::Converter> converter;
};

struct UploadArgs {
  std::string id;
  NoteMode mode = NoteMode::General;
  std::uint64_t max_recording_minutes = 0;
  std::uint64_t audio_max_bytes = 0;
};

// The plan's limit in milliseconds, saturating at the largest 64-bit value.
std::uint64_t plan_limit_ms(std::uint64_t max_recording_minutes);
// The smaller of the service's audio limit and the ceiling.
std::uint64_t upload_byte_limit(std::uint64_t audio_max_bytes);

// The command body (the dispatcher has checked the window): the job id or one sentence.
// Holds the operation lock from start to end, across the conversion and the request.
Result<std::string> capture_upload(shell::App& app, Capture& capture, const SendServices& services,
                                   const UploadArgs& args);

// The service's reply turned into the job id or the sentence for the user.
Result<std::string> upload_outcome(const http::Result<http::Response>& reply);

// The `capture_upload` body for the dispatcher.
app::Body upload_body();
// Registers it (inline: the dispatcher lives in the app library).
inline void register_send_commands(app::Dispatcher& dispatcher) {
  dispatcher.register_body("capture_upload", upload_body());
}

namespace platform {

// Converts the draft's WAV for upload, cut first to the plan's length less half a second when
// it is longer than that. The converted file is a private temporary file that is deleted when
// its owner drops it; every failure removes what it made and answers one sentence. Blocks
// while the converter runs (call it on the blocking pool).
Result<converter::TempFile> encode_upload_audio(const std::filesystem::path& wav, std::uint64_t byte_limit,
                                                std::uint64_t plan_limit_ms,
                                                const converter::Converter& converter = converter::system_converter());

}  // namespace platform

}  // namespace quorvi::features::capture
