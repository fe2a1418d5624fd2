#pragma once
// The recorder thread: owns the sources and the draft's WAV writer, answers the start
// hand-shake, then every 20 ms turns what the sources delivered into 320 samples of 16 kHz
// mono audio, publishes the live snapshot every 100 ms, checks the devices every second and
// obeys pause and stop.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "features/capture/core_audio.h"
#include "features/capture/mod.h"
#include "features/capture/platform.h"
#include "features/capture/wav.h"
#include "platform/audio/audio.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture {

inline constexpr std::uint32_t kOutputRate = 16000;
inline constexpr std::size_t kTickSamples = 320;
inline constexpr std::chrono::milliseconds kTick{20};
inline constexpr std::chrono::milliseconds kPublishEvery{100};
inline constexpr std::chrono::milliseconds kWatchEvery{1000};
inline constexpr std::chrono::milliseconds kLateRestart{120};
inline constexpr std::uint64_t kFlushEveryMs = 1000;
inline constexpr const char* kEndedEarly = "The recording ended early. Check your audio sources.";
inline constexpr const char* kSystemAudioSetup =
    "Couldn’t record system audio. Check that your sound server (PulseAudio or PipeWire) is running, then try again.";

// One output sample from the two sources' values: gain, clamp to [−1, 1], ×32,767 and
// truncation toward zero (so −1 gives −32,767, never −32,768).
inline std::int16_t mix_sample(float microphone, float system, float gain) {
  float s = gain * (microphone + system);
  if (s != s) s = 0.0f;  // NaN
  if (s < -1.0f) s = -1.0f;
  if (s > 1.0f) s = 1.0f;
  return static_cast<std::int16_t>(s * 32767.0f);
}

inline float mixing_gain(Source source) { return source == Source::Both ? 0.5f : 1.0f; }

// The time the recorder runs on and its one sleep, the wait for a command. Tests replace it
// with a virtual clock so that minutes of recording run in milliseconds.
class RecorderClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~RecorderClock() = default;
  virtual time_point now() = 0;
  // A command, Timeout once `deadline` has passed without one, or Closed.
  virtual runtime::RecvStatus wait(CommandReceiver& commands, time_point deadline, Command& out) = 0;
};

class SteadyRecorderClock final : public RecorderClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  runtime::RecvStatus wait(CommandReceiver& commands, time_point deadline, Command& out) override {
    // A deadline already past only looks for a command.
    const auto left = deadline - now();
    if (left <= std::chrono::nanoseconds(0)) return commands.try_recv(out);
    return commands.recv_for(std::chrono::duration_cast<std::chrono::nanoseconds>(left), out);
  }
};

// Shared by `capture_start` and the recorder: once the start has been given up, the
// recorder must not touch the draft folder, the snapshot or the recorder slot, which may
// already belong to the next recording. The recorder holds it from its first look at the
// draft folder until its hand-shake answer.
struct StartGate {
  std::mutex mutex;
  bool abandoned = false;
};

using StartReply = Status;

struct Recording {
  shell::App* app = nullptr;
  std::filesystem::path draft_folder;
  std::string owner;
  std::shared_ptr<SnapshotCell> snapshot;
  std::shared_ptr<RecorderCell> recorder;
  std::optional<audio::DeviceId> microphone;
  std::uint64_t limit_ms = 0;
  Source source = Source::Microphone;
  CommandReceiver commands;

  std::shared_ptr<audio::Host> host;
  std::shared_ptr<RecorderClock> clock;
  std::shared_ptr<StartGate> gate;

  // The thread body.
  void run(runtime::OneShotSender<StartReply> handshake);

  // Builds the live snapshot, stores it and publishes it.
  void update(const platform::Microphone* microphone_source, const core_audio::SystemAudio* system_source,
              bool paused, std::uint64_t elapsed_ms, float microphone_level, float system_level);
};

// A random version-4 UUID in lower-case hyphenated form.
std::string new_draft_id();

}  // namespace quorvi::features::capture
