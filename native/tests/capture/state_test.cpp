// The live state: the snapshot's JSON form, the command channel, the three live commands and
// the update lock.
#include <cmath>
#include <limits>

#include "fixture.h"

using namespace capture_test;

// The whole text is compared, not a parsed value, so key order and the absence of spaces are part
// of the contract. A default snapshot still writes each optional key, with null as its value.
TEST(SnapshotJson, GoldenText) {
  EXPECT_EQ(snapshot_json_text(Snapshot{}),
            R"({"recording":false,"paused":false,"elapsedMs":0,"microphone":null,"system":null,)"
            R"("microphoneName":null,"microphoneReady":false,"systemReady":false,"draftReady":false,"error":null})");

  Snapshot s;
  s.recording = true;
  s.paused = true;
  // This is the largest unsigned 64-bit value. It has to be printed as an integer, because a
  // detour through a double would round it up to 18446744073709551616.
  s.elapsed_ms = 18446744073709551615ull;
  s.microphone = 0.1f;  // as a double this would print 0.10000000149011612
  s.system = 1.0f;
  s.microphone_name = "MacBook \"Pro\" Microphone – ü";
  s.microphone_ready = true;
  s.system_ready = true;
  s.draft_ready = true;
  s.error = "The recording ended early. Check your audio sources.";
  EXPECT_EQ(snapshot_json_text(s),
            "{\"recording\":true,\"paused\":true,\"elapsedMs\":18446744073709551615,\"microphone\":0.1,"
            "\"system\":1,\"microphoneName\":\"MacBook \\\"Pro\\\" Microphone – ü\",\"microphoneReady\":true,"
            "\"systemReady\":true,\"draftReady\":true,"
            "\"error\":\"The recording ended early. Check your audio sources.\"}");
}

TEST(SnapshotJson, LevelsShortestAndNotFiniteAsNull) {
  struct Case {
    std::optional<float> level;
    const char* text;
  };
  // JSON has no NaN or infinity, so those levels are written as null, just like a missing one. The
  // finite rows expect the fewest digits that still identify the float: 1/3 needs eight of them,
  // 0.3 needs one.
  const Case cases[] = {
      {std::nullopt, "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {0.0f, "0"},
      {0.25f, "0.25"},
      {0.3f, "0.3"},
      {1.0f / 3.0f, "0.33333334"},
      {1e-7f, "1e-07"},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.microphone = c.level;
    Json j = Json::parse(snapshot_json_text(s));
    EXPECT_EQ(j["microphone"].dump(), Json::parse(c.text).dump()) << c.text;
    // Parsing would accept a longer spelling of the same number, so the raw text is searched too.
    // The comma after the value ends the match: without it, "0" would also be found at the start
    // of "0.25".
    EXPECT_NE(snapshot_json_text(s).find(std::string("\"microphone\":") + c.text + ","), std::string::npos) << c.text;
    // The value form carries the same number.
    EXPECT_EQ(to_json(s)["microphone"], Json::parse(c.text)) << c.text;
    // The short text must lose nothing: read as a double and narrowed to float, it gives back the
    // exact level. NaN and the infinities are skipped because they were written as null.
    if (c.level && std::isfinite(*c.level)) {
      EXPECT_EQ(static_cast<float>(j["microphone"].get<double>()), *c.level) << c.text;
    }
  }
}

TEST(CommandChannel, ClosesWhenTheLastSenderGoesAndRefusesWithoutReceiver) {
  auto [tx, rx] = command_channel();
  // A copied sender feeds the same queue and also keeps the channel open, so both have to go
  // before the receiver sees it closed.
  CommandSender copy = tx;
  EXPECT_TRUE(tx.send(Command::TogglePause));
  EXPECT_TRUE(copy.send(Command::Stop));
  Command c;
  ASSERT_EQ(rx.try_recv(c), runtime::RecvStatus::Ok);
  EXPECT_EQ(c, Command::TogglePause);
  ASSERT_EQ(rx.try_recv(c), runtime::RecvStatus::Ok);
  EXPECT_EQ(c, Command::Stop);
  // Timeout here means that the queue is empty but a sender is left. Closed is kept for the case
  // where no further command can arrive.
  EXPECT_EQ(rx.try_recv(c), runtime::RecvStatus::Timeout);
  { CommandSender gone = std::move(copy); }
  EXPECT_EQ(rx.try_recv(c), runtime::RecvStatus::Timeout);  // `tx` is still alive
  { CommandSender gone = std::move(tx); }
  // Both senders were moved into inner scopes and destroyed there, and the queue was already
  // drained, so the answer changes from Timeout to Closed.
  EXPECT_EQ(rx.try_recv(c), runtime::RecvStatus::Closed);

  auto [tx2, rx2] = command_channel();
  // The other direction: once the receiver is closed, send reports failure through its result. The
  // stop command below relies on this to notice a recorder that has ended.
  rx2.close();
  EXPECT_FALSE(tx2.send(Command::Stop));
}

TEST(LiveCommands, PauseAndStopReachTheRecorderFromAnyWindow) {
  TestApp t;
  ASSERT_TRUE(t.started);
  // The recorder window does not exist until it is shown, and the test needs it to invoke commands
  // under that label.
  ASSERT_TRUE(window::show(*t.app));
  FakeRecorder rec(*t.capture);
  EXPECT_EQ(t.invoke("recorder", "capture_pause")["value"], nullptr);
  EXPECT_EQ(t.invoke("main", "capture_pause")["value"], nullptr);
  EXPECT_EQ(t.invoke("recorder", "capture_stop")["value"], nullptr);
  // Draining takes the commands in the order they were sent, so this checks both that each
  // window's call arrived and that stop came last.
  EXPECT_EQ(rec.drain(), (std::vector<Command>{Command::TogglePause, Command::TogglePause, Command::Stop}));
}

TEST(LiveCommands, WithoutRecordingOrWithItsThreadGone) {
  TestApp t;
  ASSERT_TRUE(t.started);
  // No sender has been stored in this application yet, which is what both commands report as
  // having no active recording.
  for (const char* cmd : {"capture_pause", "capture_stop"}) {
    Json r = t.invoke("main", cmd);
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["error"], "There’s no active recording.") << cmd;
  }
  {
    FakeRecorder rec(*t.capture);
    // Closing the receiver leaves the stored sender in place, so the command finds a recorder but
    // its send fails. That has to give a different message from the one for no recording at all.
    rec.rx.close();  // the thread is gone, its sender still stored
    Json r = t.invoke("main", "capture_stop");
    EXPECT_EQ(r["error"], "This recording has ended.");
  }
  // Failed commands report through their reply and leave the shared snapshot at its default
  // values.
  EXPECT_EQ(t.capture->snapshot(), Snapshot{});
}

