#pragma once
// Our web-view shell: one App with windows by label, the page's command channel, events,
// URL schemes, run events, dialogs, the opener, deep links and the status-bar icon.
// Features speak only to this interface; `gtk` (WebKitGTK) and `headless` implement it.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/context.h"

namespace quorvi::shell {

using Json = nlohmann::ordered_json;

// The restart exit code: an exit request with it is never refused.
inline constexpr int kRestartCode = 2147483647;

// Geometry in bottom-left-origin points, the features' coordinate system; backends convert
// at the edge (X11 is top-left origin).
struct Point {
  double x = 0;
  double y = 0;
};
struct Size {
  double width = 0;
  double height = 0;
};
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};
struct Monitor {
  Rect frame;         // the whole screen
  Rect visible_frame; // the work area (without panels)
  double scale = 1;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual bool is_visible() const = 0;
  virtual Status set_size(Size size) = 0;
  // Bottom-left corner of the outer frame, in points.
  virtual Status set_position(Point origin) = 0;
  virtual Result<Rect> outer_frame() const = 0;
  virtual Status set_always_on_top(bool on) = 0;
  // Hooks the user's close request; returning false keeps the window (hide it instead).
  virtual void on_close_requested(std::function<bool()> handler) = 0;
  // Destroys the window and its web view.
  virtual void close() = 0;
};

// A request to one of the program's URL schemes.
struct SchemeRequest {
  std::string method = "GET";
  std::string url;  // the full URL as the web view gave it
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string window_label;  // label of the web view that made the request

  std::optional<std::string> header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Asynchronous scheme answers may be given from any thread, exactly once.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

class App;
using SyncSchemeHandler = std::function<SchemeResponse(App&, const SchemeRequest&)>;
using AsyncSchemeHandler = std::function<void(App&, SchemeRequest, std::shared_ptr<SchemeResponder>)>;

// Answers one command call, exactly once, from any thread.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void ok(Json value) = 0;
  virtual void err(std::string sentence) = 0;
};

class App;

struct CommandCall {
  std::string name;
  Json args;                 // the argument object (an object; {} when none)
  std::string window_label;  // taken from the web view, never from the message
  std::shared_ptr<CommandReply> reply;
};

// Returns whether the call was taken; an untaken call is rejected as unknown by the shell.
using CommandHandler = std::function<bool(App&, CommandCall)>;

enum class RunEventKind { Ready, ExitRequested, Reopen, Exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> code;  // exit requests and exit
  // Set by the handler of an exit request to keep the process running.
  bool* prevent_exit = nullptr;
  void prevent() const {
    if (prevent_exit) *prevent_exit = true;
  }
};

using RunEventHandler = std::function<void(App&, const RunEvent&)>;

enum class MessageKind { Info, Warning, Error };

struct SaveDialogOptions {
  std::string title;
  std::string default_name;
  std::optional<std::string> default_directory;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

// Status-bar icon and its menu.
struct TrayItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  std::string accelerator;
  bool separator() const { return id.empty(); }
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual Status set_items(std::vector<TrayItem> items) = 0;
  virtual Status set_enabled(const std::string& id, bool enabled) = 0;
  virtual Status set_text(const std::string& id, const std::string& text) = 0;
  virtual std::vector<TrayItem> items() const = 0;
  // Whether a status-notifier host shows the icon; without one its menu cannot be reached.
  virtual bool shown() const { return true; }
};

class App {
 public:
  virtual ~App() = default;

  virtual const Context& context() const = 0;
  virtual runtime::MainExecutor& main_executor() = 0;

  // Windows by label; null when none.
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;

  // Events to the page: delivered on the main thread, in emission order; callable from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
  // Native listeners of the shell's own events (e.g. "deep-link://new-url"), payload as JSON text.
  virtual void listen_native(const std::string& event, std::function<void(const std::string&)> handler) = 0;

  // Exit: goes through the run-event handler first (which may prevent it), unless `restart`.
  virtual void request_exit(int code) = 0;
  // Re-executes the given program (the installed binary) and ends this process.
  virtual void restart(const std::string& program_path) = 0;

  // Dialogs. `message` never waits. `save_file` runs on the main thread and calls back there.
  virtual void message(const std::string& title, const std::string& text, MessageKind kind) = 0;
  virtual void save_file(const SaveDialogOptions& options,
                         std::function<void(std::optional<std::string>)> done) = 0;

  // Opens a URL in the default browser (https, http, mailto, and the system's own schemes).
  virtual Status open_url(const std::string& url) = 0;

  virtual Result<std::shared_ptr<Tray>> create_tray(const std::string& id, std::vector<TrayItem> items,
                                                    std::function<void(const std::string&)> on_item) = 0;

  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Point> cursor_position() const = 0;

  // The base URL under which media schemes are reachable by the main window's <audio>.
  virtual std::string media_base() const = 0;

  // Runs the event loop until an exit is accepted; returns that exit's code. The handler sees
  // every run event first and may prevent an exit request.
  virtual int run(RunEventHandler on_event) = 0;

  // State objects, one per type, registered by the builder.
  // Registers a state object after start (the setup step does); false when one of that type exists.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    auto key = std::type_index(typeid(T));
    if (states_.count(key)) return false;
    states_[key] = std::move(value);
    return true;
  }

  template <typename T>
  std::shared_ptr<T> state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 protected:
  std::map<std::type_index, std::any> states_;
  friend class Builder;
};

struct SchemeRegistration {
  std::string name;
  SyncSchemeHandler sync;
  AsyncSchemeHandler async;
  bool media = false;  // also served over the loopback media server for <audio>
};

// The process's arguments (the gtk backend forwards deep links given on the command line).
void set_process_args(int argc, char** argv);
int process_argc();
char** process_argv();


// Assembles the application; `build` creates it on the chosen backend.
class Builder {
 public:
  Builder& facility(std::string name) {
    facilities_.push_back(std::move(name));
    return *this;
  }
  Builder& register_uri_scheme(std::string name, SyncSchemeHandler handler) {
    schemes_.push_back({std::move(name), std::move(handler), nullptr, false});
    return *this;
  }
  Builder& register_async_uri_scheme(std::string name, AsyncSchemeHandler handler, bool media = false) {
    schemes_.push_back({std::move(name), nullptr, std::move(handler), media});
    return *this;
  }
  // A second object of one type is a fatal start-up error, reported by `build`.
  template <typename T>
  Builder& manage(std::shared_ptr<T> state) {
    auto key = std::type_index(typeid(T));
    if (states_.count(key)) duplicate_state_ = true;
    states_[key] = std::move(state);
    return *this;
  }
  Builder& setup(std::function<Status(App&)> fn) {
    setup_ = std::move(fn);
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    invoke_ = std::move(handler);
    return *this;
  }

  // The headless backend; the gtk one is `build_gtk_app` (platform/shell/gtk.h).
  Result<std::unique_ptr<App>> build_headless(Context context) const;
  bool has_duplicate_state() const { return duplicate_state_; }

  const std::vector<std::string>& facilities() const { return facilities_; }
  const std::vector<SchemeRegistration>& schemes() const { return schemes_; }
  const std::map<std::type_index, std::any>& states() const { return states_; }
  const std::function<Status(App&)>& setup_step() const { return setup_; }
  const CommandHandler& command_handler() const { return invoke_; }

 private:
  std::vector<std::string> facilities_;
  std::vector<SchemeRegistration> schemes_;
  std::map<std::type_index, std::any> states_;
  std::function<Status(App&)> setup_;
  CommandHandler invoke_;
  bool duplicate_state_ = false;
};

}  // namespace quorvi::shell
