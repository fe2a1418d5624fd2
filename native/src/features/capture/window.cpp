/*
 * Runs the small recording controls window, the tray menu and the quit guard. setup comes first:
 * it records the main thread and stores the menu handles and the overlay's placement as shared
 * state that the other functions look up. Window work is run or posted on the main thread, through
 * run_on_main when an answer is needed. resize gathers the live geometry, lets place_overlay
 * compute a frame from it, applies that and remembers the result, so the next call can tell how
 * far the user has dragged the window.
 */
#include "features/capture/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace quorvi::features::capture::window {

namespace {

constexpr const char* kOpenFailed = "Couldn’t open recording controls.";
constexpr const char* kPositionFailed = "Couldn’t position recording controls.";
constexpr const char* kNoDisplay = "Couldn’t find a display for recording controls.";
constexpr const char* kMoveRefusal = "Move the recorder from its grip.";
constexpr const char* kMoveFailed = "Couldn’t move the recording controls.";
constexpr const char* kQuitTitle = "Quit Quorvi";
constexpr const char* kQuitRecording =
    "Stop the recording before quitting. You can stop from the recording bar or the Quorvi menu.";
// Without a status-notifier host there is no Quorvi menu to point at.
constexpr const char* kQuitRecordingNoMenu = "Stop the recording before quitting. You can stop from the recording bar.";
constexpr const char* kQuitBusy = "Wait for Quorvi to finish working with your recording, then quit again.";

// Which thread runs the event loop; set by `setup`, which the shell calls there.
struct MainThread {
  std::thread::id id;
};

// Answers false until setup has stored the thread, even on the main thread itself, so run_on_main
// relies on setup having run.
bool on_main_thread(shell::App& app) {
  auto m = app.state<MainThread>();
  return m && m->id == std::this_thread::get_id();
}

// Runs `fn` on the main thread and waits for its answer; inline when already there. None when
// the task was dropped without running.
template <typename T, typename Fn>
std::optional<T> run_on_main(shell::App& app, Fn fn) {
  // Posting from the main thread and then waiting would block the very loop that has to run the
  // task.
  if (on_main_thread(app)) return fn();
  auto [tx, rx] = runtime::oneshot<T>();
  app.main_executor().post([tx = std::move(tx), fn = std::move(fn)]() mutable { tx.send(fn()); });
  // Because the caller waits here, the functions passed in may capture its locals and `app` by
  // reference.
  return rx.wait();
}

// Allows hi below lo, as when a window is wider than its display; lo then wins. With v = 50, lo =
// 0 and hi = -20 the answer is 0.
double clamp_between(double v, double lo, double hi) { return std::min(std::max(v, lo), std::max(hi, lo)); }

shell::WindowConfig recorder_config() {
  shell::WindowConfig c;
  c.label = kRecorderLabel;
  c.url = kRecorderPage;
  c.title = kRecorderTitle;
  c.width = kCollapsedWidth;
  c.height = kCollapsedHeight;
  c.resizable = false;
  c.maximizable = false;
  c.decorations = false;
  c.transparent = true;
  c.background = shell::Rgba{0, 0, 0, 0};
  c.always_on_top = true;
  c.visible_on_all_workspaces = true;
  // Created hidden, so that show_on_main can place it before it is first seen.
  c.visible = false;
  c.focused = false;
  c.focusable = false;  // clicks reach the page without taking the focus from other programs
  c.create_at_start = false;
  return c;
}

Status show_on_main(shell::App& app) {
  if (!app.window(kRecorderLabel)) {
    auto created = app.create_window(recorder_config());
    if (!created) {
      std::fprintf(stderr, "Recording controls: %s\n", created.error().c_str());
      std::fflush(stderr);
      return Err(kOpenFailed);
    }
  }
  // The window always opens collapsed, and place_overlay ignores the expanded height in that case.
  auto layout = resize(app, false, kExpandedHeightOne);
  if (!layout) return Err(layout.error());
  app.emit("capture-expanded", to_json(*layout));
  auto w = app.window(kRecorderLabel);
  if (!w || !w->show()) return Err(kOpenFailed);
  // Hidden last, so a failure above leaves the main window as it was.
  if (auto main = app.window("main")) (void)main->hide();
  return Ok();
}

}  // namespace

// ---- Menu --------------------------------------------------------------------------------

