// The status-bar menu, close-to-hide, the controls window's placement, growth and moves, the
// end of a recording and the quit guard, on the headless shell.
#include <cmath>
#include <limits>

#include "app/startup.h"
#include "fixture.h"

using namespace capture_test;
using window::Anchor;
using window::Frame;
using window::OverlayPlacement;
using window::PlacementInput;

namespace {

// In these coordinates y grows upward from the bottom of the screen. A visible area that starts at
// y = 25 therefore leaves a strip of 25 free at the bottom, not at the top.
shell::Monitor screen(double x, double y, double w, double h, shell::Rect visible) {
  shell::Monitor m;
  m.frame = {x, y, w, h};
  m.visible_frame = visible;
  return m;
}

// The 1,440 × 900 screen whose visible area is 1,440 × 875 from (0, 25).
const shell::Monitor kLaptop = screen(0, 0, 1440, 900, {0, 25, 1440, 875});
// It starts at x = 1440, where the laptop screen ends, so a point belongs to one screen or the
// other. Its reserved strip is at the top: the visible area runs from 0 to 1050 of 1080.
const shell::Monitor kRightMonitor = screen(1440, 0, 1920, 1080, {1440, 0, 1920, 1050});

// The arguments come in the opposite order to the struct's members: anchor first here, frame first
// there.
OverlayPlacement::Remembered remembered(Anchor anchor, Frame frame) { return {frame, anchor}; }

}  // namespace

// Each row gives the inputs and the expected frame and layout. The inputs are, in order, the
// expanded flag, the height to use when expanded, the current frame, the remembered placement, the
// mouse position and the screens. The layout flags are expanded, grows right and grows down.
TEST(Placement, Table) {
  struct Row {
    const char* name;
    PlacementInput in;
    Frame frame;
    window::OverlayLayout layout;
  };
  // The window sits 22 in from the right and bottom edges of the visible area: x = 1440 - 144 - 22
  // = 1274 and y = 25 + 22 = 47.
  const Frame collapsed_at_first{1274, 47, 144, 50};
  // Growth keeps one corner fixed. Growing left from 1274, the right edge stays at 1274 + 144 =
  // 1418, so x = 1418 - 336 = 1082. At x = 10, growing left would end at 154 - 336 = -182, so the
  // window grows right instead. In the dragged row the current frame differs from the remembered
  // one and takes over: the top stays at 850 + 50 = 900, so y = 900 - 179 = 721. Clamping into the
  // laptop screen gives x = 1440 - 144 = 1296, with no margin of 22.
  const Row rows[] = {
      {"first placement, bottom right of the screen under the mouse",
       {false, 179, {0, 0, 144, 50}, std::nullopt, shell::Point{700, 400}, {kLaptop}},
       {1274, 47, 144, 50},
       {false, false, false}},
      {"expanding there grows left and up",
       {true, 179, collapsed_at_first, remembered({1274, 47}, collapsed_at_first), std::nullopt, {kLaptop}},
       {1082, 47, 336, 179},
       {true, false, false}},
      {"both levels make it taller",
       {true, 227, collapsed_at_first, remembered({1274, 47}, collapsed_at_first), std::nullopt, {kLaptop}},
       {1082, 47, 336, 227},
       {true, false, false}},
      {"collapsing returns to the anchor",
       {false, 179, {1082, 47, 336, 179}, remembered({1274, 47}, {1082, 47, 336, 179}), std::nullopt, {kLaptop}},
       {1274, 47, 144, 50},
       {false, false, false}},
      {"dragged to the top-left corner grows right and down",
       {true, 179, {0, 850, 144, 50}, remembered({1274, 47}, collapsed_at_first), std::nullopt, {kLaptop}},
       {0, 721, 336, 179},
       {true, true, true}},
      {"near the left edge grows right, with room above it grows up",
       {true, 179, {10, 30, 144, 50}, remembered({10, 30}, {10, 30, 144, 50}), std::nullopt, {kLaptop}},
       {10, 30, 336, 179},
       {true, true, false}},
      {"the mouse picks the second screen",
       {false, 179, {0, 0, 144, 50}, std::nullopt, shell::Point{2000, 500}, {kLaptop, kRightMonitor}},
       {3194, 22, 144, 50},
       {false, false, false}},
      {"a remembered anchor on a disconnected screen is clamped into the first",
       {false, 179, {2000, 300, 144, 50}, remembered({2000, 300}, {2000, 300, 144, 50}), shell::Point{5, 5},
        {kLaptop}},
       {1296, 300, 144, 50},
       {false, false, false}},
      {"no mouse position: the first screen",
       {false, 179, {0, 0, 144, 50}, std::nullopt, std::nullopt, {kLaptop, kRightMonitor}},
       {1274, 47, 144, 50},
       {false, false, false}},
      {"a screen smaller than the window keeps its origin",
       {true, 179, {0, 0, 144, 50}, std::nullopt, shell::Point{1, 1}, {screen(0, 0, 100, 40, {0, 0, 100, 40})}},
       {0, 0, 336, 179},
       {true, false, true}},
  };
  for (const auto& row : rows) {
    auto r = window::place_overlay(row.in);
    ASSERT_TRUE(r) << row.name;
    EXPECT_EQ(r->frame.x, row.frame.x) << row.name;
    EXPECT_EQ(r->frame.y, row.frame.y) << row.name;
    EXPECT_EQ(r->frame.width, row.frame.width) << row.name;
    EXPECT_EQ(r->frame.height, row.frame.height) << row.name;
    EXPECT_EQ(r->layout, row.layout) << row.name;
  }
  // With no screen there is nothing to place against, so the call returns an error and not a frame
  // at the origin.
  PlacementInput none{false, 179, {0, 0, 144, 50}, std::nullopt, shell::Point{1, 1}, {}};
  EXPECT_EQ(window::place_overlay(none).error(), "Couldn’t find a display for recording controls.");
}

