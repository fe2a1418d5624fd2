// Windows of the WebKitGTK backend: geometry in points, and the window's own signals.
#include <algorithm>

#include "platform/shell/gtk_backend.h"

namespace quorvi::shell::gtk_backend {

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

Rect to_points(const GdkRectangle& r, double height) {
  return Rect{static_cast<double>(r.x), height - (r.y + r.height), static_cast<double>(r.width),
              static_cast<double>(r.height)};
}

namespace {

void on_view_close(WebKitWebView*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  w->close();
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  return w->allow_close() ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  w->destroyed();
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  if (!ctrl) return FALSE;
  guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_q) {
    w->app()->exit_requested(0);
    return TRUE;
  }
  if (w->config().zoom_hotkeys && w->view()) {
    double z = webkit_web_view_get_zoom_level(w->view());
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
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key), impl);
}

}  // namespace quorvi::shell::gtk_backend