Status MenuItem::set_text(std::string text) const {
  if (!tray_) return Err("no status-bar menu");
  auto tray = tray_;
  auto id = id_;
  // Without an executor the tray is called directly and its status returned. With one the change
  // is only queued, so Ok does not mean that it has been applied.
  if (!main_) return tray->set_text(id, text);
  // The task owns copies of the tray handle, id and text, so it does not depend on this MenuItem
  // still existing.
  main_->post([tray, id, text = std::move(text)] { (void)tray->set_text(id, text); });
  return Ok();
}

Status MenuItem::set_enabled(bool enabled) const {
  if (!tray_) return Err("no status-bar menu");
  auto tray = tray_;
  auto id = id_;
  // Same split as in set_text: a direct call reports its result, a posted one does not.
  if (!main_) return tray->set_enabled(id, enabled);
  main_->post([tray, id, enabled] { (void)tray->set_enabled(id, enabled); });
  return Ok();
}

// The ids must match those in on_tray_menu_event and setup. Pause starts disabled, the state
// finish returns it to; rows with an empty id match no action.
std::vector<shell::TrayItem> tray_menu_items() {
  return {
      {"tray-record", "Record…", true, ""},
      {"tray-pause", "Pause Recording", false, ""},
      {"", "", true, ""},
      {"tray-open", "Open Quorvi", true, ""},
      {"tray-notes", "Open Notes", true, ""},
      {"tray-account", "Account…", true, ""},
      {"", "", true, ""},
      {"tray-quit", "Quit Quorvi", true, "CmdOrCtrl+Q"},
  };
}

void bring_main_forward(shell::App& app) {
  auto main = app.window("main");
  if (!main) return;
  // Showing and presenting also un-minimises on this desktop.
  (void)main->show();
  (void)main->set_focus();
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  auto capture = capture_of(app);
  if (id == "tray-record") {
    // One item serves both purposes: it stops a running recording and otherwise opens the capture
    // page in the main window.
    if (capture && capture->recording_runs()) {
      (void)send(*capture, Command::Stop);
    } else {
      bring_main_forward(app);
      app.emit("capture-open", nullptr);
    }
  } else if (id == "tray-pause") {
    if (capture) (void)send(*capture, Command::TogglePause);
  } else if (id == "tray-open") {
    bring_main_forward(app);
  } else if (id == "tray-notes") {
    bring_main_forward(app);
    app.emit("workspace-open", "/notes");
  } else if (id == "tray-account") {
    bring_main_forward(app);
    app.emit("workspace-open", "/account");
  } else if (id == "tray-quit") {
    app.request_exit(0);
  }
}

// ---- Layout ------------------------------------------------------------------------------

std::string overlay_layout_json_text(const OverlayLayout& l) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  // For an expanded window that grows left and down the text is
  // {"expanded":true,"growsRight":false,"growsDown":true}. to_json parses this same text, so the
  // key names are kept in one place.
  return std::string("{\"expanded\":") + b(l.expanded) + ",\"growsRight\":" + b(l.grows_right) +
         ",\"growsDown\":" + b(l.grows_down) + "}";
}

Json to_json(const OverlayLayout& l) { return Json::parse(overlay_layout_json_text(l)); }

