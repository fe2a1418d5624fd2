// The real backend: GtkApplication (single instance on the session bus), WebKitGTK web views,
// libayatana-appindicator for the status-bar icon. The application ties together the pieces
// of gtk_backend.h.
#include <glib-unix.h>

#include <cstdio>
#include <cstring>

#include "platform/runtime/glib_executor.h"
#include "platform/shell/assets.h"
#include "platform/shell/core.h"
#include "platform/shell/gtk.h"
#include "platform/shell/gtk_backend.h"
#include "platform/shell/media_server.h"
#include "platform/shell/navigation.h"

namespace quorvi::shell {

namespace {

using namespace gtk_backend;

// The application object owns everything that lives for the whole run: the web context, the
// windows, the trays and the media server. run() starts GApplication, whose startup signal builds
// these in order, and its activate and open signals then report launches and links. Code on other
// threads reaches GTK by posting to executor_. Windows and signal handlers hold raw pointers back
// to this object, so it must outlive the main loop.
class GtkApp final : public AppBase {
 public:
  // The policy reads context_, the base class's member, because the constructor parameter has
  // already been moved from by then.
  GtkApp(Context context, const Builder& builder)
      : AppBase(std::move(context), builder), navigation_(context_.csp, kAppOrigin) {}

  runtime::MainExecutor& main_executor() override { return executor_; }

  // Destroyed windows stay in windows_, so a label can match a dead entry. Testing alive() skips
  // it and lets the label be used again.
  std::shared_ptr<Window> window(const std::string& label) override {
    for (auto& w : windows_)
      if (w->label() == label && w->alive()) return w;
    return nullptr;
  }

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override {
    if (window(config.label)) return Err("a window labelled " + config.label + " already exists");
    // The web context exists only once on_startup has run, so a window asked for before run()
    // fails here instead of reaching WebKit with a null context.
    if (!web_context_) return Err("the application is not running");
    std::string secret = make_secret();
    const bool is_main = config.label == "main";
    // Only "main" is given the media address; other windows get an empty string. The address is
    // written into the script, so the media server must be settled before this window is created.
    auto channel = make_channel(bridge_scripts(secret, config.label, is_main ? media_base() : "", has_http(config.label)));
    if (!channel) return Err(channel.error());
    WebKitUserContentManager* ucm = *channel;

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, context_.development);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, context_.development);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_media_stream(settings, FALSE);

    // The context, the content manager and the automation flag can be set only while the view is
    // being constructed, hence g_object_new with properties. automation_ already has its final
    // value, since run() sets it before the loop starts.
    GObject* obj = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         ucm, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    // The view holds its own references to both objects, so ours are dropped. ucm stays valid for
    // connect_channel below because the view keeps it alive.
    g_object_unref(settings);
    g_object_unref(ucm);
    WebKitWebView* view = WEBKIT_WEB_VIEW(obj);
    // Connected before the page loads, so the extension's ready message cannot arrive unheard.
    connect_event_extension(view);

    GtkWidget* win = gtk_application_window_new(gtk_app_);
    gtk_window_set_title(GTK_WINDOW(win), config.hidden_title ? "" : config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(config.width), static_cast<int>(config.height));
    // A minimum applies only when both sides are given; a width or a height alone is ignored.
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
    // The visual has to be chosen before the window is realized, so this comes ahead of any show
    // call. A screen without an RGBA visual keeps the default one.
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(win);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
      gtk_widget_set_app_paintable(win, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    } else {
      // GDK wants channels from 0 to 1, so a configured 51 becomes 0.2 and 255 becomes 1.0.
      GdkRGBA bg{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                 config.background.a / 255.0};
      webkit_web_view_set_background_color(view, &bg);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

    auto impl = std::make_shared<GtkWindowImpl>(this, &navigation_, config, win, view, secret);
    windows_.push_back(impl);
    // GObject data is a plain pointer, so the weak pointer lives on the heap and is deleted when
    // the GTK window lets go of its data. Being weak, it does not keep the window object alive.
    auto* holder = new std::weak_ptr<GtkWindowImpl>(impl);
    g_object_set_data_full(G_OBJECT(win), "quorvi-window", holder,
                           [](gpointer p) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); });
    // Raw pointers like this one and those given to the signal handlers stay valid because
    // windows_ never drops an entry, even after its GTK window is destroyed.
    g_object_set_data(G_OBJECT(view), "quorvi-window-raw", impl.get());

