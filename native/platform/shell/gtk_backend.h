#pragma once
// The WebKitGTK backend's pieces, one concern to a file: windows and their keys
// (gtk_window.cpp), the status-bar icon (gtk_tray.cpp), answers to scheme requests
// (gtk_scheme.cpp), the command channel (gtk_channel.cpp) and the navigation policy
// (gtk_navigation.cpp); gtk_app.cpp holds the application that ties them together.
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
  Status show() override {
    if (!alive()) return Err("the window is gone");
    gtk_widget_show(window_);
    // GTK maps a window that was shown before where it was then: a place asked for while it
    // was hidden is asked again now that it is mapped.
    if (last_origin_) return set_position(*last_origin_);
    return Ok();
  }
  Status hide() override {
    if (!alive()) return Err("the window is gone");
    gtk_widget_hide(window_);
    return Ok();
  }
  Status set_focus() override {
    if (!alive()) return Err("the window is gone");
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return Ok();
  }
  bool is_visible() const override { return alive() && gtk_widget_get_visible(window_); }
  Status set_size(Size size) override {
    if (!alive()) return Err("the window is gone");
    // Keep the bottom-left corner where it is while the size changes.
    auto frame = outer_frame();
    if (!config_.resizable) fix_size(GTK_WINDOW(window_), GTK_WIDGET(view_), size);
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(size.width), static_cast<int>(size.height));
    pending_size_ = size;
    if (frame) {
      Point origin{frame->x, frame->y};
      return set_position(origin);
    }
    return Ok();
  }
  Status set_position(Point origin) override {
    if (!alive()) return Err("the window is gone");
    int w = 0, h = 0;
    if (pending_size_) {
      w = static_cast<int>(pending_size_->width);
      h = static_cast<int>(pending_size_->height);
    } else {
      gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    }
    const double top = screen_height() - (origin.y + h);
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(origin.x), static_cast<int>(top));
    last_origin_ = origin;
    last_size_ = Size{static_cast<double>(w), static_cast<double>(h)};
    return Ok();
  }
  Result<Rect> outer_frame() const override {
    if (!alive()) return Err("the window is gone");
    GdkWindow* gw = gtk_widget_get_window(window_);
    // Before the window manager answers, report what was last asked for.
    if (last_origin_ && last_size_)
      return Rect{last_origin_->x, last_origin_->y, last_size_->width, last_size_->height};
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    if (!gw) return Rect{0, 0, static_cast<double>(w), static_cast<double>(h)};
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return to_points(r, screen_height());
  }
  Status set_always_on_top(bool on) override {
    if (!alive()) return Err("the window is gone");
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    return Ok();
  }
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

// The navigation policy of a window's web view, and its new-window requests.
void connect_navigation(WebKitWebView* view, GtkWindowImpl* impl);

}  // namespace quorvi::shell::gtk_backend