// Works on its input alone, with y growing upward. The anchor is the lower left corner of the
// collapsed window, and the expanded frame is built around it.
Result<PlacementResult> place_overlay(const PlacementInput& in) {
  const double W = in.expanded ? kExpandedWidth : kCollapsedWidth;
  const double H = in.expanded ? in.expanded_height : kCollapsedHeight;
  const double eW = W - kCollapsedWidth;
  const double eH = H - kCollapsedHeight;

  // A window the user dragged keeps its place: the anchor follows the window's own move.
  std::optional<Anchor> remembered;
  // With a remembered anchor of (100, 40), a remembered frame at (60, 40) and the window now at
  // (70, 45), the anchor becomes (110, 45).
  if (in.remembered) {
    remembered = Anchor{in.remembered->anchor.x + (in.current.x - in.remembered->frame.x),
                        in.remembered->anchor.y + (in.current.y - in.remembered->frame.y)};
  }
  std::optional<shell::Point> probe;
  if (remembered) {
    // The middle of the collapsed window decides which display it belongs to. Before the first
    // placement the mouse decides, and the first display serves when no frame contains the point.
    probe = shell::Point{remembered->x + kCollapsedWidth / 2, remembered->y + kCollapsedHeight / 2};
  } else {
    probe = in.mouse;
  }

  if (in.screens.empty()) return Err(kNoDisplay);
  const shell::Monitor* screen = &in.screens.front();
  if (probe) {
    for (const auto& s : in.screens)
      if (s.frame.contains(*probe)) {
        screen = &s;
        break;
      }
  }
  const shell::Rect& V = screen->visible_frame;
  const double right = V.x + V.width;
  const double top = V.y + V.height;

  // The first placement is the lower right corner of the visible area, kMargin in from both edges.
  Anchor start = remembered ? *remembered : Anchor{right - kCollapsedWidth - kMargin, V.y + kMargin};
  // Keeps the collapsed window inside the visible area, for instance when the remembered display
  // has gone.
  Anchor A{clamp_between(start.x, V.x, right - kCollapsedWidth), clamp_between(start.y, V.y, top - kCollapsedHeight)};

  const double room_left = A.x - V.x;
  const double room_right = right - A.x - kCollapsedWidth;
  const double room_up = top - A.y - kCollapsedHeight;
  const double room_down = A.y - V.y;
  // Left and up are the defaults. The direction flips only when that side is too small and the
  // other has more room: needing 200 with 50 on the left and 900 on the right, it grows right. A
  // collapsed window needs no extra room, so neither flag is set.
  const bool grows_right = room_left < eW && room_right > room_left;
  const bool grows_down = room_up < eH && room_down > room_up;

  // Growing left moves the origin by the extra width so the anchored part stays put: an anchor at
  // 500 with 200 extra starts at 300.
  double x = grows_right ? A.x : A.x - eW;
  double y = grows_down ? A.y - eH : A.y;
  // When neither side has enough room the frame slides over the anchor. The anchor itself is
  // returned unshifted, so collapsing goes back to where the window was.
  x = clamp_between(x, V.x, right - W);
  y = clamp_between(y, V.y, top - H);

  PlacementResult out;
  out.frame = Frame{x, y, W, H};
  out.anchor = A;
  out.layout = OverlayLayout{in.expanded, grows_right, grows_down};
  return out;
}

Result<OverlayLayout> resize(shell::App& app, bool expanded, double expanded_height) {
  auto placement = app.state<OverlayPlacement>();
  auto w = app.window(kRecorderLabel);
  if (!w || !placement) return Err(kPositionFailed);
  auto current = w->outer_frame();
  if (!current) return Err(kPositionFailed);

  // Covers reading the old placement, computing the new one and storing it, so two resizes cannot
  // mix their frames.
  std::lock_guard lk(placement->mutex);
  PlacementInput in;
  in.expanded = expanded;
  in.expanded_height = expanded_height;
  in.current = Frame{current->x, current->y, current->width, current->height};
  in.remembered = placement->value;
  in.mouse = app.cursor_position();
  in.screens = app.monitors();
  auto placed = place_overlay(in);
  if (!placed) return Err(placed.error());

  const Frame& f = placed->frame;
  (void)w->set_size(shell::Size{f.width, f.height});
  (void)w->set_position(shell::Point{f.x, f.y});
  // Stores where the window really ended up, since the desktop may not honour the request exactly.
  // Otherwise that difference would count as a drag next time.
  Frame back = f;
  if (auto read = w->outer_frame()) back = Frame{read->x, read->y, read->width, read->height};
  placement->value = OverlayPlacement::Remembered{back, placed->anchor};
  return placed->layout;
}

// ---- Controls window ---------------------------------------------------------------------

Status show(shell::App& app) {
  // An empty answer means the task was dropped before it ran; a failure inside it keeps its own
  // sentence.
  auto answer = run_on_main<Status>(app, [&app] { return show_on_main(app); });
  if (!answer) return Err(kOpenFailed);
  return *answer;
}

Status move_overlay(shell::App& app, double dx, double dy) {
  // NaN or infinity would otherwise end up in the window's position.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return Err(kMoveFailed);
  // The page's y grows downward; ours grows upward.
  app.main_executor().post([&app, dx, dy] {
    // Looked up when the task runs, as the window may have gone since it was posted. The stored
    // placement is left alone: the next resize sees the move as a change of frame.
    auto w = app.window(kRecorderLabel);
    if (!w) return;
    auto f = w->outer_frame();
    if (!f) return;
    (void)w->set_position(shell::Point{f->x + dx, f->y - dy});
  });
  return Ok();
}