TEST(LiveCommands, StateAnswersEveryWindowWithTheCurrentRecord) {
  TestApp t;
  ASSERT_TRUE(t.started);
  {
    // The guard lives in its own block so that the mutex is free again before a command is
    // invoked.
    std::lock_guard lk(t.capture->snapshot_handle->mutex);
    t.capture->snapshot_handle->value.recording = true;
    t.capture->snapshot_handle->value.elapsed_ms = 1234;
    t.capture->snapshot_handle->value.microphone = std::numeric_limits<float>::quiet_NaN();
  }
  for (const char* label : {"main", "recorder"}) {
    if (std::string(label) == "recorder") {
      ASSERT_TRUE(window::show(*t.app));
    }
    Json r = t.invoke(label, "capture_state");
    ASSERT_TRUE(r["ok"].get<bool>()) << label;
    EXPECT_EQ(r["value"]["elapsedMs"], 1234);
    EXPECT_EQ(r["value"]["recording"], true);
    EXPECT_TRUE(r["value"]["microphone"].is_null());
    // Ten is the number of keys in the golden text above, so a field added to the snapshot has to
    // be reflected here too.
    EXPECT_EQ(r["value"].size(), 10u);
  }
}

TEST(Publish, ReachesMainAndRecorderAndSkipsAMissingWindow) {
  TestApp t;
  ASSERT_TRUE(t.started);
  {
    std::lock_guard lk(t.capture->snapshot_handle->mutex);
    t.capture->snapshot_handle->value.elapsed_ms = 7;
  }
  // The recorder window has not been created yet. Its absence must not keep the state from
  // reaching main.
  publish(*t.app, t.capture->snapshot_handle, t.capture->recorder);
  t.app->pump();
  auto main_events = t.events("main", "capture-state");
  ASSERT_EQ(main_events.size(), 1u);
  EXPECT_EQ(main_events[0].second["elapsedMs"], 7);

  ASSERT_TRUE(window::show(*t.app));
  t.app->pump();
  publish(*t.app, t.capture->snapshot_handle, t.capture->recorder);
  t.app->pump();
  EXPECT_EQ(t.events("recorder", "capture-state").size(), 1u);
  // The controls hid the main window: its page gets the state when it comes back.
  EXPECT_EQ(t.events("main", "capture-state").size(), 1u);
  // Showing main again delivers the state that was held back while it was hidden, so its count
  // goes from 1 to 2 without another publish.
  ASSERT_TRUE(t.app->window("main")->show());
  EXPECT_EQ(t.events("main", "capture-state").size(), 2u);
}

TEST(LockForUpdate, BusyLockComesFirstThenRunningRecording) {
  Capture capture;
  {
    // Both obstacles are present here, a taken operation lock and a stored sender, so the message
    // shows which check comes first.
    auto held = capture.operation_lock.lock();
    FakeRecorder rec(capture);
    auto r = capture.lock_for_update();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Let Quorvi finish working with your recording, then try again.");
  }
  {
    FakeRecorder rec(capture);
    auto r = capture.lock_for_update();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Stop the recording before restarting Quorvi.");
    EXPECT_TRUE(capture.operation_lock.try_lock().has_value()) << "the lock was left taken";
    // FakeRecorder does not clear the sender when it is destroyed, so the test does it, under the
    // recorder's mutex. Otherwise the last attempt would still find a recording.
    std::lock_guard lk(capture.recorder->mutex);
    capture.recorder->sender.reset();
  }
  // On success the result owns the operation lock, and nobody else can take it until release is
  // called.
  auto r = capture.lock_for_update();
  ASSERT_TRUE(r);
  EXPECT_FALSE(capture.operation_lock.try_lock().has_value()) << "the caller holds it";
  r->release();
  EXPECT_TRUE(capture.operation_lock.try_lock().has_value());
}
