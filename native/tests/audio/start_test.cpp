// Starting a recording: the order of the refusals, the hand-shake with the recorder thread
// and its failures, the main-thread step, and the microphone list command.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "features/capture/start.h"
#include "features/capture/wav.h"
#include "platform/audio/fake.h"
#include "support.h"

namespace audio_test {
namespace {

using audio::FakeDeviceSpec;
using audio::FakeHost;
using std::chrono::milliseconds;

constexpr const char* kWrongWindow = "Open Quorvi to manage this recording.";
constexpr const char* kSignIn = "Sign in to start a recording.";

// Stereo I16, so recordings made through this fixture also pass through format conversion and
// down-mixing.
FakeDeviceSpec mic(std::string uid, std::string name) {
  FakeDeviceSpec d;
  d.uid = std::move(uid);
  d.name = std::move(name);
  d.config = {2, 48000, audio::SampleFormat::I16};
  return d;
}

// Member order matters: `home` is built before `t`, so the application starts with the private
// data folder in place, and it is removed only after the application is gone. The service
// callbacks capture `this`, so a fixture must not be copied or moved.
struct StartFixture {
  DataHome home;
  TestApp t;
  std::shared_ptr<FakeHost> host = FakeHost::create();
  EngineServices services;
  // Three different answers are possible: an error, success without a token, and success with one.
  // The callback reads this field at each call, so a test can change it between starts.
  Result<std::optional<std::string>> token = std::optional<std::string>("session-token");
  Result<std::string> permission = std::string("true");
  int permission_asks = 0;
  std::mutex m;

  StartFixture() {
    host->add_device(mic("m1", "Desk mic"));
    host->add_device(mic("m2", "USB mic"));
    host->set_default_input("m1");
    host->set_default_output("speakers", 48000);
    services.capture_token = [this](const std::string& owner) -> Result<std::optional<std::string>> {
      // The token must be asked for on behalf of the signed-in owner, so an unexpected owner fails
      // the test from inside the callback.
      EXPECT_EQ(owner, "user_1");
      return token;
    };
    services.microphone_permission = [this]() -> Result<std::string> {
      // Runs on the worker thread. A plain int is enough because tests read it after `start` has
      // returned, and getting the future's result orders the two.
      ++permission_asks;
      return permission;
    };
    // Hands out the same fake on every call, so a test can inspect and feed the very host the
    // recorder opened.
    services.host = [h = host] { return std::static_pointer_cast<audio::Host>(h); };
  }

  // The defaults describe a request that is accepted: both sources, the default microphone, 30
  // minutes and 25 MiB (25 * 1,048,576 = 26,214,400 bytes).
  static StartRequest request(Source source = Source::Both, std::optional<std::string> id = std::nullopt,
                              std::uint64_t minutes = 30, std::uint64_t bytes = 26'214'400) {
    return StartRequest{source, std::move(id), minutes, bytes};
  }