Result<Json> capture_move_overlay(shell::App& app, const std::string& window, double dx, double dy) {
  if (window != kRecorderLabel) return Err(kMoveRefusal);
  if (auto st = move_overlay(app, dx, dy); !st) return Err(st.error());
  return Json(nullptr);
}

Result<Json> capture_overlay(shell::App& app, bool expanded) {
  auto capture = capture_of(app);
  // Having no capture state or no recording is not an error; there is simply nothing to resize.
  if (!capture) return Json(nullptr);
  const Snapshot snap = capture->snapshot();
  if (!snap.recording) return Json(nullptr);
  const double height = (snap.microphone && snap.system) ? kExpandedHeightBoth : kExpandedHeightOne;

  // Window lookups and placement belong to the main thread. None: no controls window.
  using Answer = std::optional<Result<OverlayLayout>>;
  // The answer has three layers: empty when the task was dropped, an inner none when there is no
  // controls window, and otherwise the result of resize.
  auto answer = run_on_main<Answer>(app, [&app, expanded, height]() -> Answer {
    if (!app.window(kRecorderLabel)) return std::nullopt;
    return resize(app, expanded, height);
  });
  if (!answer) return Err(kPositionFailed);
  if (!*answer) return Json(nullptr);
  if (!**answer) return Err((**answer).error());
  app.emit("capture-expanded", to_json(***answer));
  return Json(nullptr);
}

void finish(shell::App& app) {
  if (auto menu = app.state<RecordMenu>()) {
    (void)menu->record.set_text("Record…");
    (void)menu->pause.set_enabled(false);
    (void)menu->pause.set_text("Pause Recording");
  }
  auto capture = capture_of(app);
  // Read before posting, so the task acts on the state at the moment the recording finished.
  const bool draft_ready = capture && capture->snapshot().draft_ready;
  app.main_executor().post([&app, draft_ready] {
    if (auto w = app.window(kRecorderLabel)) (void)w->hide();
    if (draft_ready) bring_main_forward(app);
  });
}

// ---- Quit guard --------------------------------------------------------------------------

bool allow_exit(shell::App& app) {
  auto capture = capture_of(app);
  if (!capture) return true;
  const char* refusal = nullptr;
  // Checked before the lock, so a running recording gets the sentence that says how to stop it.
  if (capture->recording_runs()) {
    auto menu = app.state<RecordMenu>();
    refusal = menu && menu->record.shown() ? kQuitRecording : kQuitRecordingNoMenu;
  } else if (auto guard = capture->operation_lock.try_lock()) {
    // The lock is only probed; keeping it would block the next operation.
    guard->release();
  } else {
    refusal = kQuitBusy;
  }
  if (!refusal) return true;
  app.message(kQuitTitle, refusal, shell::MessageKind::Info);
  return false;
}

bool on_main_window_event(shell::Window& main) {
  (void)main.hide();
  // The window has only been hidden, so bring_main_forward can show it again later.
  return false;
}

// ---- Setup -------------------------------------------------------------------------------

Status setup(shell::App& app) {
  // Stored before anything else, because on_main_thread compares against it.
  if (!app.manage(std::make_shared<MainThread>(MainThread{std::this_thread::get_id()})))
    return Err("the recording window state was set up twice");
  // The callback keeps a reference to `app`, which must therefore outlive the tray.
  auto tray = app.create_tray("quorvi-capture", tray_menu_items(),
                              [&app](const std::string& id) { on_tray_menu_event(app, id); });
  if (!tray) return Err(tray.error());
  auto menu = std::make_shared<RecordMenu>();
  menu->record = MenuItem(*tray, &app.main_executor(), "tray-record");
  menu->pause = MenuItem(*tray, &app.main_executor(), "tray-pause");
  if (!app.manage(menu) || !app.manage(std::make_shared<OverlayPlacement>()))
    return Err("the recording window state was set up twice");
  if (auto main = app.window("main")) {
    // The handler belongs to the window itself; a shared pointer in it could keep the window alive
    // for good.
    std::weak_ptr<shell::Window> weak = main;
    main->on_close_requested([weak] {
      auto w = weak.lock();
      return w ? on_main_window_event(*w) : true;
    });
  }
  return Ok();
}

}  // namespace quorvi::features::capture::window
