#pragma once
// Starting a recording (`capture_start`) and the microphone list (`capture_list_microphones`).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatcher.h"
#include "features/capture/mod.h"
#include "features/capture/recorder.h"
#include "platform/audio/audio.h"
#include "platform/result.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture {

// What starting a recording needs from outside the recording engine. Start-up wires the two
// sign-in calls; the rest has working defaults and is replaced only by tests.
struct EngineServices {
  // A session token only while `owner` is still the signed-in account (none otherwise, or
  // for an empty token), or the sign-in bridge's sentence. Takes and releases the sign-in
  // lock itself.
  std::function<Result<std::optional<std::string>>(const std::string& owner)> capture_token;
  // "true" or "false" (asking the user first when undecided), or a failure. Unset: granted,
  // as on Linux, which has no microphone permission gate.
  std::function<Result<std::string>()> microphone_permission;
  // The audio host; unset: audio::default_host().
  std::function<std::shared_ptr<audio::Host>()> host;
  // The recorder's clock; unset: the steady clock.
  std::function<std::shared_ptr<RecorderClock>()> clock;
  // How long `capture_start` waits for the recorder's start answer.
  std::chrono::milliseconds start_timeout{60000};
  // Starts the recorder thread; unset: a detached std::thread.
  std::function<Status(runtime::Task)> spawn_thread;
};

struct StartRequest {
  Source source = Source::Microphone;
  std::optional<std::string> microphone_id;
  std::uint64_t max_recording_minutes = 0;
  std::uint64_t audio_max_bytes = 0;
};

// The recording limit in seconds: the smaller of the plan's minutes (× 60, saturating) and
// what the upload size allows (⌊(min(bytes, 95,000,000) − 262,144) ÷ 6,400⌋, 0 below that).
std::uint64_t recording_limit_seconds(std::uint64_t max_recording_minutes, std::uint64_t audio_max_bytes);

Result<Json> capture_start(shell::App& app, Capture& capture, const EngineServices& services,
                           const std::string& window, const StartRequest& request);
Result<Json> capture_list_microphones(const EngineServices& services, const std::string& window);

// The two command bodies, for the dispatcher.
std::vector<std::pair<std::string, app::Body>> engine_command_bodies(EngineServices services);

inline void register_engine_commands(app::Dispatcher& dispatcher, EngineServices services) {
  for (auto& [name, body] : engine_command_bodies(std::move(services))) dispatcher.register_body(name, std::move(body));
}

}  // namespace quorvi::features::capture