  // Runs the command on a worker while this thread plays the main thread.
  Result<Json> start(StartRequest req, std::string window = "main") {
    // `capture_start` waits for a step on the main thread, so calling it directly from here would
    // leave nobody to run that step. `req` and `window` are copied into the worker; the rest is
    // reached by reference, which holds because the future is collected before this function
    // returns.
    auto fut = std::async(std::launch::async,
                          [&, req, window] { return capture_start(*t.app, *t.capture, services, window, req); });
    // The zero wait only looks at the future's state, so this thread keeps pumping until the
    // command has answered.
    t.app->pump_until([&] { return fut.wait_for(milliseconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(20));
    return fut.get();
  }

  // Waits for the recorder to finish first and pumps afterwards, so the window and menu updates it
  // queued have been applied when this returns. The assertion leaves only this helper; the calling
  // test carries on.
  void stop_and_wait() {
    (void)send(*t.capture, Command::Stop);
    ASSERT_TRUE(eventually([&] { return !t.capture->recording_runs(); }));
    t.app->pump();
  }

  // Turns a successful start into "(started)", so an unexpected success shows up as a readable
  // mismatch.
  std::string refusal(StartRequest req, std::string window = "main") {
    auto r = start(std::move(req), std::move(window));
    return r ? std::string("(started)") : r.error();
  }
};

TEST(CaptureStart, RefusalsComeInTheirFixedOrder) {
  StartFixture f;
  auto dir = f.home.owner_dir("user_1");
  // Everything wrong at once; each step below mends the first fault and meets the next.
  f.t.sign_in(std::nullopt);
  f.token = Err("Quorvi couldn’t complete sign-in. Try again.");
  // A sender in the slot is what makes a recording count as in progress, so no recorder thread is
  // needed. The receiver is kept in a local so that its end of the channel stays open.
  auto other = store_sender(*f.t.capture);
  fs::create_directories(dir);
  {
    // The draft belongs to another owner on purpose: it must still block a new recording.
    auto d = Draft{"0b7c5a3e-1111-4222-8333-444455556666", "someone_else", 0, std::nullopt};
    ASSERT_TRUE(write_draft(dir, d));
  }
  // A WAV with one whole frame, so the folder holds a draft (whoever it names).
  {
    auto w = WavWriter::create(dir / kRecordingFile);
    ASSERT_TRUE(w->write(1));
    ASSERT_TRUE(w->finalize());
  }
  f.permission = std::string("false");
  auto bad = [&](Source s, std::optional<std::string> id, std::uint64_t bytes) {
    return StartFixture::request(s, std::move(id), 30, bytes);
  };

  // The request breaks several rules together: wrong window, a microphone id with System audio, an
  // id without a colon, and a 100-byte limit. Only the window is reported, which proves it is
  // checked first.
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100), "recorder"), kWrongWindow);
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), kSignIn);
  f.t.sign_in("user_1");
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), "Quorvi couldn’t complete sign-in. Try again.");
  f.token = std::optional<std::string>();
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), kSignIn);
  f.token = std::optional<std::string>("");
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), kSignIn) << "an empty token is no session";
  f.token = std::optional<std::string>("session-token");
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), "A recording is already in progress.");
  {
    // The sender is shared with other threads and guarded by this mutex.
    std::lock_guard lk(f.t.capture->recorder->mutex);
    f.t.capture->recorder->sender.reset();
  }
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), "Send or discard your saved recording first.");
  // An unreadable draft record gets its own sentence; it must not be taken for "no draft" and
  // recorded over.
  std::ofstream(dir / kDraftFile) << "{not json";
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), "Couldn’t open your saved recording.");
  // With the record removed, the WAV left on its own no longer blocks a start, so the checks move
  // on to the request itself.
  fs::remove(dir / kDraftFile);
  EXPECT_EQ(f.refusal(bad(Source::System, "nocolon", 100)), "Choose a recording source that includes a microphone.");
  // Switching to Both makes the microphone id legitimate, which uncovers the limit check. The
  // malformed id is still there and is reported only after the limit is mended.
  EXPECT_EQ(f.refusal(bad(Source::Both, "nocolon", 100)), "Recording is unavailable with the current upload limit.");
  // The other half of the limit: zero minutes is refused even though the byte allowance is ample.
  EXPECT_EQ(f.refusal(StartFixture::request(Source::Both, "nocolon", 0)),
            "Recording is unavailable with the current upload limit.");
  EXPECT_EQ(f.refusal(bad(Source::Both, "nocolon", 26'214'400)), "Choose a microphone from the list.");
  EXPECT_EQ(f.permission_asks, 0) << "nothing asked before the cheaper checks pass";
  // Only the exact text "true" grants access. A different case or a failed call is treated like a
  // refusal, with the same sentence.
  for (Result<std::string> answer : {Result<std::string>("false"), Result<std::string>("TRUE"),
                                     Result<std::string>(Err("bridge failed"))}) {
    f.permission = answer;
    EXPECT_EQ(f.refusal(bad(Source::Both, std::nullopt, 26'214'400)),
              "Couldn’t get access to the microphone. Try again.");
  }
  EXPECT_FALSE(f.t.capture->recording_runs()) << "no refusal leaves a recording behind";
  EXPECT_EQ(f.host->open_streams("m1"), 0u);

  f.permission = std::string("true");
  // The same fixture now starts, so none of the refusals above left a lock, a sender or a stream
  // behind.
  ASSERT_EQ(f.refusal(bad(Source::Both, std::nullopt, 26'214'400)), "(started)");
  f.stop_and_wait();
}

// Called directly on this thread, with the operation lock held and nobody pumping. If the window
// check came after taking the lock, this call would hang instead of returning.
TEST(CaptureStart, TheWrongWindowIsRefusedBeforeAnyLock) {
  StartFixture f;
  auto held = f.t.capture->operation_lock.lock();
  auto r = capture_start(*f.t.app, *f.t.capture, f.services, "recorder", StartFixture::request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kWrongWindow);
}

// The permission prompt belongs to the microphone. With System audio alone there must be one tap,
// no stream and no question.
TEST(CaptureStart, SystemAudioAloneNeverAsksForTheMicrophone) {
  StartFixture f;
  ASSERT_TRUE(f.start(StartFixture::request(Source::System)));
  EXPECT_EQ(f.permission_asks, 0);
  EXPECT_EQ(f.host->open_taps(), 1u);
  EXPECT_EQ(f.host->open_streams("m1"), 0u);
  f.stop_and_wait();
}

