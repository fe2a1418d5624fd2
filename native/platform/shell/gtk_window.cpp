// Windows of the WebKitGTK backend: geometry in points, and the window's own signals.
#include <algorithm>

#include "platform/shell/gtk_backend.h"

namespace quorvi::shell::gtk_backend {

// Pins the window to one size by making the smallest and largest allowed size equal. Fractions are
// cut off, so a width of 400.7 becomes 400.
void fix_size(GtkWindow* window, GtkWidget* view, Size size) {
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  gtk_widget_set_size_request(view, w, h);
  GdkGeometry geom{};
  geom.min_width = geom.max_width = w;
  geom.min_height = geom.max_height = h;
  const auto hints = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
  gtk_window_set_geometry_hints(window, nullptr, &geom, hints);
}

// The lowest edge of all monitors, used as the zero line when y is flipped. Monitors at y 0 with
// height 1080 and at y 200 with height 1440 give 1640; with no monitor it is 0.
double screen_height() {
  GdkDisplay* display = gdk_display_get_default();
  int n = gdk_display_get_n_monitors(display);
  int bottom = 0;
  for (int i = 0; i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    bottom = std::max(bottom, r.y + r.height);
  }
  return bottom;
}

// GDK counts y down from the top, points count up from the bottom, and the result names the
// bottom-left corner. With a height of 1080, a window at y 100 that is 300 high gets y 1080 - 400
// = 680.
Rect to_points(const GdkRectangle& r, double height) {
  return Rect{static_cast<double>(r.x), height - (r.y + r.height), static_cast<double>(r.width),
              static_cast<double>(r.height)};
}

Status GtkWindowImpl::show() {
  if (!alive()) return Err("the window is gone");
  gtk_widget_show(window_);
  // GTK maps a window that was shown before where it was then: a place asked for while it
  // was hidden is asked again now that it is mapped.
  if (last_origin_) return set_position(*last_origin_);
  return Ok();
}

Status GtkWindowImpl::hide() {
  if (!alive()) return Err("the window is gone");
  gtk_widget_hide(window_);
  return Ok();
}

Status GtkWindowImpl::set_focus() {
  if (!alive()) return Err("the window is gone");
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  // Presenting activates the window; the view needs the focus as well, so that typing reaches the
  // page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return Ok();
}

// alive() is asked first so that window_ is not touched once the window is gone.
bool GtkWindowImpl::is_visible() const { return alive() && gtk_widget_get_visible(window_); }

Status GtkWindowImpl::set_size(Size size) {
  if (!alive()) return Err("the window is gone");
  // Keep the bottom-left corner where it is while the size changes.
  auto frame = outer_frame();
  // The old hints allow only the old size, so they have to change before the resize is asked for.
  if (!config_.resizable) fix_size(GTK_WINDOW(window_), GTK_WIDGET(view_), size);
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(size.width), static_cast<int>(size.height));
  // Stored before set_position, which needs the new height to work out the top edge; GTK may still
  // report the old size at that point.
  pending_size_ = size;
  if (frame) {
    // The origin is the bottom-left corner, so a taller window grows upward: at y 680 on a 1080
    // screen, going from 300 to 400 high moves the top from 100 to 0.
    Point origin{frame->x, frame->y};
    return set_position(origin);
  }
  return Ok();
}

Status GtkWindowImpl::set_position(Point origin) {
  if (!alive()) return Err("the window is gone");
  int w = 0, h = 0;
  if (pending_size_) {
    w = static_cast<int>(pending_size_->width);
    h = static_cast<int>(pending_size_->height);
  } else {
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  }
  // The reverse of to_points: screen height 1080, y 680 and height 300 give a top of 100.
  const double top = screen_height() - (origin.y + h);
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(origin.x), static_cast<int>(top));
  // show() asks for this place again, and outer_frame() reports it together with the size.
  last_origin_ = origin;
  last_size_ = Size{static_cast<double>(w), static_cast<double>(h)};
  return Ok();
}

Result<Rect> GtkWindowImpl::outer_frame() const {
  if (!alive()) return Err("the window is gone");
  GdkWindow* gw = gtk_widget_get_window(window_);
  // Before the window manager answers, report what was last asked for.
  if (last_origin_ && last_size_)
    return Rect{last_origin_->x, last_origin_->y, last_size_->width, last_size_->height};
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  // A window not yet realized has no GdkWindow, so its size is known but its place is not.
  if (!gw) return Rect{0, 0, static_cast<double>(w), static_cast<double>(h)};
  GdkRectangle r;
  // The extents include the window manager's title bar and borders, which gtk_window_get_size
  // leaves out.
  gdk_window_get_frame_extents(gw, &r);
  return to_points(r, screen_height());
}

Status GtkWindowImpl::set_always_on_top(bool on) {
  if (!alive()) return Err("the window is gone");
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return Ok();
}

namespace {

void on_view_close(WebKitWebView*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  w->close();
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Whatever the page asks for is denied, and TRUE tells WebKit that the request has been handled.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  // TRUE stops GTK's default handler, which would destroy the window; FALSE lets it go on.
  return w->allow_close() ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  w->destroyed();
  // The app is told last, and w is not used after this call.
  w->app()->window_destroyed(w->label());
}

// Whatever showed the window (show, present, a second launch), what was held for it goes now.
void on_show(GtkWidget*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  w->app()->window_shown(w->label());
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  if (!ctrl) return FALSE;
  // Lower case makes the shortcut work with Shift or Caps Lock too.
  guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_q) {
    w->app()->exit_requested(0);
    return TRUE;
  }
  if (w->config().zoom_hotkeys && w->view()) {
    double z = webkit_web_view_get_zoom_level(w->view());
    // The equal key counts as plus because many layouts need Shift for plus. Each step is 0.1,
    // held between 0.3 and 3.0, so 2.95 goes to 3.0.
    if (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add) {
      webkit_web_view_set_zoom_level(w->view(), std::min(z + 0.1, 3.0));
      return TRUE;
    }
    if (key == GDK_KEY_minus || key == GDK_KEY_KP_Subtract) {
      webkit_web_view_set_zoom_level(w->view(), std::max(z - 0.1, 0.3));
      return TRUE;
    }
    if (key == GDK_KEY_0 || key == GDK_KEY_KP_0) {
      webkit_web_view_set_zoom_level(w->view(), 1.0);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

void connect_window(GtkWidget* window, WebKitWebView* view, GtkWindowImpl* impl) {
  g_signal_connect(view, "close", G_CALLBACK(&on_view_close), impl);
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(&on_delete), impl);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), impl);
  // Connected to run after GTK's own handler, so the window is already shown when the app hears of
  // it.
  g_signal_connect_after(window, "show", G_CALLBACK(&on_show), impl);
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key), impl);
}

}  // namespace quorvi::shell::gtk_backend