    // All handlers are in place before the load starts, so the first page's navigation and its
    // first messages already pass through them.
    connect_channel(ucm, impl.get());
    connect_navigation(view, impl.get());
    connect_window(win, view, impl.get());

    webkit_web_view_load_uri(view, page_url(config.url).c_str());
    // The view is shown even when the window starts hidden, so showing the window later is enough
    // to bring up the page.
    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible) gtk_widget_show(win);
    return std::shared_ptr<Window>(impl);
  }

  void restart(const std::string& program_path) override {
    // The restart goes through the same exit request as a normal quit. If that returns false,
    // nothing is replaced and the program keeps running.
    if (!exit_requested_for_restart()) return;
    // execv discards the process image along with any unwritten stdio buffers, so they are flushed
    // first.
    std::fflush(nullptr);
    std::vector<char*> argv;
    // The new process gets only its own path as an argument; flags and links from this launch are
    // not passed on. execv does not write to the string, which makes the const_cast acceptable.
    argv.push_back(const_cast<char*>(program_path.c_str()));
    argv.push_back(nullptr);
    execv(program_path.c_str(), argv.data());
    // Reached only when execv failed, since on success it does not return. The exit request has
    // already gone through, so the process ends here instead of carrying on.
    std::fprintf(stderr, "Quorvi could not restart: %s\n", std::strerror(errno));
    std::fflush(nullptr);
    _exit(1);
  }

  void message(const std::string& title, const std::string& text, MessageKind kind) override {
    // The strings are copied into the task because the caller may be gone when it runs. The call
    // returns at once and does not wait for the user to answer.
    main_executor().post([this, title, text, kind] {
      GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                            : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                           : GTK_MESSAGE_INFO;
      GtkWindow* parent = nullptr;
      // A hidden or closed main window is no use as a parent, so the dialog then stands alone. The
      // cast holds because windows_ contains nothing but GtkWindowImpl.
      if (auto w = std::static_pointer_cast<GtkWindowImpl>(window("main")); w && w->is_visible())
        parent = GTK_WINDOW(w->widget());
      // The text goes through "%s" so that a percent sign in a title, as in "50% done", is not
      // read as a format directive.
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
    // done is called once on the main thread, with the chosen path or with nothing. The lambda is
    // mutable so that done can be moved out of it.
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
        // Extensions are given without a dot: "wav" becomes the pattern "*.wav". An empty list
        // adds a filter without patterns.
        for (const auto& e : exts) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
        gtk_file_chooser_add_filter(fc, f);
      }
      // A C signal carries only a pointer, so the callback moves to the heap. The response handler
      // deletes it after its one call.
      auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
      g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         auto* fn = static_cast<std::function<void(std::optional<std::string>)>*>(p);
                         // The path stays empty on cancel, on closing the dialog and for a choice
                         // without a local file name; the callback still runs, so the caller is
                         // not left waiting.
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                             path = f;
                             g_free(f);
                           }
                         }
                         (*fn)(path);
                         delete fn;
                         // A native chooser is not owned by GTK's window list, so the reference
                         // from its creation keeps it alive while it is open and must be dropped
                         // here.
                         g_object_unref(d);
                       }),
                       cb);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
  }

  Status open_url(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      // The message is copied before the GError that owns it is freed.
      std::string msg = error ? error->message : "no application opens this address";
      if (error) g_error_free(error);
      return Err(msg);
    }
    return Ok();
  }

  Result<std::shared_ptr<Tray>> create_tray(const std::string& id, std::vector<TrayItem> items,
                                            std::function<void(const std::string&)> on_item) override {
    // An empty directory means our own icon file was not found; the indicator then uses a
    // microphone icon from the desktop's theme.
    std::string icon_dir = icon_directory();
    AppIndicator* ind = app_indicator_new(id.c_str(), icon_dir.empty() ? "audio-input-microphone" : "quorvi-tray",
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!ind) return Err("the status-bar icon could not be created");
    if (!icon_dir.empty()) app_indicator_set_icon_theme_path(ind, icon_dir.c_str());
    app_indicator_set_title(ind, context_.product_name.c_str());
    auto tray = make_tray(ind, std::move(on_item));
    // The menu is filled before the indicator turns active. If that fails, the tray is not kept
    // and the caller gets the error.
    if (auto st = tray->set_items(std::move(items)); !st) return Err(st.error());
    // Without a status-notifier host the indicator stays passive; that is not an error.
    app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
    // This reference keeps the icon in place even if the caller drops the returned pointer.
    trays_.push_back(tray);
    return std::shared_ptr<Tray>(tray);
  }

  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    // The height is read once, so the frames in one answer are all flipped against the same bottom
    // edge.
    double h = screen_height();
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle geo, work;
      gdk_monitor_get_geometry(m, &geo);
      gdk_monitor_get_workarea(m, &work);
      Monitor mon;
      mon.frame = to_points(geo, h);
      // The work area is the monitor without panels and docks, so it can be smaller than the
      // frame.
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
    // GDK counts y down from the top while points count up from the bottom: with a height of 1080,
    // a pointer at y 80 is reported at 1000.
    return Point{static_cast<double>(x), screen_height() - y};
  }

  std::string media_base() const override {
    // media_ is null when no scheme carries media or when the server could not start; pages then
    // use the custom scheme directly.
    if (media_) return media_->base();
    return "quorvi-audio://localhost/";
  }

  std::string media_csp() const override {
    // Without a server there is no extra origin to admit, so the configured policy is returned
    // unchanged.
    if (!media_) return context_.csp;
    return csp_with_media_origin(context_, media_->origin());
  }

  int run(RunEventHandler on_event) override {
    on_event_ = std::move(on_event);
    // Our own flags never reach GApplication's option parser.
    std::vector<char*> args;
    bool automation_flag = false;
    for (int i = 0; i < argc_; ++i) {
      // Index 0 is the program name and is kept whatever it says.
      if (i > 0 && std::strcmp(argv_[i], "--automation") == 0) {
        automation_flag = true;
        continue;
      }
      args.push_back(argv_[i]);
    }
    args.push_back(nullptr);
    // The flag or the variable only asks for automation; the context must allow it too. The
    // variable counts as soon as it is set, even to an empty value.
    automation_ = context_.allow_automation && (automation_flag || std::getenv("QUORVI_AUTOMATION") != nullptr);
    // The identifier makes the application unique on the session bus: a second launch hands its
    // arguments to the first process. With HANDLES_OPEN, arguments arrive in on_open; a launch
    // without them arrives in on_activate.
    gtk_app_ = gtk_application_new(context_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(gtk_app_, "startup", G_CALLBACK(&GtkApp::on_startup), this);
    g_signal_connect(gtk_app_, "activate", G_CALLBACK(&GtkApp::on_activate), this);
    g_signal_connect(gtk_app_, "open", G_CALLBACK(&GtkApp::on_open), this);
    // GLib runs these handlers from the main loop and not in signal context, so on_signal may call
    // ordinary code.
    g_unix_signal_add(SIGTERM, &GtkApp::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkApp::on_signal, this);
    // The closing null is not an argument, hence the minus one: a program name, --automation and
    // one link leave three entries in args and a count of 2.
    int status = g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(args.size()) - 1, args.data());
    // A code given to quit_loop wins over GApplication's own status, which knows nothing of it.
    if (exit_code_) return *exit_code_;
    return status;
  }


 protected:
  void deliver_to_page(const std::string& label, const std::string& channel, const Json& payload) override {
    auto w = std::static_pointer_cast<GtkWindowImpl>(window(label));
    // A payload for a window that is gone is dropped without an error.
    if (!w || !w->view()) return;
    deliver_to_view(w->view(), channel, payload);
  }

  void quit_loop(int code) override {
    // The code is stored before quitting because run() reads it once the loop has returned. Before
    // run() there is no application to quit.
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
    // A window without a grant gets no HTTP access.
    return g && g->http;
  }

  std::string icon_directory() const {
    return resource_directory("icons", "share/icons", "quorvi-tray.png");
  }

  // GApplication emits startup once, in the first instance only and before activate or open. The
  // order inside matters: schemes and media server first, then windows, then the setup hook, then
  // Ready.
  static void on_startup(GApplication*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // The hold keeps the loop running after the last window closes, so the tray can outlive the
    // windows. The program ends through quit_loop instead.
    g_application_hold(G_APPLICATION(self->gtk_app_));
    self->web_context_ = webkit_web_context_new();
    // WebKit reads this directory when it launches a web process, so it must be set before the
    // first view exists.
    if (auto dir = web_extensions_directory(); !dir.empty())
      webkit_web_context_set_web_extensions_directory(self->web_context_, dir.c_str());
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(self->web_context_);
    // Secure means WebKit does not treat the scheme as insecure content, and CORS-enabled lets
    // pages of another origin send it cross-origin requests. Registration has to precede the first
    // page load.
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
    connect_downloads(self->web_context_);
    if (self->automation_) {
      webkit_web_context_set_automation_allowed(self->web_context_, TRUE);
      g_signal_connect(self->web_context_, "automation-started", G_CALLBACK(&GtkApp::on_automation), self);
    }
    if (any_media) {
      self->media_ = std::make_unique<MediaServer>([self](SchemeRequest req, std::shared_ptr<SchemeResponder> r) {
        // The loopback server calls the very same handler, as the main window.
        std::string scheme = req.url.substr(0, req.url.find(':'));
        // The scheme is copied out first because this capture moves req away. Posting brings the
        // request to the main thread, where on_scheme calls the same handler.
        self->main_executor().post([self, scheme, req = std::move(req), r = std::move(r)]() mutable {
          self->handle_scheme(scheme, std::move(req), std::move(r));
        });
      });
      // A failed start is reported but not fatal: with media_ reset, media_base() and media_csp()
      // fall back to the custom scheme and the plain policy.
      if (auto st = self->media_->start(self->media_schemes()); !st) {
        std::fprintf(stderr, "Quorvi media server: %s\n", st.error().c_str());
        self->media_.reset();
      }
    }
    for (const auto& wc : self->context_.windows) {
      // Windows not created here can still be made later through create_window.
      if (!wc.create_at_start) continue;
      auto w = self->create_window(wc);
      if (!w) {
        std::fprintf(stderr, "error while running the application: %s\n", w.error().c_str());
        std::fflush(nullptr);
        // _exit skips destructors and exit handlers, which is why the message is flushed by hand
        // just before.
        _exit(101);
      }
    }
    // The hook runs after the configured windows exist, so it can look them up by label.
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
      // The returned string is ours to free; push_back has copied it into the JSON array by then.
      if (uri) {
        urls.push_back(uri);
        g_free(uri);
      }
    }
    // A first launch by link gives no activate signal, so it is counted here. Otherwise the next
    // plain launch would pass for the first one and not reopen the window.
    self->activated_once_ = true;
    self->dispatch_native_event("deep-link://new-url", urls.dump());
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    self->handle_scheme(webkit_uri_scheme_request_get_scheme(request), scheme_request_of(request),
                        webkit_responder(self->main_executor(), request));
  }

  static gboolean on_signal(gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    self->exit_requested(0);
    // The source stays installed, so if the exit is refused, a later signal asks again.
    return G_SOURCE_CONTINUE;
  }

  static WebKitWebView* on_automation_create(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    auto w = std::static_pointer_cast<GtkWindowImpl>(self->window("main"));
    // The session is given the existing main view, not a new one. It qualifies because
    // create_window marked it as controlled by automation; without a main window the answer is
    // null.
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
  // Windows hold a pointer to this policy. Members are destroyed in reverse order, so it is
  // declared before windows_ to outlive the list.
  NavigationPolicy navigation_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::shared_ptr<GtkWindowImpl>> windows_;
  std::vector<std::shared_ptr<Tray>> trays_;
  std::unique_ptr<MediaServer> media_;
  // Empty until quit_loop runs, which lets run() tell a requested code of 0 from no request.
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
  // The backend choice above counts only if made before this call opens the display. The _check
  // form returns false where gtk_init would end the process, so the caller gets an error to
  // handle.
  if (!gtk_init_check(nullptr, nullptr)) return Err("no display is available");
  return std::unique_ptr<App>(new GtkApp(std::move(context), builder));
}

}  // namespace quorvi::shell
