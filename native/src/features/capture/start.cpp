/*
 * Starts recordings, lists microphones, and wraps both as named commands that take JSON arguments.
 * `capture_start` runs its checks under the operation lock, puts a command sender in the recorder
 * slot, launches the recorder thread and waits for its hand-shake. The start gate settles who owns
 * the draft folder and the slot when that wait times out. Once the recorder has taken over, it
 * frees the slot itself; on a failed launch, a timeout or a silent end, `capture_start` does so.
 */
#include "features/capture/start.h"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "features/capture/drafts.h"
#include "features/capture/platform.h"
#include "features/capture/window.h"

namespace quorvi::features::capture {

namespace {

constexpr const char* kWrongWindow = "Open Quorvi to manage this recording.";
constexpr const char* kSignIn = "Sign in to start a recording.";
constexpr const char* kAlreadyRecording = "A recording is already in progress.";
constexpr const char* kOpenSaved = "Couldn’t open your saved recording.";
constexpr const char* kSendOrDiscard = "Send or discard your saved recording first.";
constexpr const char* kNeedMicrophoneSource = "Choose a recording source that includes a microphone.";
constexpr const char* kUnavailable = "Recording is unavailable with the current upload limit.";
constexpr const char* kAllowMicrophone = "Couldn’t get access to the microphone. Try again.";
constexpr const char* kCouldntStart = "Couldn’t start recording.";
// Sent when the recorder gives no answer within `start_timeout`, whatever held it up.
constexpr const char* kWaitingForPermission =
    "System audio didn’t start. Check that your sound server (PulseAudio or PipeWire) is running, then try again.";
constexpr const char* kListFailed = "Couldn’t list microphones.";

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Moves the sender out so that it is destroyed after the mutex is released. Calling this on an
// empty slot changes nothing.
void clear_sender(Capture& capture) {
  std::optional<CommandSender> taken;
  {
    std::lock_guard lk(capture.recorder->mutex);
    taken = std::move(capture.recorder->sender);
    capture.recorder->sender.reset();
  }
}

// The thread is never joined, so the task must own or share what it uses. A failed launch comes
// back as an error instead of an exception.
Status spawn_detached(runtime::Task task) {
  try {
    std::thread([task = std::move(task)]() mutable {
      pthread_setname_np(pthread_self(), "recorder");
      task();
    }).detach();
  } catch (const std::system_error& e) {
    return Err(std::string("couldn't start the recorder thread: ") + e.what());
  }
  return Ok();
}

}  // namespace

// The smaller of the time limit and the length that fits the upload, in whole seconds. With
// 95,000,000 bytes allowed, 94,737,856 remain after the reserve, which gives 14,802 seconds; 60
// minutes is then cut to 3,600, while 300 minutes is held to 14,802. Zero means that nothing can
// be recorded.
std::uint64_t recording_limit_seconds(std::uint64_t max_recording_minutes, std::uint64_t audio_max_bytes) {
  // Saturates instead of wrapping, so a huge minute count can't turn into a short limit.
  const std::uint64_t minutes_part = max_recording_minutes > kMax / 60 ? kMax : max_recording_minutes * 60;
  std::uint64_t bytes = std::min<std::uint64_t>(audio_max_bytes, 95'000'000);
  // An unsigned subtraction below the reserve would wrap to an enormous size. The result reaches
  // one second at 268,544 bytes.
  bytes = bytes < 262'144 ? 0 : bytes - 262'144;
  const std::uint64_t bytes_part = bytes / 6'400;
  return std::min(minutes_part, bytes_part);
}

// Blocks until the recorder has answered and the menu is updated, or until the start fails. The
// checks run before the slot is touched, so a refusal there leaves nothing to undo.
Result<Json> capture_start(shell::App& app, Capture& capture, const EngineServices& services,
                           const std::string& window, const StartRequest& request) {
  if (window != "main") return Err(kWrongWindow);
  // Held to the end, across every wait below.
  auto operation = capture.operation_lock.lock();

  // A signed-in owner with a live session.
  auto owner = capture.current_owner();
  if (!owner) return Err(kSignIn);
  // Without a token hook the session can't be proved, so this counts as signed out. An error from
  // the hook is passed on as it is; an absent or empty token asks for a sign-in.
  if (!services.capture_token) return Err(kSignIn);
  {
    auto token = services.capture_token(*owner);
    if (!token) return Err(token.error());
    if (!*token || (*token)->empty()) return Err(kSignIn);
    // It only proved the session is live; keep no copy of it around.
    explicit_bzero((*token)->data(), (*token)->size());
  }

  // Comes before the draft check because a running recording has a draft of its own, and the user
  // would otherwise be told to send or discard it.
  if (capture.recording_runs()) return Err(kAlreadyRecording);

  // No saved draft may be waiting.
  auto dir = draft_dir(app, *owner);
  if (!dir) return Err(dir.error());
  auto existing = read_draft(*dir);
  if (!existing) return Err(kOpenSaved);
  if (*existing) return Err(kSendOrDiscard);

  if (request.source == Source::System && request.microphone_id) return Err(kNeedMicrophoneSource);

  const std::uint64_t limit_seconds = recording_limit_seconds(request.max_recording_minutes, request.audio_max_bytes);
  if (limit_seconds == 0) return Err(kUnavailable);

  std::optional<audio::DeviceId> choice;
  if (request.microphone_id) {
    auto parsed = platform::parse_microphone_id(*request.microphone_id);
    if (!parsed) return Err(parsed.error());
    choice = std::move(*parsed);
  }

  // Asked after the other checks, so a start that they refuse doesn't get this far. Anything but
  // the exact text "true" is a refusal; with no hook set, the question is skipped.
  if (request.source != Source::System && services.microphone_permission) {
    auto answer = services.microphone_permission();
    if (!answer || *answer != "true") return Err(kAllowMicrophone);
  }

  // The slot first, then the thread.
  auto [sender, receiver] = command_channel();
  auto [reply_tx, reply_rx] = runtime::oneshot<StartReply>();
  auto gate = std::make_shared<StartGate>();

  Recording recording;
  recording.app = &app;
  recording.draft_folder = *dir;
  recording.owner = *owner;
  recording.snapshot = capture.snapshot_handle;
  recording.recorder = capture.recorder;
  recording.microphone = std::move(choice);
  // Saturates like the minutes above, so a very large limit stays large in milliseconds.
  recording.limit_ms = limit_seconds > kMax / 1000 ? kMax : limit_seconds * 1000;
  recording.source = request.source;
  recording.commands = std::move(receiver);
  recording.host = services.host ? services.host() : audio::default_host();
  recording.clock = services.clock ? services.clock() : std::make_shared<SteadyRecorderClock>();
  recording.gate = gate;

  {
    // The slot must be filled before the thread exists. The recorder empties it when it ends, and
    // a sender stored after a very short recording would stay there with nobody to clear it.
    std::lock_guard lk(capture.recorder->mutex);
    capture.recorder->sender = std::move(sender);
  }
  runtime::Task body = [recording = std::move(recording), reply_tx = std::move(reply_tx)]() mutable {
    recording.run(std::move(reply_tx));
  };
  auto spawned = services.spawn_thread ? services.spawn_thread(std::move(body)) : spawn_detached(std::move(body));
  if (!spawned) {
    // No thread will ever clear the slot: do it here, or every later start and quit is refused.
    clear_sender(capture);
    return Err(kCouldntStart);
  }

  // The recorder answers once its sources and the file are open (or have failed).
  StartReply reply;
  // Three outcomes follow: an answer, a timeout, or a channel closed without an answer.
  auto got = reply_rx.wait_for(services.start_timeout, reply);
  if (got == runtime::RecvStatus::Timeout) {
    // The recorder holds the gate while it creates the draft and answers, so this lock may wait
    // past the timeout for it to finish. An answer found then is used as if it had come in time.
    std::lock_guard lk(gate->mutex);
    // The recorder may have answered while we came for the gate.
    got = reply_rx.wait_for(std::chrono::milliseconds(0), reply);
    if (got == runtime::RecvStatus::Timeout) {
      // Set under the gate, so a recorder that gets there later sees it and leaves without
      // touching the draft.
      gate->abandoned = true;
      reply_rx.close();
    }
  }
  if (got == runtime::RecvStatus::Timeout) {
    (void)send(capture, Command::Stop);
    // The recorder leaves the slot alone once abandoned; give it back so that neither the
    // quit guard nor the next start waits on a recorder that may never answer.
    clear_sender(capture);
    return Err(kWaitingForPermission);
  }
  if (got == runtime::RecvStatus::Closed) {
    // The thread ended without a word: it never reached its own clean-up.
    clear_sender(capture);
    return Err(kCouldntStart);
  }
  // The slot isn't cleared here: a recorder that reports an error goes on to its own clean-up and
  // frees it.
  if (!reply) return Err(reply.error());

  // On the main thread, and only while the recording still runs: a recording that
  // ended at once has already reset the menu and must not be left with its controls shown.
  auto [done_tx, done_rx] = runtime::oneshot<bool>();
  // The task borrows `app` and `capture` by reference, which holds because this call waits for it
  // below. For the same reason `capture_start` belongs off the main thread, which has to be free
  // to run the task.
  app.main_executor().post([&app, &capture, done_tx = std::move(done_tx)]() mutable {
    if (!capture.recording_runs()) {
      done_tx.send(false);
      return;
    }
    if (auto menu = app.state<window::RecordMenu>()) {
      (void)menu->record.set_text("Stop Recording");
      (void)menu->pause.set_enabled(true);
    }
    (void)window::show(app);
    // Only the completion matters; the value sent is not looked at.
    done_tx.send(true);
  });
  (void)done_rx.wait();

  return Json(nullptr);
}

Result<Json> capture_list_microphones(const EngineServices& services, const std::string& window) {
  if (window != "main") return Err(kWrongWindow);
  auto host = services.host ? services.host() : audio::default_host();
  if (!host) return Err(kListFailed);
  auto [tx, rx] = runtime::oneshot<Result<std::vector<platform::MicrophoneDevice>>>();
  // The device query runs on a blocking worker, and the task's copy of `host` keeps it alive
  // there.
  runtime::spawn_blocking(
      [host, tx = std::move(tx)]() mutable { tx.send(platform::microphone_devices(*host)); });
  auto listed = rx.wait();
  // The outer check covers a task that gave no answer, the inner one a query that failed; both
  // give the same message.
  if (!listed || !*listed) return Err(kListFailed);
  Json out = Json::array();
  for (auto& d : **listed) out.push_back(Json::parse(platform::to_json(d).dump()));
  return out;
}

// Both handlers share one copy of the services, which lives as long as either of them does.
std::vector<std::pair<std::string, app::Body>> engine_command_bodies(EngineServices services) {
  auto shared = std::make_shared<EngineServices>(std::move(services));
  std::vector<std::pair<std::string, app::Body>> out;
  out.emplace_back("capture_start", [shared](const app::Invocation& inv) -> Result<Json> {
    auto capture = capture_of(inv.app);
    if (!capture) return Err(kCouldntStart);
    StartRequest req;
    auto source = parse_source(inv.args.at("source").get<std::string>());
    if (!source) return Err(kCouldntStart);
    req.source = *source;
    // A value that isn't a string, such as null, leaves the microphone unset, so no particular
    // device is asked for.
    if (const auto& id = inv.args.at("microphoneId"); id.is_string()) req.microphone_id = id.get<std::string>();
    req.max_recording_minutes = inv.args.at("maxRecordingMinutes").get<std::uint64_t>();
    req.audio_max_bytes = inv.args.at("audioMaxBytes").get<std::uint64_t>();
    return capture_start(inv.app, *capture, *shared, inv.window, req);
  });
  out.emplace_back("capture_list_microphones", [shared](const app::Invocation& inv) -> Result<Json> {
    return capture_list_microphones(*shared, inv.window);
  });
  return out;
}

}  // namespace quorvi::features::capture
