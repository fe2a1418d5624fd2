#pragma once
// The WebKitGTK backend's pieces, one concern to a file: windows and their keys
// (gtk_window.cpp), the status-bar icon (gtk_tray.cpp), answers to scheme requests
// (gtk_scheme.cpp), the command channel (gtk_channel.cpp) and the navigation policy
// (gtk_navigation.cpp), downloads (gtk_download.cpp); gtk_app.cpp holds the application that ties them together.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/core.h"
#include "platform/shell/navigation.h"

namespace quorvi::shell::gtk_backend {

// A window the user cannot resize. GTK would size a non-resizable window to its content's
// natural size, and a web view's is the size its page was last laid out at, so such a window
// could grow but never shrink again. It stays resizable for GTK, held to one size by hints.
void fix_size(GtkWindow* window, GtkWidget* view, Size size);
// The bottom edge of the lowest monitor: X11's top-left origin turned into points.
double screen_height();
Rect to_points(const GdkRectangle& r, double height);

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(AppBase* app, const NavigationPolicy* navigation, WindowConfig config, GtkWidget* window,
                WebKitWebView* view, std::string secret)
      : app_(app), navigation_(navigation), config_(std::move(config)), window_(window), view_(view),
        secret_(std::move(secret)) {}

  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  bool is_visible() const override;
  Status set_size(Size size) override;
  Status set_position(Point origin) override;
  Result<Rect> outer_frame() const override;
  Status set_always_on_top(bool on) override;
  void on_close_requested(std::function<bool()> handler) override { close_handler_ = std::move(handler); }
  void close() override {
    if (alive()) gtk_widget_destroy(window_);
  }

  bool alive() const { return window_ != nullptr; }
  void destroyed() {
    window_ = nullptr;
    view_ = nullptr;
  }
  bool allow_close() { return !close_handler_ || close_handler_(); }
  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  const std::string& secret() const { return secret_; }
  AppBase* app() const { return app_; }
  const NavigationPolicy& navigation() const { return *navigation_; }
  const WindowConfig& config() const { return config_; }

 private:
  AppBase* app_;
  const NavigationPolicy* navigation_;
  WindowConfig config_;
  GtkWidget* window_;
  WebKitWebView* view_;
  std::string secret_;
  std::function<bool()> close_handler_;
  std::optional<Point> last_origin_;
  std::optional<Size> last_size_;
  std::optional<Size> pending_size_;
};


// The window's own signals: close (hide instead when its hook says so), destroy, permission
// requests (all denied), Ctrl+Q and the zoom keys.
void connect_window(GtkWidget* window, WebKitWebView* view, GtkWindowImpl* impl);

// The status-bar icon's menu, rebuilt whenever its items change.
std::shared_ptr<Tray> make_tray(AppIndicator* indicator, std::function<void(const std::string&)> on_item);


// Scheme requests: the request as the shell sees it (with the label of the web view that
// made it) and a responder that answers it once, on the main thread.
SchemeRequest scheme_request_of(WebKitURISchemeRequest* request);
std::shared_ptr<SchemeResponder> webkit_responder(runtime::MainExecutor& exec, WebKitURISchemeRequest* request);

// The command channel: a content manager with the bridge's two halves and the handler in
// the bridge's isolated world; messages go to the window's app with its label and secret.
Result<WebKitUserContentManager*> make_channel(const BridgeScripts& scripts);
void connect_channel(WebKitUserContentManager* ucm, GtkWindowImpl* impl);
// Events and fetch data to the page, through the bridge's world.
void deliver_to_view(WebKitWebView* view, const std::string& channel, const Json& payload);
// Events reach a page through the program's web-process extension once it says it is there
// (a script call otherwise). The directory holding it: beside the executable in the build
// tree, the application directory's lib folder when installed; empty when there is none.
std::string web_extensions_directory();
// The folder that holds `file`: `beside` the executable (build tree), else `installed` in the
// application directory (<app>/bin/quorvi); empty when neither does.
std::string resource_directory(const char* beside, const char* installed, const char* file);
void connect_event_extension(WebKitWebView* view);

// The navigation policy of a window's web view, and its new-window requests.
void connect_navigation(WebKitWebView* view, GtkWindowImpl* impl);

// Downloads of the web context: the main window's announced ones through the save dialog,
// every other one cancelled.
void connect_downloads(WebKitWebContext* context);

}  // namespace quorvi::shell::gtk_backend
