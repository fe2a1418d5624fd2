// The PulseAudio backend and the whole recording path against a real daemon. Run through
// scripts/with-pulse: it starts a private daemon with a null default sink, a fake
// microphone remapped from another null sink, and a pipe source, and sets PULSE_SERVER.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>
#include <sstream>
#include <thread>

#include "features/capture/core_audio.h"
#include "features/capture/platform.h"
#include "features/capture/start.h"
#include "platform/audio/pulse.h"
#include "support.h"

namespace audio_test {
namespace {

using std::chrono::milliseconds;

// Redirects stderr into the returned text, so when pactl fails its message lands in the string the
// caller prints. The exit status is dropped: callers look at the daemon's state instead. The text
// keeps its final newline.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The first column of the line of `pactl list short <what>` whose second column is `name`.
std::string index_of(const std::string& what, const std::string& name) {
  // For `source-outputs` the second column is the index of the source being read, not its name, so
  // callers pass an index as `name` there.
  std::istringstream lines(run("pactl list short " + what));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    std::string index, col;
    cols >> index >> col;
    if (col == name) return index;
  }
  // Callers take an empty string as "not there". An error text from pactl also ends here unless
  // its second word happens to equal `name`.
  return "";
}

// Some conditions run pactl each time, so this suite polls less often than the fake-host one.
constexpr milliseconds kPoll{20};

// Plays a sine into a sink until dropped.
class Tone {
 public:
  Tone(std::string sink, double hz, double amplitude)
      : sink_(std::move(sink)), hz_(hz), amplitude_(amplitude), thread_([this] { play(); }) {}
  // The flag is looked at between writes, so the join waits for the write in progress to return.
  // The stream is then freed without a drain, and sound still buffered may be cut off.
  ~Tone() {
    stop_ = true;
    thread_.join();
  }
  // Turns true on the player's thread, either when the connection is refused or when a write fails
  // later. Read it after the recording to cover the whole playback.
  bool failed() const { return failed_; }

 private:
  void play() {
    pa_sample_spec ss{PA_SAMPLE_FLOAT32NE, 48000, 1};
    // Only the second field, the target length, is set: 48000 × 4 / 10 = 19,200 bytes, which is
    // 4,800 floats or 100 ms of sound. The value -1 leaves a field to the server.
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), 48000 * 4 / 10, static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    int err = 0;
    pa_simple* s =
        pa_simple_new(nullptr, "quorvi-test", PA_STREAM_PLAYBACK, sink_.c_str(), "tone", &ss, nullptr, &attr, &err);
    if (!s) {
      failed_ = true;
      return;
    }
    std::vector<float> buf(480);
    // Counts samples across buffers, so the phase runs on from one write to the next. Restarting
    // it for each buffer would put a click every 10 ms into any tone that doesn't fit a whole
    // number of cycles.
    std::uint64_t n = 0;
    while (!stop_) {
      for (auto& x : buf) x = static_cast<float>(amplitude_ * std::sin(2 * std::numbers::pi * hz_ * n++ / 48000.0));
      // This call blocks while the server's buffer is full, and that alone paces the loop.
      if (pa_simple_write(s, buf.data(), buf.size() * sizeof(float), &err) < 0) {
        failed_ = true;
        break;
      }
    }
    pa_simple_free(s);
  }

  std::string sink_;
  double hz_, amplitude_;
  std::atomic<bool> stop_{false}, failed_{false};
  // Declared last because members are initialised in this order: play() starts at once and reads
  // the sink, the tone's figures and both flags.
  std::thread thread_;
};

// The median amplitude of `hz` over quarter-second blocks: a busy machine may drop a tick or
// two, and the phase jump there must not count against the level.
double block_amplitude(const std::vector<std::int16_t>& samples, double hz) {
  // At 16 kHz, 4,000 samples are 250 ms, in which 440 Hz makes 110 full cycles and 1000 Hz makes
  // 250. A shorter tail is left out.
  std::vector<double> a;
  for (std::size_t at = 0; at + 4000 <= samples.size(); at += 4000)
    a.push_back(tone_amplitude(std::vector<std::int16_t>(samples.begin() + at, samples.begin() + at + 4000), 16000, hz));
  if (a.empty()) return 0;
  std::sort(a.begin(), a.end());
  // Eight blocks give index 4, which has four smaller values below it, so up to four weakened
  // blocks still leave a clean one as the answer. Fewer than 4,000 samples give 0 above.
  return a[a.size() / 2];
}

