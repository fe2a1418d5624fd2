/*
 * Carries pause and stop commands from the application to a recorder thread and hands the live
 * recording state back as JSON. Commands pass through the stored sender into a mutex-guarded
 * queue, where a sender count and a receiver flag let either end notice that the other is gone.
 * State travels the other way: a snapshot is copied under its mutex, then turned into JSON for a
 * command answer or for an event to two windows. Locks nest in one order, the recorder cell's
 * mutex first and the queue's inside it.
 */
#include "features/capture/mod.h"

#include <charconv>
#include <cmath>

#include "features/capture/drafts.h"
#include "features/capture/window.h"

namespace quorvi::features::capture {

namespace {
constexpr const char* kNoRecording = "There’s no active recording.";
constexpr const char* kRecordingEnded = "This recording has ended.";
constexpr const char* kUpdateBusy = "Let Quorvi finish working with your recording, then try again.";
constexpr const char* kUpdateRecording = "Stop the recording before restarting Quorvi.";

// JSON text of a string; invalid UTF-8 (a device name, say) is replaced rather than thrown on.
std::string json_string(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string level_text(std::optional<float> level) {
  // JSON has no NaN or infinity. to_chars would write them as words, and level_json's parse would
  // throw on those.
  if (!level || !std::isfinite(*level)) return "null";
  char buf[64];
  // Shortest form that reads back to the same 32-bit value.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *level);
  if (ec != std::errc()) return "null";
  // to_chars adds no terminating zero, so `end` marks the length. A level of 0.1f becomes 0.1,
  // where widening it to double would print 0.10000000149011612.
  return std::string(buf, end);
}

// A missing string becomes null, while a present but empty one stays a quoted empty string.
std::string optional_text(const std::optional<std::string>& s) { return s ? json_string(*s) : "null"; }

const char* boolean(bool b) { return b ? "true" : "false"; }
}  // namespace

// ---- Source ------------------------------------------------------------------------------

std::optional<Source> parse_source(std::string_view text) {
  if (text == "microphone") return Source::Microphone;
  if (text == "system") return Source::System;
  if (text == "both") return Source::Both;
  return std::nullopt;
}

std::string_view source_name(Source source) {
  switch (source) {
    case Source::Microphone: return "microphone";
    case Source::System: return "system";
    case Source::Both: return "both";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "microphone";
}

// ---- Command channel ---------------------------------------------------------------------

CommandSender::CommandSender(std::shared_ptr<detail::CommandQueue> q) : q_(std::move(q)) {
  // A null queue makes an unattached sender: it is counted nowhere and its sends return false.
  if (q_) {
    std::lock_guard lk(q_->m);
    ++q_->senders;
  }
}
// Delegates to the counting constructor, so the copy adds itself to `senders`.
CommandSender::CommandSender(const CommandSender& other) : CommandSender(other.q_) {}
// The count moves along with the pointer. `other` is left null, so its destructor takes nothing
// off.
CommandSender::CommandSender(CommandSender&& other) noexcept : q_(std::move(other.q_)) {}
CommandSender& CommandSender::operator=(const CommandSender& other) {
  // The temporary copy is counted before the move assignment drops the old queue. If both senders
  // share one channel, the count goes 2, 3, 2 and cannot touch zero on the way, which the receiver
  // would read as closed.
  if (this != &other) *this = CommandSender(other);
  return *this;
}
CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
  if (this != &other) {
    // This sender's own share has to be given back first; overwriting the pointer would leave the
    // old channel counting a sender that no longer exists.
    drop();
    q_ = std::move(other.q_);
  }
  return *this;
}
CommandSender::~CommandSender() { drop(); }

void CommandSender::drop() {
  if (!q_) return;
  {
    std::lock_guard lk(q_->m);
    --q_->senders;
  }
  // Wakes a receiver inside recv_for so that it can see the count reach zero. The pointer is reset
  // only afterwards, because it may be what keeps the condition variable alive.
  q_->cv.notify_all();
  q_.reset();
}

bool CommandSender::send(Command command) const {
  if (!q_) return false;
  {
    std::lock_guard lk(q_->m);
    // Tested under the same mutex close() takes, so no command can slip into the queue after
    // close() has emptied it.
    if (!q_->receiver_alive) return false;
    q_->items.push_back(command);
  }
  q_->cv.notify_all();
  return true;
}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    // Marks the old channel as having no receiver, so its senders start to fail before this end
    // takes over the other channel.
    close();
    q_ = std::move(other.q_);
  }
  return *this;
}

