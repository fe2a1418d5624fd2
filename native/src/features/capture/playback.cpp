#include "features/capture/playback.h"

#include <utility>

#include "features/capture/drafts.h"
#include "features/capture/mod.h"

namespace quorvi::features::capture::playback {

namespace {

shell::SchemeResponse response(int status) {
  shell::SchemeResponse r;
  r.status = status;
  return r;
}

}  // namespace

shell::SchemeResponse draft_audio(shell::App& app, const std::string& id_text, const shell::SchemeRequest& request) {
  if (!parses_as_uuid(id_text)) return response(404);
  auto capture = capture_of(app);
  if (!capture) return response(404);
  // Draft reads are serialised with recording start, the draft query, clear, export and upload.
  auto guard = capture->operation_lock.lock();
  const auto owner = capture->current_owner();
  if (!owner) return response(401);
  auto dir = draft_dir(app, *owner);
  if (!dir) return response(404);
  if (!verify_draft(*capture, *dir, id_text)) return response(404);
  const auto range = visible_header(request, "range");
  auto chunk = read_chunk(*dir / kRecordingFile, range);
  // The account may have changed while the chunk was read; its bytes are then not handed out.
  const auto now = capture->current_owner();
  if (!now || *now != *owner) return response(401);
  if (!chunk) return response(404);
  return std::move(*chunk);
}

}  // namespace quorvi::features::capture::playback