// The strongest frequency between `lo` and `hi` (1 Hz steps).
double peak_hz(const std::vector<std::int16_t>& samples, double lo, double hi) {
  // Starting below zero lets the first frequency win even on silence, and the strict comparison
  // keeps the lowest one on a tie. Both ends are tried, so 300 to 700 costs 401 passes over the
  // samples.
  double best = lo, best_a = -1;
  for (double hz = lo; hz <= hi; hz += 1) {
    double a = tone_amplitude(samples, 16000, hz);
    if (a > best_a) best_a = a, best = hz;
  }
  return best;
}

// Joins the engine's start path to the real sound host, while the token and the permission are
// answered by stubs. The daemon outlives each test, so its default devices are put back
// afterwards.
class PulseTier : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown runs even after this skip, with `host` still null, so it must not use the host.
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "run through scripts/with-pulse";
    host = audio::make_pulse_host();
    services.capture_token = [](const std::string&) -> Result<std::optional<std::string>> {
      return std::optional<std::string>("session-token");
    };
    services.microphone_permission = []() -> Result<std::string> { return std::string("true"); };
    // Hands out the same host the tests query directly. A test that needs another one replaces
    // this function before it calls start().
    services.host = [h = host] { return h; };
  }
  void TearDown() override {
    // A failed assertion can leave a test while its recording is still going. It has to end before
    // the defaults change and the members are destroyed.
    if (t.capture->recording_runs()) stop();
    run("pactl set-default-sink quorvi_speakers; pactl set-default-source quorvi_mic");
  }

  Result<Json> start(Source source, std::optional<std::string> id = std::nullopt) {
    StartRequest req{source, std::move(id), 30, 26'214'400};
    // The start runs on a second thread so that this one is free to pump the app meanwhile.
    // Capturing `req` by reference is fine because get() below waits for that thread.
    auto fut = std::async(std::launch::async,
                          [&, req] { return capture_start(*t.app, *t.capture, services, "main", req); });
    t.app->pump_until([&] { return fut.wait_for(milliseconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(70));
    return fut.get();
  }
  void stop() {
    (void)send(*t.capture, Command::Stop);
    // Stop is only a request, so this waits until the recorder has gone, then pumps what it
    // posted. A failed assertion here leaves this function only, not the test that called it.
    ASSERT_TRUE(eventually([&] { return !t.capture->recording_runs(); }, milliseconds(5000), kPoll));
    t.app->pump();
  }
  // Records for `ms` of recorded time.
  void record_for(std::uint64_t ms) {
    // `ms` is compared with the recording's total, not with time since this call. To record 1,500
    // ms more, pass the present elapsed time plus 1,500.
    ASSERT_TRUE(eventually([&] { return t.capture->snapshot().elapsed_ms >= ms; }, milliseconds(ms + 5000), kPoll));
  }
  // A player's first samples reach a fresh null sink only after a while: wait until the
  // tone can be heard where the recorder will listen.
  static bool audible(audio::RingConsumer& ring) {
    auto until = std::chrono::steady_clock::now() + milliseconds(5000);
    float buf[1024];
    while (std::chrono::steady_clock::now() < until) {
      // Samples taken here are gone from the ring, so callers give it a stream of their own and
      // not the recorder's.
      const std::size_t n = ring.pop_slice(buf, 1024);
      // The tones peak at 0.5 and an idle null sink gives zeros, so 0.1 tells them apart well
      // before a full-level peak.
      for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(buf[i]) > 0.1f) return true;
      if (n == 0) std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  // Opens a short-lived stream on the device the recorder will use. It closes on return, before
  // the test goes on.
  bool audible_on_microphone() {
    auto m = platform::Microphone::start(*host, audio::DeviceId{"pulse", "quorvi_mic"});
    return m && audible(m->samples);
  }
  // Names no device, so it listens to whichever sink is the default at the time of the call.
  bool audible_on_output() {
    auto s = core_audio::SystemAudio::start(*host);
    return s && audible(s->samples);
  }
  std::vector<std::int16_t> recorded() {
    // EXPECT is used because ASSERT can't return from a function with a value. An unreadable file
    // gives an empty vector, which the callers' size checks then catch before they slice it.
    auto wav = read_wav(home.owner_dir("user_1") / kRecordingFile);
    EXPECT_TRUE(wav);
    return wav ? wav->samples : std::vector<std::int16_t>{};
  }

  DataHome home;
  TestApp t;
  std::shared_ptr<audio::Host> host;
  EngineServices services;
};

TEST_F(PulseTier, MicrophonesAreTheSourcesThatAreNotMonitorsSortedByName) {
  auto list = platform::microphone_devices(*host);
  ASSERT_TRUE(list) << list.error();
  // This order proves the sort is by name: by id, quorvi_mic would come before quorvi_pipe.
  // Comparing the whole list also fails if a sink's monitor slips in.
  const std::vector<platform::MicrophoneDevice> want = {{"pulse:quorvi_pipe", "Pipe_input"},
                                                        {"pulse:quorvi_mic", "Test_Microphone"}};
  EXPECT_EQ(*list, want);

  auto def = host->default_input_device();
  // Two things are checked: that the query worked, and that it found a device. The next test
  // relies on the second being null without an error.
  ASSERT_TRUE(def && *def);
  EXPECT_EQ((*def)->id()->text(), "pulse:quorvi_mic");
  auto config = (*def)->default_input_config();
  ASSERT_TRUE(config);
  // This is the source's own format. The recorder's 16 kHz mono output comes from later
  // conversion.
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->format, audio::SampleFormat::I16);
  EXPECT_EQ(*host->default_output_uid(), "quorvi_speakers");
}

TEST_F(PulseTier, AMonitorAsDefaultSourceMeansNoMicrophone) {
  run("pactl set-default-source quorvi_speakers.monitor");
  auto def = host->default_input_device();
  ASSERT_TRUE(def);
  EXPECT_EQ(*def, nullptr);
  // With no id the default is asked for, hence the sentence about no microphone. Naming the
  // monitor outright, below, gives the one about the selected microphone instead.
  auto none = platform::Microphone::start(*host, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No microphone is available. Connect a microphone or choose System audio.");
  auto monitor = platform::Microphone::start(*host, audio::DeviceId{"pulse", "quorvi_speakers.monitor"});
  ASSERT_FALSE(monitor);
  EXPECT_EQ(monitor.error().message,
            "The selected microphone is unavailable. Choose another microphone or System default.");
}

TEST_F(PulseTier, StartRefusesBadMicrophonesBeforeAndAfterTheRecorder) {
  auto listed = start(Source::Microphone, "pulse:");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Choose a microphone from the list.");
  // Unlike "pulse:", which has no device name, this id is well formed. It gets past the list check
  // and fails with the sentence Microphone::start gives for a monitor.
  auto monitor = start(Source::Microphone, "pulse:quorvi_speakers.monitor");
  ASSERT_FALSE(monitor);
  EXPECT_EQ(monitor.error(), "The selected microphone is unavailable. Choose another microphone or System default.");
  EXPECT_FALSE(t.capture->recording_runs());
  EXPECT_FALSE(fs::exists(home.owner_dir("user_1") / kDraftFile));
}

TEST_F(PulseTier, TonesFromTheMicrophoneAndTheSpeakersAreBothInTheDraft) {
  // quorvi_mic is remapped from this sink's monitor, so playing here is speaking into the fake
  // microphone. The other tone goes to the default sink.
  Tone voice("quorvi_mic_feed", 440, 0.5);
  Tone music("quorvi_speakers", 1000, 0.5);
  ASSERT_TRUE(audible_on_microphone());
  ASSERT_TRUE(audible_on_output());
  auto started = start(Source::Both);
  ASSERT_TRUE(started) << started.error();
  auto snap = t.capture->snapshot();
  EXPECT_TRUE(snap.microphone_ready);
  EXPECT_TRUE(snap.system_ready);
  EXPECT_EQ(snap.microphone_name, "Test_Microphone");
  record_for(3000);
  // A 0.5 sine has an RMS of 0.354: times six, both meters are full.
  snap = t.capture->snapshot();
  EXPECT_NEAR(snap.microphone.value_or(0), 1.0f, 1e-6);
  EXPECT_NEAR(snap.system.value_or(0), 1.0f, 1e-6);
  stop();
  ASSERT_FALSE(voice.failed());
  ASSERT_FALSE(music.failed());

  auto samples = recorded();
  ASSERT_GE(samples.size(), 3u * 16000u);
  // Skips the first half second and takes two seconds, ending at sample 40,000. The size check
  // above keeps this in range.
  std::vector<std::int16_t> middle(samples.begin() + 8000, samples.begin() + 8000 + 32000);
  // Each source at 0.5, mixed with a gain of 0.5.
  EXPECT_NEAR(block_amplitude(middle, 440), 0.25, 0.03);
  EXPECT_NEAR(block_amplitude(middle, 1000), 0.25, 0.03);
  // Catches a wrong resampling ratio, which a level check could miss: 440 Hz off by 44.1/48 would
  // show up at about 404 Hz.
  EXPECT_NEAR(peak_hz(middle, 300, 700), 440, 2);
  EXPECT_NEAR(peak_hz(middle, 800, 1200), 1000, 2);
  EXPECT_LT(tone_amplitude(middle, 16000, 700), 0.01) << "nothing else in between";

  // No gap anywhere past the first second: the sound client reads in batches, and a batch
  // that missed a tick would leave that tick silent. Both tones together have an RMS of 0.25.
  int gaps = 0;
  // Each window is 160 samples or 10 ms, and the last 100 ms are left out because the end of the
  // file may be cut anywhere.
  for (std::size_t at = 16000; at + 160 <= samples.size() - 1600; at += 160) {
    double sum = 0;
    for (std::size_t i = at; i < at + 160; ++i) sum += double(samples[i]) * samples[i];
    // The limit is half the expected RMS of 0.25, about 4,096 in 16-bit units, so ripple within a
    // short window passes but a silent one doesn't.
    if (std::sqrt(sum / 160) < 0.125 * 32767) ++gaps;
  }
  EXPECT_EQ(gaps, 0) << "10 ms windows without the tones";
}

TEST_F(PulseTier, APipeSourceAt44100HzIsResampled) {
  const char* fifo = std::getenv("QUORVI_PULSE_PIPE");
  if (!fifo) GTEST_SKIP() << "no pipe source";
  // Without a reader, a non-blocking open for writing fails at once instead of hanging, so success
  // shows the daemon has the pipe open. Later, a write to a full pipe drops its chunk rather than
  // stalling the writer.
  int fd = ::open(fifo, O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop_writing{false};
  std::thread writer([&] {
    std::vector<std::int16_t> chunk(441);  // 10 ms at 44.1 kHz
    std::uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_writing) {
      for (auto& s : chunk) s = static_cast<std::int16_t>(16384 * std::sin(2 * std::numbers::pi * 600 * n++ / 44100.0));
      (void)!::write(fd, chunk.data(), chunk.size() * 2);
      // The deadline moves by exactly 10 ms whatever the loop took, so the average rate stays at
      // 44,100 samples a second.
      next += milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  auto started = start(Source::Microphone, "pulse:quorvi_pipe");
  if (started) record_for(2500);
  // The writer must be joined before any assertion can return, since destroying a running
  // std::thread ends the process. record_for() may fail above, but it returns here.
  stop_writing = true;
  writer.join();
  ::close(fd);
  ASSERT_TRUE(started) << started.error();
  stop();
  auto samples = recorded();
  ASSERT_GE(samples.size(), 40'000u);
  std::vector<std::int16_t> middle(samples.begin() + 8000, samples.begin() + 40'000);
  // Taking the 44.1 kHz samples for 48 kHz would put the tone near 653 Hz.
  EXPECT_NEAR(peak_hz(middle, 300, 900), 600, 2);
  // A single source isn't halved as in a mix, so the level stays 0.5.
  EXPECT_NEAR(block_amplitude(middle, 600), 0.5, 0.05);
}

TEST_F(PulseTier, ChangingTheDefaultSinkRebuildsTheTapWithinTwoSeconds) {
  // On success pactl prints the new module's index, which the last line needs to unload it. On
  // failure this is the error text shown below.
  const std::string module = run("pactl load-module module-null-sink sink_name=quorvi_other rate=44100");
  ASSERT_FALSE(index_of("sinks", "quorvi_other").empty()) << module;
  auto started = start(Source::System);
  ASSERT_TRUE(started) << started.error();
  // Stream listings name their source by index, so both are looked up before the switch.
  const std::string speakers_monitor = index_of("sources", "quorvi_speakers.monitor");
  const std::string other_monitor = index_of("sources", "quorvi_other.monitor");
  // Whether a recording stream reads from `source`.
  auto tapped = [&](const std::string& source) { return !index_of("source-outputs", source).empty(); };
  ASSERT_TRUE(tapped(speakers_monitor));
  run("pactl set-default-sink quorvi_other");
  const auto switched = std::chrono::steady_clock::now();
  // The new monitor must be read and the old one released: a tap left on the old sink would fail
  // this too.
  EXPECT_TRUE(
      eventually([&] { return tapped(other_monitor) && !tapped(speakers_monitor); }, milliseconds(2000), kPoll));
  EXPECT_LT(std::chrono::steady_clock::now() - switched, milliseconds(2000));
  {
    Tone music("quorvi_other", 800, 0.5);
    ASSERT_TRUE(audible_on_output());
    const auto from = t.capture->snapshot().elapsed_ms;
    record_for(from + 1500);
    // Stops while the tone still plays, so the last 12,000 samples, three 250 ms blocks, are all
    // tone.
    stop();
  }
  auto samples = recorded();
  ASSERT_GE(samples.size(), 16'000u);
  std::vector<std::int16_t> last(samples.end() - 12'000, samples.end());
  EXPECT_NEAR(block_amplitude(last, 800), 0.5, 0.05) << "the new output is recorded";
  run("pactl unload-module " + module);
}

TEST_F(PulseTier, RemovingTheMicrophoneAndRestoringIt) {
  auto started = start(Source::Microphone, "pulse:quorvi_mic");
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(t.capture->snapshot().microphone_ready);
  std::string remap;
  {
    std::istringstream lines(run("pactl list short modules"));
    std::string line;
    while (std::getline(lines, line))
      if (line.find("module-remap-source") != std::string::npos) remap = line.substr(0, line.find_first_of(" \t"));
  }
  ASSERT_FALSE(remap.empty());
  // Unloading the module removes quorvi_mic from the daemon, much as pulling the plug would.
  run("pactl unload-module " + remap);
  EXPECT_TRUE(eventually([&] { return !t.capture->snapshot().microphone_ready; }, milliseconds(2500), kPoll));
  EXPECT_TRUE(t.capture->recording_runs()) << "losing a source does not end the recording";
  // Same source name and description as before, because the recording looks for the id it was
  // started with and shows the description as the name.
  run("pactl load-module module-remap-source source_name=quorvi_mic master=quorvi_mic_feed.monitor "
      "source_properties=device.description=Test_Microphone");
  run("pactl set-default-source quorvi_mic");
  EXPECT_TRUE(eventually([&] { return t.capture->snapshot().microphone_ready; }, milliseconds(2500), kPoll));
  EXPECT_EQ(t.capture->snapshot().microphone_name, "Test_Microphone");
  stop();
}

TEST_F(PulseTier, AFrozenDaemonCannotHoldTheStart) {
  const char* pid_text = std::getenv("QUORVI_PULSE_PID");
  if (!pid_text) GTEST_SKIP() << "the daemon's process id is unknown";
  const pid_t pid = static_cast<pid_t>(std::atoi(pid_text));
  audio::PulseOptions options;
  options.timeout = milliseconds(300);
  auto quick = audio::make_pulse_host(options);
  services.host = [quick] { return quick; };
  // Wakes the daemon on every way out, including a failed assertion. Left stopped, it would hang
  // the pactl calls in TearDown. A second SIGCONT does nothing to a running process.
  struct Thaw {
    pid_t pid;
    ~Thaw() { ::kill(pid, SIGCONT); }
  } thaw{pid};
  // A stopped process keeps its sockets open but answers nothing, so requests wait instead of
  // failing. Only the client's own 300 ms limit ends them.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const auto begin = std::chrono::steady_clock::now();
  auto r = start(Source::Both);
  const auto took = std::chrono::steady_clock::now() - begin;
  ::kill(pid, SIGCONT);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn’t start this microphone. Check its connection or choose another.");
  EXPECT_LT(took, std::chrono::seconds(5)) << "every request to the daemon is bounded";
  EXPECT_FALSE(t.capture->recording_runs());
  // Once the daemon answers again, so does the host.
  auto list = platform::microphone_devices(*quick);
  EXPECT_TRUE(list) << (list ? "" : list.error());
}

}  // namespace
}  // namespace audio_test