// Text is compared, not parsed JSON, because a parsed comparison could miss the key order. The two
// growth flags differ, so swapping them would show.
TEST(OverlayLayoutJson, KeyOrder) {
  EXPECT_EQ(window::overlay_layout_json_text({true, false, true}),
            R"({"expanded":true,"growsRight":false,"growsDown":true})");
}

// ---- Status-bar menu ---------------------------------------------------------------------

TEST(TrayMenu, ItemsAtStart) {
  TestApp t;
  ASSERT_TRUE(t.started) << t.started.error();
  auto tray = t.app->tray();
  ASSERT_TRUE(tray);
  struct Expected {
    std::string id, text;
    bool enabled;
    std::string accelerator;
  };
  // An empty id marks a separator. Pause starts disabled because nothing is being recorded yet.
  const std::vector<Expected> expected = {
      {"tray-record", "Record…", true, ""},   {"tray-pause", "Pause Recording", false, ""},
      {"", "", true, ""},                     {"tray-open", "Open Quorvi", true, ""},
      {"tray-notes", "Open Notes", true, ""}, {"tray-account", "Account…", true, ""},
      {"", "", true, ""},                     {"tray-quit", "Quit Quorvi", true, "CmdOrCtrl+Q"},
  };
  auto items = tray->items();
  // This has to stop the test on a mismatch, since the loop below uses the index of one list to
  // read the other.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, expected[i].id) << i;
    EXPECT_EQ(items[i].separator(), expected[i].id.empty()) << i;
    if (items[i].separator()) continue;
    EXPECT_EQ(items[i].text, expected[i].text) << i;
    EXPECT_EQ(items[i].enabled, expected[i].enabled) << i;
    EXPECT_EQ(items[i].accelerator, expected[i].accelerator) << i;
  }
}

