// The recorder thread on the fake host and a virtual clock: its timing, the file it writes,
// pause, the device watch, start failures and the end of a recording.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/audio/fake.h"
#include "support.h"

namespace audio_test {
namespace {

using audio::FakeDeviceSpec;
using audio::FakeHost;
using audio::SampleFormat;
using std::chrono::milliseconds;

// One channel, so a 20 ms tick at 48 kHz is simply 960 floats. Tests address the device by `uid`,
// while `name` is what snapshots show.
FakeDeviceSpec mic(std::string uid, std::string name = "Desk mic", std::uint32_t rate = 48000) {
  FakeDeviceSpec d;
  d.uid = std::move(uid);
  d.name = std::move(name);
  d.config = {1, rate, SampleFormat::F32};
  return d;
}

// The recorder runs on the test's own thread, so a test acts in the middle of a recording through
// the clock's on_advance, called as virtual time moves on.
struct Fixture {
  DataHome home;
  TestApp t;
  std::shared_ptr<FakeHost> host = FakeHost::create();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // Built from `home`, which therefore has to be declared earlier.
  fs::path dir = home.owner_dir("user_1");

  // The two devices differ in rate, 48 kHz and 44.1 kHz, so recording both needs two resampling
  // ratios.
  Fixture() {
    host->add_device(mic("m1"));
    host->set_default_input("m1");
    host->set_default_output("speakers", 44100);
  }