// Never waits: a timed wait of zero still sleeps for the timer slack (tens of microseconds).
runtime::RecvStatus CommandReceiver::try_recv(Command& out) {
  if (!q_) return runtime::RecvStatus::Closed;
  std::lock_guard lk(q_->m);
  // Queued commands come before the sender count: a Stop sent just before the last sender goes
  // away is still delivered, and only the next call answers Closed.
  if (!q_->items.empty()) {
    out = q_->items.front();
    q_->items.pop_front();
    return runtime::RecvStatus::Ok;
  }
  return q_->senders == 0 ? runtime::RecvStatus::Closed : runtime::RecvStatus::Timeout;
}

runtime::RecvStatus CommandReceiver::recv_for(std::chrono::nanoseconds timeout, Command& out) {
  if (timeout <= std::chrono::nanoseconds(0)) return try_recv(out);
  if (!q_) return runtime::RecvStatus::Closed;
  std::unique_lock lk(q_->m);
  // The predicate is tested before sleeping and after each wake-up, so a spurious wake-up does not
  // cut the wait short, and a queued command or closed channel returns at once.
  q_->cv.wait_for(lk, timeout, [&] { return !q_->items.empty() || q_->senders == 0; });
  if (!q_->items.empty()) {
    out = q_->items.front();
    q_->items.pop_front();
    return runtime::RecvStatus::Ok;
  }
  return q_->senders == 0 ? runtime::RecvStatus::Closed : runtime::RecvStatus::Timeout;
}

void CommandReceiver::close() {
  if (!q_) return;
  {
    std::lock_guard lk(q_->m);
    // Pending commands are discarded. Nothing is notified, as senders never wait on the condition
    // variable.
    q_->receiver_alive = false;
    q_->items.clear();
  }
  q_.reset();
}

std::pair<CommandSender, CommandReceiver> command_channel() {
  auto q = std::make_shared<detail::CommandQueue>();
  // The sender's constructor sets the count to 1 and the move into the pair keeps it there.
  return {CommandSender(q), CommandReceiver(q)};
}

// ---- Snapshot ----------------------------------------------------------------------------

std::string snapshot_json_text(const Snapshot& s) {
  std::string out;
  out.reserve(256);
  out += "{\"recording\":";
  out += boolean(s.recording);
  out += ",\"paused\":";
  out += boolean(s.paused);
  out += ",\"elapsedMs\":";
  out += std::to_string(s.elapsed_ms);
  out += ",\"microphone\":";
  out += level_text(s.microphone);
  out += ",\"system\":";
  out += level_text(s.system);
  out += ",\"microphoneName\":";
  out += optional_text(s.microphone_name);
  out += ",\"microphoneReady\":";
  out += boolean(s.microphone_ready);
  out += ",\"systemReady\":";
  out += boolean(s.system_ready);
  out += ",\"draftReady\":";
  out += boolean(s.draft_ready);
  out += ",\"error\":";
  out += optional_text(s.error);
  out += "}";
  return out;
}

// Each level is read back from its text, so that it carries the same shortest decimal
// value; the record is built as the text of snapshot_json_text would parse.
Json level_json(std::optional<float> level) { return Json::parse(level_text(level)); }

// An ordered JSON object keeps insertion order, so these assignments must follow the key order of
// snapshot_json_text; a new field belongs in both, at the same place.
Json to_json(const Snapshot& s) {
  Json j = Json::object();
  j["recording"] = s.recording;
  j["paused"] = s.paused;
  j["elapsedMs"] = s.elapsed_ms;
  j["microphone"] = level_json(s.microphone);
  j["system"] = level_json(s.system);
  // Going through the text replaces invalid UTF-8 here, so a later dump of this value does not
  // throw on the name.
  j["microphoneName"] = Json::parse(optional_text(s.microphone_name));
  j["microphoneReady"] = s.microphone_ready;
  j["systemReady"] = s.system_ready;
  j["draftReady"] = s.draft_ready;
  j["error"] = Json::parse(optional_text(s.error));
  return j;
}

// ---- Capture -----------------------------------------------------------------------------

Snapshot Capture::snapshot() const {
  std::lock_guard lk(snapshot_handle->mutex);
  return snapshot_handle->value;
}

bool Capture::recording_runs() const {
  std::lock_guard lk(recorder->mutex);
  // True only for the moment of the lock; a recorder may start or end as soon as it is released.
  return recorder->sender.has_value();
}

Result<runtime::AsyncLock::Guard> Capture::lock_for_update() {
  // The lock is tested first: an upload answers "busy" even while a recording runs.
  auto guard = operation_lock.try_lock();
  // The attempt does not wait: a lock held elsewhere is reported as busy.
  if (!guard) return Err(kUpdateBusy);
  if (recording_runs()) return Err(kUpdateRecording);  // the guard goes out of scope: released
  return std::move(*guard);
}