TEST(TrayMenu, ItemsActOnTheWindowsAndTheRecorder) {
  TestApp t;
  ASSERT_TRUE(t.started);
  auto main = t.app->headless_window("main");
  auto tray = t.app->tray();
  // Main is hidden before each click, so finding it visible afterwards proves that the click
  // brought it back.
  ASSERT_TRUE(main->hide());

  tray->click("tray-record");  // no recording: bring main forward and ask the page to open the recorder
  t.app->pump();
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->focused());
  auto opened = t.events("main", "capture-open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].second.is_null());

  // Both entries use the same event and differ in the path they send. Earlier events stay in the
  // list, so the newest one is read with back().
  for (auto [id, path] : {std::pair{"tray-notes", "/notes"}, std::pair{"tray-account", "/account"}}) {
    ASSERT_TRUE(main->hide());
    tray->click(id);
    t.app->pump();
    EXPECT_TRUE(main->is_visible()) << id;
    EXPECT_EQ(t.events("main", "workspace-open").back().second, path) << id;
  }
  ASSERT_TRUE(main->hide());
  tray->click("tray-open");
  // There is no pump before this check: the window has to be visible by the time the click
  // returns.
  EXPECT_TRUE(main->is_visible());

  // From here on a sender is stored, as during a recording. The fake does not touch the menu, so
  // the labels and the enabled state are set by hand below.
  FakeRecorder rec(*t.capture);
  auto menu = t.app->state<window::RecordMenu>();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->record.set_text("Stop Recording"));
  ASSERT_TRUE(menu->pause.set_enabled(true));
  t.app->pump();
  tray->click("tray-pause");
  tray->click("tray-record");  // now "Stop Recording"
  t.app->pump();
  EXPECT_EQ(rec.drain(), (std::vector<Command>{Command::TogglePause, Command::Stop}));
  // The count is still the 1 from the first click on this item, made before a sender was stored.
  EXPECT_EQ(t.events("main", "capture-open").size(), 1u) << "a running recording is stopped, not opened";
  // Nothing is expected after this click. The step passes as long as an unknown id does not bring
  // the application down.
  tray->click("no-such-item");
}

TEST(TrayMenu, FinishPutsTheMenuAndWindowsBack) {
  // The two runs differ in whether the recording left a draft, which decides if the main window
  // returns at the end.
  for (bool draft_ready : {false, true}) {
    TestApp t;
    ASSERT_TRUE(t.started);
    auto menu = t.app->state<window::RecordMenu>();
    ASSERT_TRUE(window::show(*t.app));
    (void)menu->record.set_text("Stop Recording");
    (void)menu->pause.set_enabled(true);
    (void)menu->pause.set_text("Resume Recording");
    t.app->pump();
    auto main = t.app->headless_window("main");
    EXPECT_FALSE(main->is_visible()) << "the controls replace the main window";
    {
      std::lock_guard lk(t.capture->snapshot_handle->mutex);
      t.capture->snapshot_handle->value.draft_ready = draft_ready;
    }
    // The recorder thread calls it; the work is done on the main thread.
    std::thread([&] { window::finish(*t.app); }).join();
    // The join above blocks the main thread, so finish must not wait for work to be done there.
    // That work runs in this pump, and the checks below would be too early without it.
    t.app->pump();
    auto items = t.app->tray()->items();
    // Items 0 and 1 are the record and pause entries, in the order checked at start. Finish has to
    // undo all three changes made above: both labels and the enabled state.
    EXPECT_EQ(items[0].text, "Record…");
    EXPECT_EQ(items[1].text, "Pause Recording");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_FALSE(t.app->headless_window("recorder")->is_visible());
    // With a draft ready the main window comes back by itself; without one it stays hidden.
    EXPECT_EQ(main->is_visible(), draft_ready);
  }
}

