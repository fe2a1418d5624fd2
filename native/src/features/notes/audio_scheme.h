#pragma once
// The note-audio URL scheme (placeholder until the playback work lands).
#include "platform/shell/shell.h"

namespace quorvi::features::notes {

inline void serve_audio_scheme(shell::App&, shell::SchemeRequest, std::shared_ptr<shell::SchemeResponder> responder) {
  shell::SchemeResponse r;
  r.status = 404;
  responder->respond(std::move(r));
}

}  // namespace quorvi::features::notes