TEST(CaptureStart, StartsTheRecorderShowsTheControlsAndStops) {
  StartFixture f;
  // Asks for m2 while m1 is the default, so the name and stream checks below prove that the chosen
  // device was used.
  auto started = f.start(StartFixture::request(Source::Both, "fake:m2"));
  ASSERT_TRUE(started) << started.error();
  // The command has nothing to report on success, so its JSON answer is null.
  EXPECT_TRUE(started->is_null());
  EXPECT_EQ(f.permission_asks, 1);
  EXPECT_TRUE(f.t.capture->recording_runs());
  auto snap = f.t.capture->snapshot();
  EXPECT_TRUE(snap.recording);
  EXPECT_EQ(snap.microphone_name, "USB mic");
  EXPECT_EQ(f.host->playing_streams("m2"), 1u);
  // Tray and window changes are queued for the main thread, so they are pumped through before
  // being inspected.
  f.t.app->pump();
  auto items = f.t.app->tray()->items();
  EXPECT_EQ(items[0].text, "Stop Recording");
  EXPECT_TRUE(items[1].enabled);
  auto controls = f.t.app->headless_window("recorder");
  ASSERT_TRUE(controls);
  EXPECT_TRUE(controls->is_visible());
  EXPECT_FALSE(f.t.app->headless_window("main")->is_visible());

  // A few ticks, so that the draft holds audio.
  ASSERT_TRUE(eventually([&] { return f.t.capture->snapshot().elapsed_ms >= 100; }));
  f.stop_and_wait();
  EXPECT_FALSE(controls->is_visible());
  EXPECT_TRUE(f.t.app->headless_window("main")->is_visible()) << "back with the review of the new draft";
  items = f.t.app->tray()->items();
  EXPECT_EQ(items[0].text, "Record…");
  EXPECT_FALSE(items[1].enabled);
  auto draft = read_draft(f.home.owner_dir("user_1"));
  // Two checks in one: the folder could be read, and it does hold a draft.
  ASSERT_TRUE(draft && *draft);
  EXPECT_EQ((*draft)->owner, "user_1");
  EXPECT_TRUE(f.t.capture->snapshot().draft_ready);
  EXPECT_EQ(f.host->open_streams("m2"), 0u);
  EXPECT_EQ(f.host->open_taps(), 0u);
}