TEST(TrayMenu, TheHiddenMainWindowHearsOnlyTheLastStateWhenItComesBack) {
  // Without a draft the main window stays hidden until the menu opens it.
  for (bool draft_ready : {false, true}) {
    TestApp t;
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(window::show(*t.app));
    t.app->pump();
    // Each call takes and releases the snapshot's mutex, so it is not held when publish is called.
    // A draft is marked ready only in a state that is no longer recording.
    auto set = [&](std::uint64_t ms, bool recording) {
      std::lock_guard lk(t.capture->snapshot_handle->mutex);
      t.capture->snapshot_handle->value.recording = recording;
      t.capture->snapshot_handle->value.elapsed_ms = ms;
      t.capture->snapshot_handle->value.draft_ready = !recording && draft_ready;
    };
    // Showing the controls may already have led to events for main, so later counts are compared
    // with this number and not with zero.
    const std::size_t before = t.events("main", "capture-state").size();
    std::thread([&] {
      // Steps of 100 up to 3000 give 30 running states, and the stopped state after the loop makes
      // 31. That last state is published before finish, so it is the one waiting when main
      // returns.
      for (std::uint64_t ms = 100; ms <= 3000; ms += 100) {
        set(ms, true);
        publish(*t.app, t.capture->snapshot_handle, t.capture->recorder);
      }
      set(3000, false);
      publish(*t.app, t.capture->snapshot_handle, t.capture->recorder);
      window::finish(*t.app);
    }).join();
    t.app->pump();
    EXPECT_EQ(t.events("recorder", "capture-state").size(), 31u) << "the controls see every state";
    // With a draft, finish has already brought main back during the pump, so the silence of the
    // hidden page can be checked only in the run without one.
    if (!draft_ready) {
      EXPECT_EQ(t.events("main", "capture-state").size(), before) << "nothing reaches the hidden page";
      t.app->tray()->click("tray-open");
      t.app->pump();
    }
    auto main = t.events("main", "capture-state");
    // One event, not 31: the states missed while hidden are not replayed, and the page receives
    // the latest alone.
    ASSERT_EQ(main.size(), before + 1);
    EXPECT_EQ(main.back().second["recording"], false);
    EXPECT_EQ(main.back().second["elapsedMs"], 3000);
    EXPECT_EQ(main.back().second["draftReady"], draft_ready);
  }
}

TEST(TrayMenu, SetupFailsWhenTheIconCannotBeMade) {
  // The fake makes creating the icon fail, and the failure has to travel through the set-up and
  // come out as the result of start.
  TestApp t(nullptr, /*fail_tray=*/true);
  EXPECT_FALSE(t.started);
}

TEST(MainWindow, CloseOnlyHides) {
  TestApp t;
  ASSERT_TRUE(t.started);
  auto main = t.app->headless_window("main");
  // False means that the close request was refused. The window is hidden but not destroyed, and
  // the application goes on running with no exit code set.
  EXPECT_FALSE(main->user_close());
  EXPECT_FALSE(main->closed());
  EXPECT_FALSE(main->is_visible());
  EXPECT_EQ(t.app->exit_code(), std::nullopt);
}

// ---- Controls window ---------------------------------------------------------------------

namespace {
struct Controls : ::testing::Test {
  TestApp t;
  void SetUp() override {
    ASSERT_TRUE(t.started);
    // The screens and the mouse are replaced after start but before any window is shown, so
    // placement works from known numbers. The mouse at (700, 400) is on the laptop screen, which
    // gives the frame (1274, 47) used in these tests.
    t.app->fake_monitors = {kLaptop, kRightMonitor};
    t.app->fake_cursor = shell::Point{700, 400};
  }
  // This dereferences the recorder window, so it may be called only after show has created it.
  shell::Rect frame() { return *t.app->headless_window("recorder")->outer_frame(); }
  // A level of 0 still counts as present, unlike an empty one. With the microphone alone the
  // expanded window is 179 high; with the system level as well it is 227.
  void recording(bool both_levels) {
    std::lock_guard lk(t.capture->snapshot_handle->mutex);
    auto& s = t.capture->snapshot_handle->value;
    s.recording = true;
    s.microphone = 0.f;
    if (both_levels) s.system = 0.f;
  }
};

// Exact comparison of doubles is fine here, because the expected coordinates are whole numbers and
// the sums that lead to them are exact.
void expect_frame(const shell::Rect& r, double x, double y, double w, double h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}
}  // namespace

TEST_F(Controls, ShowCreatesPlacesAndShowsTheWindowOnce) {
  ASSERT_TRUE(window::show(*t.app));
  t.app->pump();
  auto rec = t.app->headless_window("recorder");
  ASSERT_TRUE(rec);
  const auto& c = rec->config();
  EXPECT_EQ(c.url, "index.html?recorder");
  EXPECT_EQ(c.title, "Quorvi recording controls");
  EXPECT_FALSE(c.decorations);
  EXPECT_TRUE(c.transparent);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.visible_on_all_workspaces);
  // The configuration keeps the values used at creation. The window is created hidden and becomes
  // visible later, so it need not appear before it has its place.
  EXPECT_FALSE(c.visible);
  EXPECT_FALSE(c.focused);
  // Together with the check of focused() below, this keeps the controls from taking the keyboard
  // away from whatever the user is working in.
  EXPECT_FALSE(c.focusable);
  EXPECT_TRUE(rec->is_visible());
  EXPECT_FALSE(rec->focused());
  expect_frame(frame(), 1274, 47, 144, 50);
  EXPECT_FALSE(t.app->headless_window("main")->is_visible());
  auto layout = t.events("main", "capture-expanded");
  // Main receives the layout too, and a single show sends it once.
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].second, window::to_json(window::OverlayLayout{false, false, false}));

  ASSERT_TRUE(rec->hide());
  ASSERT_TRUE(window::show(*t.app));
  // The pointers are compared, so a second window with the same settings would not pass.
  EXPECT_EQ(t.app->headless_window("recorder"), rec) << "the same window serves the next recording";
}

