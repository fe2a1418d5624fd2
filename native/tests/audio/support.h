#pragma once
// Fixtures for the recording-engine tests: a private application-data folder, a headless
// application with the capture state and the window set-up, a virtual recorder clock, WAV
// reading and tone measurement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "features/capture/drafts.h"
#include "features/capture/mod.h"
#include "features/capture/recorder.h"
#include "features/capture/window.h"
#include "platform/shell/headless.h"
#include "tests/support/drafts.h"

namespace audio_test {

namespace fs = std::filesystem;
using namespace quorvi;
using namespace quorvi::features::capture;

// A fresh $XDG_DATA_HOME, removed at the end.
struct DataHome : quorvi::testing::DataHome {
  DataHome() : quorvi::testing::DataHome("quorvi-audio") {}
};

// Polls `done` every `poll` until it holds or `timeout` passes; whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                std::chrono::milliseconds poll = std::chrono::milliseconds(2));

// A headless application with `Capture` managed (signed in as `owner` unless empty) and the
// status-bar menu and windows set up, as start-up does.
struct TestApp {
  explicit TestApp(std::string owner = "user_1");
  std::unique_ptr<shell::HeadlessApp> app;
  std::shared_ptr<Capture> capture;
  std::shared_ptr<std::mutex> owner_m = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::string>> owner = std::make_shared<std::optional<std::string>>();

  void sign_in(std::optional<std::string> id) {
    std::lock_guard lk(*owner_m);
    *owner = std::move(id);
  }
  // The capture-state payloads delivered to `main` so far (pumps first).
  std::vector<nlohmann::json> main_states();
};

// Virtual time for the recorder: every wait that finds no command jumps to its deadline and
// then runs `on_advance` (on the recorder thread), where a test feeds audio or sends commands.
class VirtualClock final : public RecorderClock {
 public:
  time_point now() override;
  runtime::RecvStatus wait(CommandReceiver& commands, time_point deadline, Command& out) override;
  // Milliseconds since the clock's start.
  std::int64_t elapsed_ms();
  std::function<void(std::int64_t elapsed_ms)> on_advance;

 private:
  std::mutex m_;
  time_point start_{std::chrono::seconds(5000)};
  time_point now_{std::chrono::seconds(5000)};
};

struct WavData {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t riff_size = 0;
  std::uint32_t data_bytes = 0;
  std::uint64_t file_size = 0;
  std::vector<std::int16_t> samples;
};
// Reads a 44-byte-header PCM WAV as this program writes it.
std::optional<WavData> read_wav(const fs::path& path);

// Amplitude (0..1 of full scale) of the `hz` component of `samples` at `rate` (Goertzel).
double tone_amplitude(const std::vector<std::int16_t>& samples, std::uint32_t rate, double hz);

// A `Recording` wired to the test app, ready for `run`.
Recording make_recording(TestApp& t, std::shared_ptr<audio::Host> host, std::shared_ptr<RecorderClock> clock,
                         Source source, std::uint64_t limit_ms, const fs::path& dir,
                         std::optional<audio::DeviceId> microphone = std::nullopt);

// Stores a sender in the capture's slot, as capture_start does, and returns the receiver.
CommandReceiver store_sender(Capture& capture);

}  // namespace audio_test