std::optional<std::string> Capture::current_owner() const {
  // Calling an empty std::function would throw, so an unset source is answered here.
  if (!owner_source) return std::nullopt;
  return owner_source();
}

std::shared_ptr<Capture> make_capture() { return std::make_shared<Capture>(); }

std::shared_ptr<Capture> capture_of(shell::App& app) { return app.state<Capture>(); }

Status send(Capture& capture, Command command) {
  // Holding the cell's mutex keeps the stored sender in place while it is used. The two errors
  // differ: no sender means nothing is being recorded, while a failed send means the receiver has
  // already closed.
  std::lock_guard lk(capture.recorder->mutex);
  if (!capture.recorder->sender) return Err(kNoRecording);
  // The channel is unbounded: this never waits while the mutex is held.
  if (!capture.recorder->sender->send(command)) return Err(kRecordingEnded);
  // Success means the command is queued, not that the recorder has acted on it.
  return Ok();
}

void publish(shell::App& app, const std::shared_ptr<SnapshotCell>& snapshot,
             const std::shared_ptr<RecorderCell>& /*recorder*/) {
  Snapshot copy;
  {
    std::lock_guard lk(snapshot->mutex);
    // Only the copy happens under the mutex; building the JSON and emitting it must not hold up
    // the recorder's next write.
    copy = snapshot->value;
  }
  Json payload = to_json(copy);
  // Delivery to a window that does not exist is dropped by the shell.
  app.emit_to("main", "capture-state", payload);
  app.emit_to(window::kRecorderLabel, "capture-state", payload);
}

// ---- Live commands -----------------------------------------------------------------------

Result<Json> capture_state(Capture& capture) { return to_json(capture.snapshot()); }

Result<Json> capture_pause(Capture& capture) {
  // One command serves both directions, so two quick calls queue two toggles that cancel out.
  if (auto st = send(capture, Command::TogglePause); !st) return Err(st.error());
  return Json(nullptr);
}

Result<Json> capture_stop(Capture& capture) {
  if (auto st = send(capture, Command::Stop); !st) return Err(st.error());
  return Json(nullptr);
}

std::vector<std::pair<std::string, app::Body>> command_bodies() {
  using app::Invocation;
  // Each body looks up the Capture when it is invoked, and the local shared pointer keeps it alive
  // until the body returns.
  std::vector<std::pair<std::string, app::Body>> out;
  out.emplace_back("capture_state", [](const Invocation& inv) -> Result<Json> {
    auto c = capture_of(inv.app);
    // Without a Capture the answer is an idle record (not recording, levels null), whereas pause
    // and stop give an error.
    if (!c) return to_json(Snapshot{});
    return capture_state(*c);
  });
  out.emplace_back("capture_pause", [](const Invocation& inv) -> Result<Json> {
    auto c = capture_of(inv.app);
    if (!c) return Err(kNoRecording);
    return capture_pause(*c);
  });
  out.emplace_back("capture_stop", [](const Invocation& inv) -> Result<Json> {
    auto c = capture_of(inv.app);
    if (!c) return Err(kNoRecording);
    return capture_stop(*c);
  });
  out.emplace_back("capture_draft", [](const Invocation& inv) -> Result<Json> {
    auto c = capture_of(inv.app);
    if (!c) return Err("Couldn’t open local recording storage.");
    return capture_draft(inv.app, *c);
  });
  out.emplace_back("capture_clear", [](const Invocation& inv) -> Result<Json> {
    auto c = capture_of(inv.app);
    if (!c) return Err("Couldn’t open local recording storage.");
    // `at` throws when the key is missing and `get` when the type is wrong, so the caller must
    // supply `id` as a string.
    return capture_clear(inv.app, *c, inv.args.at("id").get<std::string>());
  });
  out.emplace_back("capture_export", [](const Invocation& inv) -> Result<Json> {
    auto c = capture_of(inv.app);
    if (!c) return Err("Couldn’t open local recording storage.");
    return capture_export(inv.app, *c, inv.args.at("id").get<std::string>());
  });
  out.emplace_back("capture_overlay", [](const Invocation& inv) -> Result<Json> {
    // The overlay commands work on windows alone and need no Capture.
    return window::capture_overlay(inv.app, inv.args.at("expanded").get<bool>());
  });
  out.emplace_back("capture_move_overlay", [](const Invocation& inv) -> Result<Json> {
    return window::capture_move_overlay(inv.app, inv.window, inv.args.at("dx").get<double>(),
                                        inv.args.at("dy").get<double>());
  });
  return out;
}

}  // namespace quorvi::features::capture