TEST_F(Controls, OverlayGrowsAndShrinksOnlyWhileRecording) {
  ASSERT_TRUE(window::show(*t.app));
  t.app->pump();
  const auto before = t.events("recorder", "capture-expanded").size();
  // Without a recording the command still succeeds with null, but neither the frame nor the number
  // of layout events may change.
  EXPECT_EQ(t.invoke("recorder", "capture_overlay", {{"expanded", true}})["value"], nullptr);
  t.app->pump();
  expect_frame(frame(), 1274, 47, 144, 50);
  EXPECT_EQ(t.events("recorder", "capture-expanded").size(), before) << "nothing is emitted without a recording";

  recording(/*both_levels=*/true);
  Json r = t.invoke("recorder", "capture_overlay", {{"expanded", true}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  t.app->pump();
  // Two levels give the height 227. The right edge stays at 1274 + 144 = 1418, so x becomes 1418 -
  // 336 = 1082, while the bottom edge stays at 47.
  expect_frame(frame(), 1082, 47, 336, 227);
  EXPECT_EQ(t.events("recorder", "capture-expanded").back().second,
            window::to_json(window::OverlayLayout{true, false, false}));

  // The main window may collapse the controls as well. They return to x = 1274, so growing to the
  // left must not have changed the remembered anchor.
  ASSERT_TRUE(t.invoke("main", "capture_overlay", {{"expanded", false}})["ok"].get<bool>());
  expect_frame(frame(), 1274, 47, 144, 50);
}

TEST_F(Controls, OverlayWithoutAControlsWindowDoesNothing) {
  // A recording is set as running, so the missing window is the one reason left for the command to
  // do nothing.
  recording(false);
  EXPECT_EQ(t.invoke("main", "capture_overlay", {{"expanded", true}})["value"], nullptr);
  t.app->pump();
  EXPECT_FALSE(t.app->headless_window("recorder"));
  EXPECT_TRUE(t.events("main", "capture-expanded").empty());
}

TEST_F(Controls, MovesComeFromTheGripAndThePlacementFollowsThem) {
  ASSERT_TRUE(window::show(*t.app));
  t.app->pump();
  EXPECT_EQ(t.invoke("main", "capture_move_overlay", {{"dx", 1}, {"dy", 1}})["error"],
            "Move the recorder from its grip.");
  // The same refusal is checked on the function itself, which receives the caller's label as an
  // argument.
  EXPECT_EQ(window::capture_move_overlay(*t.app, "main", 1, 1).error(), "Move the recorder from its grip.");
  // These calls bypass the command layer because JSON cannot carry NaN or infinity. Each axis is
  // tested by itself, so a check on dx alone would not be enough.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(window::capture_move_overlay(*t.app, "recorder", bad, 0).error(),
              "Couldn’t move the recording controls.");
    EXPECT_EQ(window::capture_move_overlay(*t.app, "recorder", 0, bad).error(),
              "Couldn’t move the recording controls.");
  }
  // After the refused moves the window has to be exactly where it was placed.
  t.app->pump();
  expect_frame(frame(), 1274, 47, 144, 50);

  // The page's y grows downward: dragging down by 10 lowers the window by 10.
  EXPECT_EQ(t.invoke("recorder", "capture_move_overlay", {{"dx", -1000}, {"dy", -500}})["value"], nullptr);
  t.app->pump();
  // x = 1274 - 1000 = 274. The page's dy of -500 points up, and the window's y grows upward, so
  // the sign flips: 47 + 500 = 547.
  expect_frame(frame(), 274, 547, 144, 50);

  // Expanding now starts from where the user left it, with room to the left and above.
  recording(false);
  // The right edge is now 274 + 144 = 418, so the window grows left to 418 - 336 = 82. Growing up
  // ends at 547 + 179 = 726, below the top of the screen at 900, so the bottom edge can stay at
  // 547.
  ASSERT_TRUE(t.invoke("recorder", "capture_overlay", {{"expanded", true}})["ok"].get<bool>());
  expect_frame(frame(), 82, 547, 336, 179);
}

