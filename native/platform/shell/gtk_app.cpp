// The real backend: GtkApplication (single instance on the session bus), WebKitGTK web views,
// libayatana-appindicator for the status-bar icon.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/runtime/glib_executor.h"
#include "platform/shell/assets.h"
#include "platform/shell/core.h"
#include "platform/shell/gtk.h"
#include "platform/shell/media_server.h"

namespace quorvi::shell {

namespace {

class GtkApp;

// A window the user cannot resize. GTK would size a non-resizable window to its content's
// natural size, and a web view's is the size its page was last laid out at, so such a window
// could grow but never shrink again. It stays resizable for GTK, held to one size by hints.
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

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkApp* app, WindowConfig config, GtkWidget* window, WebKitWebView* view, std::string secret)
      : app_(app), config_(std::move(config)), window_(window), view_(view), secret_(std::move(secret)) {}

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
  GtkApp* app() const { return app_; }
  const WindowConfig& config() const { return config_; }

 private:
  GtkApp* app_;
  WindowConfig config_;
  GtkWidget* window_;
  WebKitWebView* view_;
  std::string secret_;
  std::function<bool()> close_handler_;
  std::optional<Point> last_origin_;
  std::optional<Size> last_size_;
  std::optional<Size> pending_size_;
};

class GtkTrayImpl final : public Tray {
 public:
  GtkTrayImpl(AppIndicator* indicator, std::function<void(const std::string&)> on_item)
      : indicator_(indicator), on_item_(std::move(on_item)) {
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(&GtkTrayImpl::connection_changed),
                     this);
  }
  Status set_items(std::vector<TrayItem> items) override {
    items_ = std::move(items);
    rebuild();
    return Ok();
  }
  Status set_enabled(const std::string& id, bool enabled) override {
    for (auto& i : items_)
      if (i.id == id) {
        i.enabled = enabled;
        if (auto it = widgets_.find(id); it != widgets_.end()) gtk_widget_set_sensitive(it->second, enabled);
        return Ok();
      }
    return Err("no menu item " + id);
  }
  Status set_text(const std::string& id, const std::string& text) override {
    for (auto& i : items_)
      if (i.id == id) {
        i.text = text;
        if (auto it = widgets_.find(id); it != widgets_.end())
          gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
        return Ok();
      }
    return Err("no menu item " + id);
  }
  std::vector<TrayItem> items() const override { return items_; }
  bool shown() const override { return connected_; }

 private:
  static void connection_changed(AppIndicator*, gboolean connected, gpointer self_ptr) {
    static_cast<GtkTrayImpl*>(self_ptr)->connected_ = connected;
  }
  static void activated(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<GtkTrayImpl*>(self_ptr);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quorvi-id"));
    if (id && self->on_item_) self->on_item_(id);
  }
  void rebuild() {
    GtkWidget* menu = gtk_menu_new();
    widgets_.clear();
    for (const auto& i : items_) {
      GtkWidget* w;
      if (i.separator()) {
        w = gtk_separator_menu_item_new();
      } else {
        w = gtk_menu_item_new_with_label(i.text.c_str());
        g_object_set_data_full(G_OBJECT(w), "quorvi-id", g_strdup(i.id.c_str()), g_free);
        gtk_widget_set_sensitive(w, i.enabled);
        g_signal_connect(w, "activate", G_CALLBACK(&GtkTrayImpl::activated), this);
        widgets_[i.id] = w;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
  }
  AppIndicator* indicator_;
  std::function<void(const std::string&)> on_item_;
  std::vector<TrayItem> items_;
  std::map<std::string, GtkWidget*> widgets_;
  bool connected_ = false;  // to the status-notifier watcher, as the indicator last reported
};

// Answers a WebKit scheme request once, on the main thread.
class WebKitResponder final : public SchemeResponder {
 public:
  WebKitResponder(runtime::MainExecutor& exec, WebKitURISchemeRequest* request)
      : exec_(exec), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~WebKitResponder() override {
    if (!done_.exchange(true)) {
      SchemeResponse r;
      r.status = 500;
      finish(std::move(r));
    }
  }
  void respond(SchemeResponse response) override {
    if (done_.exchange(true)) return;
    finish(std::move(response));
  }

 private:
  void finish(SchemeResponse response) {
    WebKitURISchemeRequest* req = request_;
    exec_.post([req, response = std::move(response)]() mutable {
      auto* bytes = new std::string(std::move(response.body));
      const std::size_t size = bytes->size();
      GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                  [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
      g_bytes_unref(gbytes);
      WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      std::string content_type = "application/octet-stream";
      for (const auto& [k, v] : response.headers) {
        if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) content_type = v;
        soup_message_headers_append(headers, k.c_str(), v.c_str());
      }
      webkit_uri_scheme_response_set_status(resp, static_cast<guint>(response.status), nullptr);
      webkit_uri_scheme_response_set_content_type(resp, content_type.c_str());
      webkit_uri_scheme_response_set_http_headers(resp, headers);
      webkit_uri_scheme_request_finish_with_response(req, resp);
      g_object_unref(resp);
      g_object_unref(stream);
      g_object_unref(req);
    });
  }
  runtime::MainExecutor& exec_;
  WebKitURISchemeRequest* request_;
  std::atomic<bool> done_{false};
};

class GtkApp final : public AppBase {
 public:
  GtkApp(Context context, const Builder& builder) : AppBase(std::move(context), builder) {}

  runtime::MainExecutor& main_executor() override { return executor_; }

  std::shared_ptr<Window> window(const std::string& label) override {
    for (auto& w : windows_)
      if (w->label() == label && w->alive()) return w;
    return nullptr;
  }

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override {
    if (window(config.label)) return Err("a window labelled " + config.label + " already exists");
    if (!web_context_) return Err("the application is not running");
    std::string secret = make_secret();
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvi", nullptr))
      return Err("the command channel could not be registered");
    const char* allow[] = {"quorvi-app://localhost/*", nullptr};
    const bool is_main = config.label == "main";
    std::string script = bridge_script(secret, config.label, is_main ? media_base() : "", has_http(config.label));
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, context_.development);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, context_.development);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_media_stream(settings, FALSE);

    GObject* obj = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         ucm, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    WebKitWebView* view = WEBKIT_WEB_VIEW(obj);

    GtkWidget* win = gtk_application_window_new(gtk_app_);
    gtk_window_set_title(GTK_WINDOW(win), config.hidden_title ? "" : config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(config.width), static_cast<int>(config.height));
    if (config.min_width && config.min_height) {
      GdkGeometry geom{};
      geom.min_width = static_cast<int>(*config.min_width);
      geom.min_height = static_cast<int>(*config.min_height);
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geom, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(win), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(win), config.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(win), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), config.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), config.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(win), config.focused);
    gtk_window_set_accept_focus(GTK_WINDOW(win), config.focusable);
    if (config.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(win));
    // A window the user cannot resize takes its size from us, not from the page.
    if (!config.resizable) fix_size(GTK_WINDOW(win), GTK_WIDGET(view), Size{config.width, config.height});
    gtk_window_set_icon_name(GTK_WINDOW(win), "app.quorvi.desktop");
    // The window name stays "Quorvi" for window managers and task switchers.
    gtk_widget_set_name(win, config.label.c_str());
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(win);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
      gtk_widget_set_app_paintable(win, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    } else {
      GdkRGBA bg{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                 config.background.a / 255.0};
      webkit_web_view_set_background_color(view, &bg);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

    auto impl = std::make_shared<GtkWindowImpl>(this, config, win, view, secret);
    windows_.push_back(impl);
    auto* holder = new std::weak_ptr<GtkWindowImpl>(impl);
    g_object_set_data_full(G_OBJECT(win), "quorvi-window", holder,
                           [](gpointer p) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); });
    g_object_set_data(G_OBJECT(view), "quorvi-window-raw", impl.get());

    g_signal_connect(ucm, "script-message-with-reply-received::quorvi", G_CALLBACK(&GtkApp::on_message), impl.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), impl.get());
    g_signal_connect(view, "create", G_CALLBACK(&GtkApp::on_create), impl.get());
    g_signal_connect(view, "close", G_CALLBACK(&GtkApp::on_view_close), impl.get());
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkApp::on_permission), nullptr);
    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkApp::on_delete), impl.get());
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkApp::on_destroy), impl.get());
    g_signal_connect(win, "key-press-event", G_CALLBACK(&GtkApp::on_key), impl.get());

    webkit_web_view_load_uri(view, page_url(config.url).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible) gtk_widget_show(win);
    return std::shared_ptr<Window>(impl);
  }

  void restart(const std::string& program_path) override {
    if (!exit_requested_for_restart()) return;
    std::fflush(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_path.c_str()));
    argv.push_back(nullptr);
    execv(program_path.c_str(), argv.data());
    std::fprintf(stderr, "Quorvi could not restart: %s\n", std::strerror(errno));
    std::fflush(nullptr);
    _exit(1);
  }

  void message(const std::string& title, const std::string& text, MessageKind kind) override {
    main_executor().post([this, title, text, kind] {
      GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                            : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                           : GTK_MESSAGE_INFO;
      GtkWindow* parent = nullptr;
      if (auto w = std::static_pointer_cast<GtkWindowImpl>(window("main")); w && w->is_visible())
        parent = GTK_WINDOW(w->widget());
      GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK, "%s",
                                            title.c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
      g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(d);
    });
  }

  void save_file(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override {
    main_executor().post([this, options, done = std::move(done)]() mutable {
      GtkWindow* parent = nullptr;
      if (auto w = std::static_pointer_cast<GtkWindowImpl>(window("main")); w && w->is_visible())
        parent = GTK_WINDOW(w->widget());
      GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
          options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
      GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
      gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      if (options.default_directory) gtk_file_chooser_set_current_folder(fc, options.default_directory->c_str());
      if (!options.default_name.empty()) gtk_file_chooser_set_current_name(fc, options.default_name.c_str());
      for (const auto& [name, exts] : options.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, name.c_str());
        for (const auto& e : exts) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
        gtk_file_chooser_add_filter(fc, f);
      }
      auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
      g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         auto* fn = static_cast<std::function<void(std::optional<std::string>)>*>(p);
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                             path = f;
                             g_free(f);
                           }
                         }
                         (*fn)(path);
                         delete fn;
                         g_object_unref(d);
                       }),
                       cb);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
  }

  Status open_url(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string msg = error ? error->message : "no application opens this address";
      if (error) g_error_free(error);
      return Err(msg);
    }
    return Ok();
  }

  Result<std::shared_ptr<Tray>> create_tray(const std::string& id, std::vector<TrayItem> items,
                                            std::function<void(const std::string&)> on_item) override {
    std::string icon_dir = icon_directory();
    AppIndicator* ind = app_indicator_new(id.c_str(), icon_dir.empty() ? "audio-input-microphone" : "quorvi-tray",
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!ind) return Err("the status-bar icon could not be created");
    if (!icon_dir.empty()) app_indicator_set_icon_theme_path(ind, icon_dir.c_str());
    app_indicator_set_title(ind, context_.product_name.c_str());
    auto tray = std::make_shared<GtkTrayImpl>(ind, std::move(on_item));
    if (auto st = tray->set_items(std::move(items)); !st) return Err(st.error());
    // Without a status-notifier host the indicator stays passive; that is not an error.
    app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
    trays_.push_back(tray);
    return std::shared_ptr<Tray>(tray);
  }

  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    double h = screen_height();
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle geo, work;
      gdk_monitor_get_geometry(m, &geo);
      gdk_monitor_get_workarea(m, &work);
      Monitor mon;
      mon.frame = to_points(geo, h);
      mon.visible_frame = to_points(work, h);
      mon.scale = gdk_monitor_get_scale_factor(m);
      out.push_back(mon);
    }
    return out;
  }

  std::optional<Point> cursor_position() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (!seat) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{static_cast<double>(x), screen_height() - y};
  }

  std::string media_base() const override {
    if (media_) return media_->base();
    return "quorvi-audio://localhost/";
  }

  std::string media_csp() const override {
    if (!media_) return context_.csp;
    return csp_with_media_origin(context_, media_->origin());
  }

  int run(RunEventHandler on_event) override {
    on_event_ = std::move(on_event);
    // Our own flags never reach GApplication's option parser.
    std::vector<char*> args;
    bool automation_flag = false;
    for (int i = 0; i < argc_; ++i) {
      if (i > 0 && std::strcmp(argv_[i], "--automation") == 0) {
        automation_flag = true;
        continue;
      }
      args.push_back(argv_[i]);
    }
    args.push_back(nullptr);
    automation_ = context_.allow_automation && (automation_flag || std::getenv("QUORVI_AUTOMATION") != nullptr);
    gtk_app_ = gtk_application_new(context_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(gtk_app_, "startup", G_CALLBACK(&GtkApp::on_startup), this);
    g_signal_connect(gtk_app_, "activate", G_CALLBACK(&GtkApp::on_activate), this);
    g_signal_connect(gtk_app_, "open", G_CALLBACK(&GtkApp::on_open), this);
    g_unix_signal_add(SIGTERM, &GtkApp::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkApp::on_signal, this);
    int status = g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(args.size()) - 1, args.data());
    if (exit_code_) return *exit_code_;
    return status;
  }


 protected:
  void deliver_to_page(const std::string& label, const std::string& channel, const Json& payload) override {
    auto w = std::static_pointer_cast<GtkWindowImpl>(window(label));
    if (!w || !w->view()) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "channel", "s", channel.c_str());
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    g_variant_dict_insert(&dict, "payload", "s", text.c_str());
    // Arguments travel as values: nothing is spliced into script text.
    webkit_web_view_call_async_javascript_function(
        w->view(), "if (window.__quorviNative) window.__quorviNative.__deliver(channel, payload);", -1,
        g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void quit_loop(int code) override {
    exit_code_ = code;
    if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_));
  }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (auto& w : windows_)
      if (w->alive()) out.push_back(w->label());
    return out;
  }

 private:
  bool exit_requested_for_restart() { return exit_requested(kRestartCode); }

  bool has_http(const std::string& label) const {
    const CapabilityGrant* g = context_.grant(label);
    return g && g->http;
  }

  std::string icon_directory() const {
    // The icon lies beside the executable (build tree) or in the app directory's share folder.
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    std::filesystem::path exe(buf);
    for (auto dir : {exe.parent_path() / "icons", exe.parent_path().parent_path() / "share" / "icons"}) {
      if (std::filesystem::exists(dir / "quorvi-tray.png")) return dir.string();
    }
    return "";
  }

  static void on_startup(GApplication*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    g_application_hold(G_APPLICATION(self->gtk_app_));
    self->web_context_ = webkit_web_context_new();
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(self->web_context_);
    auto register_scheme = [&](const std::string& name) {
      webkit_web_context_register_uri_scheme(self->web_context_, name.c_str(), &GtkApp::on_scheme, self, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(sec, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, name.c_str());
    };
    register_scheme(kAppScheme);
    bool any_media = false;
    for (const auto& s : self->schemes()) {
      register_scheme(s.name);
      any_media = any_media || s.media;
    }
    webkit_web_context_set_cache_model(self->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (self->automation_) {
      webkit_web_context_set_automation_allowed(self->web_context_, TRUE);
      g_signal_connect(self->web_context_, "automation-started", G_CALLBACK(&GtkApp::on_automation), self);
    }
    if (any_media) {
      self->media_ = std::make_unique<MediaServer>([self](SchemeRequest req, std::shared_ptr<SchemeResponder> r) {
        // The loopback server calls the very same handler, as the main window.
        std::string scheme = req.url.substr(0, req.url.find(':'));
        self->main_executor().post([self, scheme, req = std::move(req), r = std::move(r)]() mutable {
          self->handle_scheme(scheme, std::move(req), std::move(r));
        });
      });
      if (auto st = self->media_->start(self->media_schemes()); !st) {
        std::fprintf(stderr, "Quorvi media server: %s\n", st.error().c_str());
        self->media_.reset();
      }
    }
    for (const auto& wc : self->context_.windows) {
      if (!wc.create_at_start) continue;
      auto w = self->create_window(wc);
      if (!w) {
        std::fprintf(stderr, "error while running the application: %s\n", w.error().c_str());
        std::fflush(nullptr);
        _exit(101);
      }
    }
    if (auto st = self->run_setup(); !st) {
      std::fprintf(stderr, "error while running the application: %s\n", st.error().c_str());
      std::fflush(nullptr);
      _exit(101);
    }
    RunEvent ready;
    ready.kind = RunEventKind::Ready;
    self->emit_run_event(ready);
    self->started_ = true;
  }

  std::vector<std::string> media_schemes() const {
    std::vector<std::string> out;
    for (const auto& s : schemes())
      if (s.media) out.push_back(s.name);
    return out;
  }

  static void on_activate(GApplication*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // The first activation is the launch itself; later ones are a second launch.
    if (self->activated_once_) self->reopen();
    self->activated_once_ = true;
  }

  static void on_open(GApplication*, GFile** files, gint n, const gchar*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    Json urls = Json::array();
    for (gint i = 0; i < n; ++i) {
      char* uri = g_file_get_uri(files[i]);
      if (uri) {
        urls.push_back(uri);
        g_free(uri);
      }
    }
    self->activated_once_ = true;
    self->dispatch_native_event("deep-link://new-url", urls.dump());
  }

  static gboolean on_signal(gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    self->exit_requested(0);
    return G_SOURCE_CONTINUE;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    SchemeRequest req;
    req.url = webkit_uri_scheme_request_get_uri(request);
    if (const char* m = webkit_uri_scheme_request_get_http_method(request)) req.method = m;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, h);
      const char* name;
      const char* value;
      while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(name, value);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view) {
      if (auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(view), "quorvi-window-raw")))
        req.window_label = w->label();
    }
    std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    auto responder = std::make_shared<WebKitResponder>(self->main_executor(), request);
    self->handle_scheme(scheme, std::move(req), responder);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer win_ptr) {
    auto* w = static_cast<GtkWindowImpl*>(win_ptr);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    webkit_script_message_reply_ref(reply);
    JSCContext* jsc = jsc_value_get_context(value);
    g_object_ref(jsc);
    w->app()->handle_page_message(w->label(), w->secret(), text, [reply, jsc](std::string envelope) {
      JSCValue* v = jsc_value_new_string(jsc, envelope.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(jsc);
    });
    return TRUE;
  }

  static bool on_app_origin(const char* uri) {
    return uri && g_str_has_prefix(uri, "quorvi-app://localhost/");
  }

  static bool browser_link(const char* uri) {
    return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "mailto:"));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer win_ptr) {
    auto* w = static_cast<GtkWindowImpl*>(win_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (browser_link(uri)) (void)w->app()->open_url(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(req);
      // Only the main frame's navigations arrive without a frame name; sub-frames are the page's own.
      const char* frame = webkit_navigation_action_get_frame_name(action);
      bool main_frame = frame == nullptr;
      if (main_frame && !on_app_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer win_ptr) {
    auto* w = static_cast<GtkWindowImpl*>(win_ptr);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (browser_link(uri)) (void)w->app()->open_url(uri);
    return nullptr;
  }

  static void on_view_close(WebKitWebView*, gpointer win_ptr) {
    auto* w = static_cast<GtkWindowImpl*>(win_ptr);
    w->close();
  }

  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer win_ptr) {
    auto* w = static_cast<GtkWindowImpl*>(win_ptr);
    return w->allow_close() ? FALSE : TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer win_ptr) {
    auto* w = static_cast<GtkWindowImpl*>(win_ptr);
    w->destroyed();
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer win_ptr) {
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

  static WebKitWebView* on_automation_create(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    auto w = std::static_pointer_cast<GtkWindowImpl>(self->window("main"));
    return w ? w->view() : nullptr;
  }

  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_automation_create), self);
  }

  runtime::GlibExecutor executor_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::shared_ptr<GtkWindowImpl>> windows_;
  std::vector<std::shared_ptr<GtkTrayImpl>> trays_;
  std::unique_ptr<MediaServer> media_;
  std::optional<int> exit_code_;
  bool automation_ = false;
  bool activated_once_ = false;
  bool started_ = false;
  int argc_ = process_argc();
  char** argv_ = process_argv();
};

}  // namespace

Result<std::unique_ptr<App>> build_gtk_app(const Builder& builder, Context context) {
  if (builder.has_duplicate_state()) return Err("a state object of this type is already managed");
  // Wayland cannot place windows; the recording controls need X11 (XWayland there).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return Err("no display is available");
  return std::unique_ptr<App>(new GtkApp(std::move(context), builder));
}

}  // namespace quorvi::shell
