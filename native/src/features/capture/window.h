#pragma once
// The native windows and menus around a recording: the status-bar icon and menu, hiding the
// main window on close, the recording-controls window (placement, growth, moves), putting
// things back when a recording ends, and the quit guard.
//
// Coordinates are bottom-left-origin points (y grows upward), as the shell gives them.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "features/capture/mod.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture::window {

inline constexpr const char* kRecorderLabel = "recorder";
inline constexpr const char* kRecorderPage = "index.html?recorder";
inline constexpr const char* kRecorderTitle = "Quorvi recording controls";
inline constexpr double kCollapsedWidth = 144;
inline constexpr double kCollapsedHeight = 50;
inline constexpr double kExpandedWidth = 336;
inline constexpr double kExpandedHeightBoth = 227;
inline constexpr double kExpandedHeightOne = 179;
inline constexpr double kMargin = 22;

// One item of the status-bar menu. Changes are posted to the main thread, where the menu
// lives, so any thread may call them; their failures are ignored by every caller.
class MenuItem {
 public:
  MenuItem() = default;
  MenuItem(std::shared_ptr<shell::Tray> tray, runtime::MainExecutor* main, std::string id)
      : tray_(std::move(tray)), main_(main), id_(std::move(id)) {}
  Status set_text(std::string text) const;
  Status set_enabled(bool enabled) const;
  const std::string& id() const { return id_; }
  // Main thread only.
  bool shown() const { return tray_ && tray_->shown(); }

 private:
  std::shared_ptr<shell::Tray> tray_;
  runtime::MainExecutor* main_ = nullptr;
  std::string id_;
};

// Managed state: the two items that follow a recording.
struct RecordMenu {
  MenuItem record;  // "tray-record"
  MenuItem pause;   // "tray-pause"
};

// The status-bar menu at start, top to bottom.
std::vector<shell::TrayItem> tray_menu_items();

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Anchor {
  double x = 0, y = 0;
};

// Managed state: where the controls window was put last (empty until the first placement).
struct OverlayPlacement {
  struct Remembered {
    Frame frame;    // as read back after the last placement
    Anchor anchor;  // the collapsed window's origin at the last placement
  };
  std::mutex mutex;
  std::optional<Remembered> value;
};

struct OverlayLayout {
  bool expanded = false;
  bool grows_right = false;
  bool grows_down = false;
  bool operator==(const OverlayLayout&) const = default;
};
// {"expanded","growsRight","growsDown"} in that order.
std::string overlay_layout_json_text(const OverlayLayout& layout);
Json to_json(const OverlayLayout& layout);

// The pure placement: from the window's current frame, what is remembered, the mouse and the
// screens, the frame to set, the anchor to remember and the growth directions.
struct PlacementInput {
  bool expanded = false;
  double expanded_height = kExpandedHeightOne;
  Frame current;
  std::optional<OverlayPlacement::Remembered> remembered;
  std::optional<shell::Point> mouse;
  std::vector<shell::Monitor> screens;
};
struct PlacementResult {
  Frame frame;
  Anchor anchor;
  OverlayLayout layout;
};
Result<PlacementResult> place_overlay(const PlacementInput& input);

// Builds the menu and the icon, manages `RecordMenu` and `OverlayPlacement`, hooks the main
// window's close button. Called once by the setup step on the main thread (the functions below
// that hop to the main thread learn it here); an error aborts start-up.
Status setup(shell::App& app);

// The menu's actions, by item id (other ids are ignored). Runs on the main thread.
void on_tray_menu_event(shell::App& app, const std::string& id);

// The main window's close request: hides it instead (failure ignored) and answers false, so the
// window is kept; the reopen of the run-event handler brings it back.
bool on_main_window_event(shell::Window& main);

// Opens the controls window for a new recording (creates it once, places it collapsed, shows
// it, hides the main window).
Status show(shell::App& app);

// Places and sizes the controls window. Main thread only.
Result<OverlayLayout> resize(shell::App& app, bool expanded, double expanded_height);

// Posts a move by the page's pointer delta (y grows downward there); answers at once.
Status move_overlay(shell::App& app, double dx, double dy);

// The end of every recording: resets the menu, hides the controls, brings the main window
// forward when a draft was saved. Any thread; the work runs on the main thread.
void finish(shell::App& app);

// True when the exit may go on; otherwise shows why (without waiting) and answers false.
bool allow_exit(shell::App& app);

// Shows, un-minimises and focuses `main`; failures ignored; nothing without a main window.
void bring_main_forward(shell::App& app);

// Command bodies.
Result<Json> capture_overlay(shell::App& app, bool expanded);
Result<Json> capture_move_overlay(shell::App& app, const std::string& window, double dx, double dy);

}  // namespace quorvi::features::capture::window