// ---- Quit guard --------------------------------------------------------------------------

TEST(QuitGuard, RefusesWhileRecordingOrWhileTheDraftIsWorkedOn) {
  // The application's real event handler is passed in, since the other tests run without one and
  // would not exercise the guard.
  TestApp t(&app::on_run_event);
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(window::show(*t.app));
  {
    FakeRecorder rec(*t.capture);
    t.app->tray()->click("tray-quit");
    t.app->pump();
    EXPECT_EQ(t.app->exit_code(), std::nullopt);
    EXPECT_FALSE(t.app->simulate_exit_request(0));
    // The tray item and the direct exit request are two separate attempts, and each one shows its
    // own message.
    ASSERT_EQ(t.app->messages().size(), 2u);
    EXPECT_EQ(t.app->messages()[0].title, "Quit Quorvi");
    EXPECT_EQ(t.app->messages()[0].text,
              "Stop the recording before quitting. You can stop from the recording bar or the Quorvi menu.");
    EXPECT_TRUE(t.app->headless_window("recorder")) << "both windows stay as they are";
    EXPECT_TRUE(t.app->headless_window("main"));
    EXPECT_TRUE(rec.drain().empty()) << "quitting never stops the recording";
    // The sender outlives the fake recorder unless it is cleared. It is removed here so that the
    // next block is refused because of the taken lock and not because of a recording.
    std::lock_guard lk(t.capture->recorder->mutex);
    t.capture->recorder->sender.reset();
  }
  {
    // No recording is running now, but the operation lock is held, which has to lead to the other
    // message.
    auto held = t.capture->operation_lock.lock();
    EXPECT_FALSE(t.app->simulate_exit_request(std::nullopt));
    EXPECT_EQ(t.app->messages().back().text,
              "Wait for Quorvi to finish working with your recording, then quit again.");
  }
  EXPECT_TRUE(t.capture->operation_lock.try_lock().has_value()) << "the guard never keeps the lock";
  t.app->tray()->click("tray-quit");
  t.app->pump();
  // With neither obstacle left, the same tray item ends the application with code 0. The message
  // count stays at 3, two from the recording and one from the lock, so a permitted quit shows
  // nothing.
  EXPECT_EQ(t.app->exit_code(), 0);
  EXPECT_EQ(t.app->messages().size(), 3u);
}

TEST(QuitGuard, WithoutAStatusNotifierHostTheRefusalNamesOnlyTheRecordingBar) {
  TestApp t(&app::on_run_event);
  ASSERT_TRUE(t.started);
  // When the icon is not shown, the user cannot reach its menu, so the text must not send them
  // there.
  t.app->tray()->set_shown(false);
  FakeRecorder rec(*t.capture);
  EXPECT_FALSE(t.app->simulate_exit_request(std::nullopt));
  ASSERT_EQ(t.app->messages().size(), 1u);
  EXPECT_EQ(t.app->messages()[0].text, "Stop the recording before quitting. You can stop from the recording bar.");
  std::lock_guard lk(t.capture->recorder->mutex);
  t.capture->recorder->sender.reset();
}

TEST(QuitGuard, RestartPassesEvenWhileRecording) {
  TestApp t(&app::on_run_event);
  ASSERT_TRUE(t.started);
  FakeRecorder rec(*t.capture);
  // The restart code passes even though a sender is stored, and no message appears. Code that
  // restarts the application therefore has to check for a recording itself, as lock_for_update
  // does.
  EXPECT_TRUE(t.app->simulate_exit_request(shell::kRestartCode));
  EXPECT_TRUE(t.app->messages().empty());
}
