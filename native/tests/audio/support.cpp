/*
 * Builds the surroundings that the recording tests run in and measures what they produce.
 * `TestApp` starts a headless application with the capture state managed and a changeable owner,
 * and `make_recording` ties a recorder run to that state through a fresh command channel.
 * `VirtualClock` replaces real waiting: time moves only when the recorder waits without a pending
 * command. The written WAV can then be read back and checked for the strength of a given tone.
 */
#include "support.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "tests/support/headless.h"

namespace audio_test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the time limit, so it gets at least one try even with a zero
  // timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

TestApp::TestApp(std::string owner_id) {
  capture = make_capture();
  auto m = owner_m;
  auto o = owner;
  // Holds the shared owner and mutex themselves, not `this`, so the callback stays valid if the
  // capture state outlives the fixture. The owner is read at each call, which lets `sign_in` take
  // effect later.
  capture->owner_source = [m, o]() -> std::optional<std::string> {
    std::lock_guard lk(*m);
    return *o;
  };
  // Must come before the application starts, so that set-up already sees the signed-in owner.
  if (!owner_id.empty()) sign_in(owner_id);
  shell::Builder b;
  b.manage(capture);
  b.setup([](shell::App& a) { return window::setup(a); });
  auto context = quorvi::testing::app_context();
  context.csp = "default-src 'self'";
  app = quorvi::testing::headless(b, std::move(context));
  auto st = app->start([](shell::App&, const shell::RunEvent&) {});
  EXPECT_TRUE(st.has_value());
  // One 1440 by 900 monitor whose usable area starts 25 down, with the cursor inside it, gives
  // window placement fixed input.
  app->fake_monitors = {shell::Monitor{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1}};
  app->fake_cursor = shell::Point{700, 400};
  app->pump();
}

std::vector<nlohmann::json> TestApp::main_states() {
  app->pump();
  std::vector<nlohmann::json> out;
  for (auto& [name, payload] : quorvi::testing::events(*app, "main", "capture-state")) out.push_back(payload);
  return out;
}

RecorderClock::time_point VirtualClock::now() {
  std::lock_guard lk(m_);
  return now_;
}

std::int64_t VirtualClock::elapsed_ms() {
  std::lock_guard lk(m_);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
}

runtime::RecvStatus VirtualClock::wait(CommandReceiver& commands, time_point deadline, Command& out) {
  // A command already queued, or a closed channel, is returned at once and time does not move.
  auto st = commands.try_recv(out);
  if (st != runtime::RecvStatus::Timeout) return st;
  {
    std::lock_guard lk(m_);
    // Time never runs backwards: a deadline already passed leaves the clock where it is.
    if (deadline > now_) now_ = deadline;
  }
  // Called with the mutex released, because `elapsed_ms` and `now` lock it too and it is not
  // recursive.
  if (on_advance) on_advance(elapsed_ms());
  // Looks again, so a command sent from `on_advance` is delivered by this same wait; otherwise the
  // result is Timeout.
  return commands.try_recv(out);
}

std::optional<WavData> read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
      bytes.compare(36, 4, "data") != 0)
    return std::nullopt;
  auto u16 = [&](std::size_t at) {
    // Little-endian, through unsigned char so that high bytes aren't sign-extended: 0x80, 0xBB
    // gives 0xBB80 = 48000.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
  WavData w;
  w.channels = u16(22);
  w.rate = u32(24);
  w.riff_size = u32(4);
  w.data_bytes = u32(40);
  w.file_size = bytes.size();
  // Reads no further than the file goes. A header claiming 100 data bytes with 60 present yields
  // 30 samples, while `data_bytes` keeps the claimed 100.
  const std::size_t n = std::min<std::size_t>(w.data_bytes, bytes.size() - 44) / 2;
  w.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) w.samples[i] = static_cast<std::int16_t>(u16(44 + 2 * i));
  return w;
}

double tone_amplitude(const std::vector<std::int16_t>& samples, std::uint32_t rate, double hz) {
  if (samples.empty()) return 0;
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (auto v : samples) {
    const double s = v / 32767.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A sine of amplitude A over N samples gives a magnitude of about A * N / 2, hence the factor 2
  // / N: 0.5 over 48,000 samples gives 12,000, and back to 0.5. Rounding can push the power just
  // below zero, so it is clamped before the root.
  return 2 * std::sqrt(std::max(power, 0.0)) / samples.size();
}

Recording make_recording(TestApp& t, std::shared_ptr<audio::Host> host, std::shared_ptr<RecorderClock> clock,
                         Source source, std::uint64_t limit_ms, const fs::path& dir,
                         std::optional<audio::DeviceId> microphone) {
  Recording r;
  r.app = t.app.get();
  r.draft_folder = dir;
  r.owner = "user_1";
  r.snapshot = t.capture->snapshot_handle;
  r.recorder = t.capture->recorder;
  r.microphone = std::move(microphone);
  r.limit_ms = limit_ms;
  r.source = source;
  // Replaces whatever sender was in the capture's slot, so commands sent through `t.capture` reach
  // the newest recording.
  r.commands = store_sender(*t.capture);
  r.host = std::move(host);
  r.clock = std::move(clock);
  r.gate = std::make_shared<StartGate>();
  return r;
}

CommandReceiver store_sender(Capture& capture) {
  auto [tx, rx] = command_channel();
  std::lock_guard lk(capture.recorder->mutex);
  capture.recorder->sender = std::move(tx);
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(rx);
}

}  // namespace audio_test