  // Runs a whole recording on this thread; answers the hand-shake's reply.
  StartReply run(Source source, std::uint64_t limit_ms, std::optional<audio::DeviceId> chosen = std::nullopt) {
    auto rec = make_recording(t, host, clock, source, limit_ms, dir, std::move(chosen));
    auto [tx, rx] = runtime::oneshot<StartReply>();
    // Returns only once the recording is over or the start has failed. Any reply is waiting by
    // then, so the receive below needs no time; "no answer" remains if none was sent.
    rec.run(std::move(tx));
    StartReply reply = Err("no answer");
    rx.wait_for(milliseconds(0), reply);
    return reply;
  }
  Snapshot snap() { return t.capture->snapshot(); }
  // Only sends the command. Sent from on_advance, it takes effect before that tick's audio is
  // counted.
  void stop() { (void)send(*t.capture, Command::Stop); }
};

TEST(RecorderTiming, ALimitOfOneMinuteWritesExactly960000Samples) {
  Fixture f;
  // Nothing is fed to the microphone here, so the length comes from the clock and not from the
  // audio delivered.
  auto reply = f.run(Source::Microphone, 60'000);
  ASSERT_TRUE(reply) << reply.error();
  auto wav = read_wav(f.dir / kRecordingFile);
  ASSERT_TRUE(wav);
  // 60 s × 16,000 samples, at two bytes each in the next check.
  EXPECT_EQ(wav->samples.size(), 960'000u);
  EXPECT_EQ(wav->data_bytes, 1'920'000u);
  EXPECT_EQ(f.clock->elapsed_ms(), 60'000) << "3,000 ticks of 20 ms";
  auto draft = read_draft(f.dir);
  ASSERT_TRUE(draft && *draft);
  EXPECT_EQ((*draft)->duration_ms, 60'000u);
  EXPECT_EQ((*draft)->owner, "user_1");
  EXPECT_EQ((*draft)->id.size(), 36u);
  // The draft id has the form of a random UUID: 36 characters with the version digit at index 14.
  EXPECT_EQ((*draft)->id[14], '4');

  EXPECT_FALSE(f.t.capture->recording_runs());
  auto states = f.t.main_states();
  ASSERT_GE(states.size(), 600u) << "a live snapshot every 100 ms";
  EXPECT_EQ(states.front()["recording"], true);
  EXPECT_EQ(states.front()["elapsedMs"], 0);
  // Comparing the whole text also catches a field added to or dropped from the state.
  EXPECT_EQ(states.back().dump(),
            R"({"draftReady":true,"elapsedMs":0,"error":null,"microphone":null,"microphoneName":null,)"
            R"("microphoneReady":false,"paused":false,"recording":false,"system":null,"systemReady":false})");
}

TEST(RecorderTiming, PausingAddsNoSamplesAndEachTogglePublishesAtOnce) {
  Fixture f;
  // Filled while the recorder runs and reported together after it returns.
  std::vector<std::string> failures;
  auto check = [&](bool ok, std::string what) {
    if (!ok) failures.push_back(std::move(what));
  };
  f.clock->on_advance = [&](std::int64_t ms) {
    // Taken before any command is sent in this call, so a toggle at 1,040 ms can first be seen at
    // 1,060 ms.
    auto s = f.snap();
    if (ms == 1040 || ms == 6060) (void)send(*f.t.capture, Command::TogglePause);
    // 20 ms after each toggle, well before the next 100 ms publish would be due.
    if (ms == 1060) {
      check(s.paused && s.elapsed_ms == 1020, "pause published at once");
      // The recorder holds this thread, so the tray changes only when the test pumps the app
      // itself.
      f.t.app->pump();
      auto items = f.t.app->tray()->items();
      check(items[1].text == "Resume Recording", "pause item says Resume");
    }
    if (ms == 2000 || ms == 4000 || ms == 6000) check(s.paused && s.elapsed_ms == 1020, "paused time is not counted");
    if (ms == 6080) check(!s.paused, "resume published at once");
    if (ms == 8060) f.stop();
  };
  auto reply = f.run(Source::Microphone, 60'000);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  auto wav = read_wav(f.dir / kRecordingFile);
  ASSERT_TRUE(wav);
  // 51 ticks before the pause, 100 after it; the 5 s in between add nothing.
  EXPECT_EQ(wav->samples.size(), (1020u + 2000u) * 16u);
  // The clock ran to 8,060 ms, but only the 1,020 ms before the pause and 2,000 ms after it count.
  EXPECT_EQ((*read_draft(f.dir))->duration_ms, 3020u);
}

TEST(RecorderMixing, SourcesAreResampledAndMixedWithTheirGain) {
  // Levels are constant rather than tones, so resampling keeps their value and every sample can be
  // compared with one number.
  struct Case {
    Source source;
    float mic, sys;
    std::int16_t want;
  };
  // With both sources each counts half: 0.5 × 1 + 0.5 × 1 is full scale, and 0.5 with -0.5 cancels
  // out. Alone, a source keeps its level: 0.5 × 32,767 = 16,383.5 is stored as 16,383, and -1
  // becomes -32,767.
  const Case cases[] = {
      {Source::Both, 1.0f, 1.0f, 32767},
      {Source::Both, 0.5f, -0.5f, 0},
      {Source::Microphone, -1.0f, 1.0f, -32767},  // system audio is not used
      {Source::System, 1.0f, 0.5f, 16383},
  };
  for (auto& c : cases) {
    Fixture f;
    std::vector<float> mic_tick(960, c.mic);   // 20 ms at 48 kHz
    std::vector<float> sys_tick(882, c.sys);   // 20 ms at 44.1 kHz
    // Both devices are fed whatever the case, so a source that should be ignored would show in the
    // result.
    f.clock->on_advance = [&](std::int64_t) {
      f.host->feed_f32("m1", mic_tick);
      f.host->feed_output(sys_tick.data(), sys_tick.size());
    };
    ASSERT_TRUE(f.run(c.source, 2'000));
    auto wav = read_wav(f.dir / kRecordingFile);
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->samples.size(), 32'000u);
    // Counting the wrong samples gives one failure instead of up to 32,000.
    std::size_t off = 0;
    for (auto v : wav->samples) off += v != c.want;
    EXPECT_EQ(off, 0u) << "source " << source_name(c.source) << " first " << wav->samples.front();
  }
}

TEST(RecorderFile, ACopyTakenAfterTheFirstFlushIsAValidWav) {
  Fixture f;
  bool copied = false;
  auto copy = f.home.root() / "copy.wav";
  f.clock->on_advance = [&](std::int64_t ms) {
    std::error_code ec;
    // The header takes 44 bytes, so a larger file means audio has been flushed.
    if (!copied && fs::file_size(f.dir / kRecordingFile, ec) > 44) {
      // Runs on the recorder's thread between two steps, so the file can't change while it is
      // copied.
      fs::copy_file(f.dir / kRecordingFile, copy);
      copied = true;
    }
    if (ms == 1500) f.stop();
  };
  ASSERT_TRUE(f.run(Source::Microphone, 60'000));
  ASSERT_TRUE(copied);
  auto wav = read_wav(copy);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->data_bytes, 32'000u) << "one second, flushed whole";
  EXPECT_EQ(wav->file_size, 44u + wav->data_bytes);
  // The RIFF size leaves out its own field and the tag before it: 32,044 bytes give 32,036. It
  // must be right after each flush, or a recording cut short could not be read.
  EXPECT_EQ(wav->riff_size, wav->file_size - 8);
  EXPECT_EQ(read_wav_info(copy)->samples, 16'000u);
}

TEST(RecorderEnd, ClosingTheChannelEndsLikeStop) {
  Fixture f;
  f.clock->on_advance = [&](std::int64_t ms) {
    if (ms == 500) {
      // The sender is shared with whoever sends commands, so it is dropped under the recorder's
      // lock.
      std::lock_guard lk(f.t.capture->recorder->mutex);
      f.t.capture->recorder->sender.reset();
    }
  };
  ASSERT_TRUE(f.run(Source::Microphone, 60'000));
  // The tick at 500 ms sees the closed channel before its audio counts, which leaves 24 ticks of
  // 20 ms.
  EXPECT_EQ((*read_draft(f.dir))->duration_ms, 480u);
  EXPECT_FALSE(f.snap().recording);
  EXPECT_TRUE(f.snap().draft_ready);
}

TEST(RecorderEnd, AWriteFailureEndsTheRecordingWithTheSentence) {
  Fixture f;
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the file size limit raises this signal, which kills the process by default.
  // Ignored, it lets the write fail with an error the recorder can handle.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Room for the first second of audio only: the second flush fails.
  struct rlimit small = old;
  // The first second brings the file to 32,044 bytes and the second would need 64,044. Only the
  // soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 40'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto reply = f.run(Source::Microphone, 60'000);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  // The start itself succeeded: the failure comes later and is told through the snapshot, not
  // through this reply.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_LT(f.clock->elapsed_ms(), 2'100);
  auto s = f.snap();
  EXPECT_FALSE(s.recording);
  EXPECT_EQ(s.error, "The recording ended early. Check your audio sources.");
  EXPECT_TRUE(s.draft_ready) << "the first second stays a draft";
  // Audio that never reached the file is not counted in the draft's length.
  EXPECT_EQ((*read_draft(f.dir))->duration_ms, 1000u);
  EXPECT_FALSE(f.t.capture->recording_runs());
}

TEST(RecorderWatch, AnUnpluggedMicrophoneRecordsSilenceUntilItReturns) {
  Fixture f;
  std::vector<std::string> failures;
  std::vector<float> tick(960, 0.5f);
  bool feeding = true;
  // The times fit a device check once a second: removal at 1,100 ms is seen by 2,100, and the
  // return at 2,500 by 3,100.
  f.clock->on_advance = [&](std::int64_t ms) {
    if (feeding) f.host->feed_f32("m1", tick);
    auto s = f.snap();
    if (ms == 900 && !(s.microphone_ready && s.microphone_name == "Desk mic")) failures.push_back("ready at first");
    if (ms == 1100) f.host->remove_device("m1");
    if (ms == 2100 && s.microphone_ready) failures.push_back("still ready after the check");
    if (ms == 2500) {
      f.host->add_device(mic("m1"));
    }
    if (ms == 3100 && !s.microphone_ready) failures.push_back("back after the next check");
    if (ms == 4000) f.stop();
  };
  ASSERT_TRUE(f.run(Source::Microphone, 60'000));
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  auto wav = read_wav(f.dir / kRecordingFile);
  ASSERT_TRUE(wav);
  // 0.5 × 32,767 while the device was there, silence from the first tick without it.
  EXPECT_EQ(wav->samples[16 * 500], 16383);
  EXPECT_EQ(wav->samples[16 * 2400], 0);
  EXPECT_EQ(wav->samples[16 * 3500], 16383);
}

TEST(RecorderWatch, FollowsTheDefaultInputUnlessOneWasChosen) {
  // Both rounds make the same switch at 1,500 ms. Without an id the recorder moves to the new
  // default by the next check; with one it stays on that device.
  for (bool chosen : {false, true}) {
    Fixture f;
    f.host->add_device(mic("m2", "USB mic"));
    std::string name_after;
    f.clock->on_advance = [&](std::int64_t ms) {
      if (ms == 1500) f.host->set_default_input("m2");
      if (ms == 2100) name_after = f.snap().microphone_name.value_or("");
      if (ms == 2200) f.stop();
    };
    std::optional<audio::DeviceId> id;
    if (chosen) id = audio::DeviceId{"fake", "m1"};
    ASSERT_TRUE(f.run(Source::Microphone, 60'000, id));
    EXPECT_EQ(name_after, chosen ? "Desk mic" : "USB mic");
  }
}

TEST(RecorderWatch, ADeadOrMovedTapIsRebuilt) {
  Fixture f;
  std::vector<std::string> failures;
  std::vector<float> tick(882, 0.5f);
  f.clock->on_advance = [&](std::int64_t ms) {
    f.host->feed_output(tick.data(), tick.size());
    auto s = f.snap();
    if (ms == 1100) f.host->fail_taps();  // the monitor stream died
    // The count includes the first start, so 2 means exactly one rebuild.
    if (ms == 2100 && (f.host->taps_started() != 2 || !s.system_ready)) failures.push_back("rebuilt after failing");
    if (ms == 2500) f.host->set_default_output("headphones", 48000);
    if (ms == 3100 && f.host->taps_started() != 3) failures.push_back("rebuilt on the new output");
    if (ms == 3500) {
      // Refusing starts alone would not disturb a working tap. Moving the output as well forces a
      // rebuild, which then fails.
      f.host->fail_tap_start(true);
      f.host->set_default_output("hdmi", 48000);
    }
    if (ms == 4100 && s.system_ready) failures.push_back("not ready while the tap cannot start");
    // No further change of output follows, so the recovery checked at 5,100 ms must come from the
    // recorder trying again by itself.
    if (ms == 4500) f.host->fail_tap_start(false);
    if (ms == 5100 && !s.system_ready) failures.push_back("retried at the next check");
    if (ms == 5200) f.stop();
  };
  ASSERT_TRUE(f.run(Source::System, 60'000));
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  // Replaced taps count here too: a rebuild that forgot to close the old one would leave it open.
  EXPECT_EQ(f.host->open_taps(), 0u);
}

TEST(RecorderStart, SourceFailuresAnswerTheHandshakeAndLeaveNoRecording) {
  {
    Fixture f;
    f.host->set_default_input(std::nullopt);
    auto reply = f.run(Source::Both, 60'000);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "No microphone is available. Connect a microphone or choose System audio.");
    // The microphone is opened first, so its failure ends the start before the tap is tried.
    EXPECT_EQ(f.host->taps_started(), 0u) << "system audio is not started after a microphone failure";
    EXPECT_FALSE(fs::exists(f.dir / kDraftFile));
    EXPECT_FALSE(f.t.capture->recording_runs());
    EXPECT_FALSE(f.snap().recording);
  }
  {
    Fixture f;
    f.host->fail_tap_start(true);
    ::testing::internal::CaptureStderr();
    auto reply = f.run(Source::Both, 60'000);
    auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Couldn’t record system audio. Check that your sound server (PulseAudio or PipeWire) is running, then try again.");
    // The reply holds the sentence for the user, while the technical cause goes to stderr only.
    EXPECT_NE(err.find("System audio capture setup: Couldn't start the system audio tap: tap creation refused"),
              std::string::npos)
        << err;
    EXPECT_EQ(f.host->open_streams("m1"), 0u) << "the microphone is released";
    EXPECT_FALSE(f.t.capture->recording_runs());
  }
}

TEST(RecorderStart, AnAbandonedStartLeavesNoDraft) {
  // Given up before the recorder reached the folder: nothing of it is touched.
  {
    Fixture f;
    fs::create_directories(f.dir);
    auto rec = make_recording(f.t, f.host, f.clock, Source::Microphone, 60'000, f.dir);
    // Marks the start as given up before the recorder begins, so it must leave the folder, the
    // state and the slot as they are.
    rec.gate->abandoned = true;
    auto [tx, rx] = runtime::oneshot<StartReply>();
    rx.close();
    rec.run(std::move(tx));
    EXPECT_TRUE(fs::is_empty(f.dir));
    EXPECT_TRUE(f.t.capture->recording_runs()) << "the slot is no longer the recorder's to clear";
    EXPECT_EQ(f.host->open_streams("m1"), 0u);
    EXPECT_TRUE(f.t.main_states().empty()) << "nothing published";
  }
  // Nobody waits when the answer goes out: the new draft is removed again.
  {
    Fixture f;
    auto rec = make_recording(f.t, f.host, f.clock, Source::Microphone, 60'000, f.dir);
    auto [tx, rx] = runtime::oneshot<StartReply>();
    // Here only the receiver is closed and the gate is untouched. The recorder therefore gets as
    // far as making the draft, finds that its answer can't be delivered, and has to clean up
    // everything, its slot included.
    rx.close();
    rec.run(std::move(tx));
    EXPECT_FALSE(fs::exists(f.dir / kDraftFile));
    EXPECT_FALSE(fs::exists(f.dir / kRecordingFile));
    EXPECT_FALSE(f.t.capture->recording_runs());
    EXPECT_FALSE(f.snap().draft_ready);
    EXPECT_EQ(f.clock->elapsed_ms(), 0) << "the loop never ran";
  }
}

}  // namespace
}  // namespace audio_test