TEST(CaptureStart, TheLimitReachesTheRecorder) {
  StartFixture f;
  // 268,544 bytes allow exactly one second.
  ASSERT_TRUE(f.start(StartFixture::request(Source::Microphone, std::nullopt, 30, 268'544)));
  // No Stop is sent: the recorder has to end by itself. The byte allowance of one second wins over
  // the 30 minutes also in the request.
  ASSERT_TRUE(eventually([&] { return !f.t.capture->recording_runs(); }));
  auto draft = read_draft(f.home.owner_dir("user_1"));
  ASSERT_TRUE(draft && *draft);
  EXPECT_EQ((*draft)->duration_ms, 1000u);
}

// This failure arises on the recorder thread, after the slot has been taken, and comes back
// through the hand-shake. The microphone's own sentence must reach the caller unchanged.
TEST(CaptureStart, RecorderStartErrorsPassThroughAndFreeTheSlot) {
  StartFixture f;
  auto r = f.start(StartFixture::request(Source::Microphone, "fake:gone"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The selected microphone is unavailable. Choose another microphone or System default.");
  // The answer can arrive slightly before the recorder thread has finished, hence the polling.
  ASSERT_TRUE(eventually([&] { return !f.t.capture->recording_runs(); }));
  f.t.app->pump();
  auto controls = f.t.app->headless_window("recorder");
  // Either outcome is fine: the controls window was never created, or it exists but is hidden.
  EXPECT_TRUE(!controls || !controls->is_visible());
}

TEST(CaptureStart, AnUnansweredStartIsAbandonedWithoutBlockingAnything) {
  StartFixture f;
  f.services.start_timeout = milliseconds(100);
  // Declared after the fixture, so it is destroyed first. If an assertion returns early,
  // destroying the promise makes the future ready and wakes the blocked recorder before the
  // fixture goes away.
  std::promise<void> release;
  auto released = release.get_future().share();
  auto slow = mic("m1", "Desk mic");
  // Holds the recorder thread inside stream creation, so it can't answer within the 100 ms
  // timeout. A shared future can be copied into the callback and waited on more than once.
  slow.on_build = [released] { released.wait(); };
  f.host->add_device(slow);

  auto r = f.start(StartFixture::request(Source::Microphone));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "System audio didn’t start. Check that your sound server (PulseAudio or PipeWire) is running, then try "
            "again.");
  EXPECT_FALSE(f.t.capture->recording_runs()) << "the program is not left recording";
  EXPECT_TRUE(window::allow_exit(*f.t.app)) << "the quit guard is not held up";
  EXPECT_TRUE(f.t.app->messages().empty());

  // The next start goes ahead, in the same draft folder.
  auto second = f.start(StartFixture::request(Source::Microphone, "fake:m2"));
  ASSERT_TRUE(second) << second.error();
  auto dir = f.home.owner_dir("user_1");
  // Taken while the first recorder is still blocked, so a later difference can only come from
  // something written after it woke.
  const std::string second_record = [&] {
    std::ifstream in(dir / kDraftFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  // The first recorder wakes up late: it must leave the second recording alone.
  release.set_value();
  ASSERT_TRUE(eventually([&] { return f.host->open_streams("m1") == 0; }));
  // The stream count may read zero before the late recorder has done anything, so this pause gives
  // it time to do damage if it is going to.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(f.t.capture->recording_runs());
  EXPECT_TRUE(f.t.capture->snapshot().recording);
  // The shared snapshot must still describe the second recording; a late write by the first would
  // show "Desk mic" or no recording.
  EXPECT_EQ(f.t.capture->snapshot().microphone_name, "USB mic");
  std::ifstream in(dir / kDraftFile);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), second_record);
  EXPECT_TRUE(fs::exists(dir / kRecordingFile));

  f.stop_and_wait();
  auto draft = read_draft(dir);
  ASSERT_TRUE(draft && *draft);
  // A non-zero length shows that the second recording kept its audio and was finished properly.
  EXPECT_GT((*draft)->duration_ms, 0u);
}

TEST(CaptureStart, AThreadThatCannotBeSpawnedFreesTheSlot) {
  StartFixture f;
  // No thread ever runs here, so `capture_start` itself has to release the slot and the quit
  // guard. The system's reason is not shown to the user.
  f.services.spawn_thread = [](runtime::Task) -> Status { return Err("Resource temporarily unavailable"); };
  auto r = f.start(StartFixture::request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn’t start recording.");
  EXPECT_FALSE(f.t.capture->recording_runs());
  EXPECT_TRUE(window::allow_exit(*f.t.app));
}

// Stops the recording at its first wait, before `capture_start` reaches the main thread.
class StopAtOnceClock final : public RecorderClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  // Ignores both the queue and the deadline and answers as though a Stop had just arrived, so the
  // recorder ends at its first wait.
  runtime::RecvStatus wait(CommandReceiver&, time_point, Command& out) override {
    waited = true;
    out = Command::Stop;
    return runtime::RecvStatus::Ok;
  }
  // Set on the recorder thread and polled by the test thread, hence atomic.
  std::atomic<bool> waited{false};
};

// Forces the awkward order: the recorder is finished before the main-thread step of the start gets
// to run. That step must notice and not show controls for a recording that is over.
TEST(CaptureStart, ARecordingThatEndedAtOnceLeavesTheWindowsAlone) {
  StartFixture f;
  auto clock = std::make_shared<StopAtOnceClock>();
  f.services.clock = [clock] { return std::static_pointer_cast<RecorderClock>(clock); };
  // Not done through `f.start`, because that pumps at once; here pumping has to wait until the
  // recorder has ended.
  auto fut = std::async(std::launch::async, [&] {
    return capture_start(*f.t.app, *f.t.capture, f.services, "main", StartFixture::request());
  });
  // Let the recorder finish completely before the main thread runs anything.
  ASSERT_TRUE(eventually([&] { return clock->waited.load() && !f.t.capture->recording_runs(); }));
  f.t.app->pump_until([&] { return fut.wait_for(milliseconds(0)) == std::future_status::ready; });
  // The recording did start, so the command still reports success even though it is already over.
  ASSERT_TRUE(fut.get());
  f.t.app->pump();
  auto controls = f.t.app->headless_window("recorder");
  EXPECT_TRUE(!controls || !controls->is_visible());
  EXPECT_TRUE(f.t.app->headless_window("main")->is_visible());
  auto items = f.t.app->tray()->items();
  // The menu must read as idle; "Stop Recording" here would offer to stop something that no longer
  // runs.
  EXPECT_EQ(items[0].text, "Record…");
  EXPECT_FALSE(items[1].enabled);
}

// Listing needs no main-thread step, so it is called directly with no pumping.
TEST(ListMicrophones, MainWindowOnlyAndFailuresInOneSentence) {
  StartFixture f;
  auto other = capture_list_microphones(f.services, "recorder");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), kWrongWindow);
  auto list = capture_list_microphones(f.services, "main");
  ASSERT_TRUE(list) << list.error();
  // Ids carry the host prefix, in the form that `parse_microphone_id` and a start request take
  // back.
  EXPECT_EQ(list->dump(), R"([{"id":"fake:m1","name":"Desk mic"},{"id":"fake:m2","name":"USB mic"}])");
  f.host->fail_enumeration(true);
  auto failed = capture_list_microphones(f.services, "main");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Couldn’t list microphones.");
}

}  // namespace
}  // namespace audio_test
