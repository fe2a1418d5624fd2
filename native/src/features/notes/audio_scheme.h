#pragma once
// The note-audio URL scheme `quorvi-audio`: the page's audio elements play the signed-in
// user's draft and the service's recordings of Notes without ever holding a token or a path.
//   quorvi-audio://localhost/draft/<draft id>   the local draft (read from disk)
//   quorvi-audio://localhost/owned/<job id>     GET <API base>/jobs/<job id>/audio
//   quorvi-audio://localhost/<share token>      GET <API base>/shared-notes/<share token>/audio
// Every answer carries at most 2 MiB; refusals are a bare status.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/shell/shell.h"

namespace quorvi::features::notes {

// What the remote routes need from sign-in, registered as managed state at start-up so that
// this module does not depend on it.
struct AudioServices {
  // The signed-in account's session token (sign-in's `token`); none, or an error. Unset:
  // nobody is signed in.
  std::function<Result<std::optional<std::string>>(shell::App&)> token;
  // Sends one request on a newly built service client and streams the answer. Unset: the HTTP
  // layer itself, whose defaults (no redirects, 10 s to connect, 120 s in all) are the
  // service client's.
  std::function<http::Status(const http::Request&, const http::OnHead&, const http::OnData&)> perform_streaming;
};

// The most one answer carries.
inline constexpr std::uint64_t kWindowBytes = 2'097'152;

// Job ids: 1 to 128 of A–Z a–z 0–9 "_" "-". Share tokens: exactly 43 of them.
bool valid_job_id(std::string_view text);
bool valid_share_token(std::string_view text);

// The single range sent upstream for the incoming Range header (or its absence).
std::string range_header(const std::optional<std::string>& incoming);

// A bodiless answer with only a status.
shell::SchemeResponse response(std::uint16_t status);

// Routes one request and produces its answer (blocking: runs on a worker).
shell::SchemeResponse note_audio(shell::App& app, const shell::SchemeRequest& request);

// The scheme entry, on the main thread: anything but the main window gets 403 at once;
// otherwise the request is answered from a task on the runtime.
void serve_audio_scheme(shell::App& app, shell::SchemeRequest request, std::shared_ptr<shell::SchemeResponder> responder);

}  // namespace quorvi::features::notes
