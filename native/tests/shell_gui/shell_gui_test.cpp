// The shell on real WebKitGTK windows under Xvfb: the page boots from the embedded assets,
// the policy blocks inline script, commands and errors round-trip, sandboxed frames are cut
// off, events reach the right window in order, and a second launch forwards its deep link.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "loopback_server.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/gtk.h"

namespace quorvi::app {
// Declared by hand, so these signatures must match the definitions linked into the test.
// gui_context takes the array and its length separately, so both must come from the same asset
// table.
const shell::Asset* embedded_assets();
std::size_t embedded_asset_count();
}  // namespace quorvi::app

using namespace quorvi;
using namespace quorvi::shell;
using Json = nlohmann::ordered_json;

namespace {

// Set in main before any window is built. A normal run puts its process id in it; a second launch
// takes the first run's id from its arguments, so both processes present themselves as the same
// application.
std::string g_app_id;
// Path of this executable, which the deep-link test runs again. It stays empty if /proc/self/exe
// cannot be read.
std::string g_self;

// Zero until the first test has started its loopback server. gui_context writes it into the fetch
// scope, so it has to be set before that call.
int g_port = 0;

// Returns a fresh context by value, so a test can change the policy or the start page before
// building. The globals are read at the time of the call, not when the window opens.
Context gui_context() {
  Context c;
  c.product_name = "Quorvi";
  c.identifier = g_app_id;
  c.development = true;
  // Sandboxed frames have an opaque origin, so the frame's script is allowed by scheme.
  c.csp = "default-src 'self'; script-src 'self' quorvi-app:; connect-src 'self' quorvi-audio:; media-src 'self' quorvi-audio:";
  WindowConfig main;
  main.label = "main";
  main.title = "Quorvi";
  main.width = 400;
  main.height = 300;
  c.windows.push_back(main);
  c.capabilities.push_back({"main", true, true, {"http://127.0.0.1:" + std::to_string(g_port) + "/**"}});
  c.capabilities.push_back({"recorder", true, false, {}});
  c.assets = app::embedded_assets();
  c.asset_count = app::embedded_asset_count();
  return c;
}

// Every test builds on this, so the audio scheme is registered in each of them; what differs is
// the command handler, which returns true for a command it has answered.
Builder gui_builder(std::function<bool(App&, CommandCall)> commands) {
  Builder b;
  // The handler returns before there is an answer: the request and the responder move into a
  // spawned task, which keeps them alive until respond is called there. This exercises the
  // asynchronous reply path.
  b.register_async_uri_scheme("quorvi-audio", [](App&, SchemeRequest req, std::shared_ptr<SchemeResponder> r) {
    runtime::spawn([req = std::move(req), r = std::move(r)] {
      SchemeResponse resp;
      resp.status = 206;
      // The audio scheme is another origin than the page. Without the allow header the page could
      // not read the reply, and without the expose header its script would not see Content-Range.
      resp.headers = {{"Content-Type", "audio/wav"}, {"Content-Range", "bytes 0-3/4"},
                      {"Access-Control-Allow-Origin", "quorvi-app://localhost"},
                      {"Access-Control-Expose-Headers", "Content-Range"}};
      // The body names the window that asked. "main" is four bytes long, which agrees with the
      // range 0-3/4 stated above.
      resp.body = req.window_label;
      r->respond(std::move(resp));
    });
  });
  b.invoke_handler(std::move(commands));
  return b;
}

}  // namespace

// The GTK loop runs on the test's own thread while pages, workers and a child process feed the
// shared records. The loop ends with code 0 once both windows have reported and a deep link has
// come in, in either order; the expectations are checked after that.
TEST(ShellGui, PageChannelEventsAndDeepLinks) {
  quorvi::http::testing::LoopbackServer server;
  server.server().Get("/events", [](const httplib::Request&, httplib::Response& res) {
    // One call writes all three frames with a pause after each, so the first and third leave about
    // 600 ms apart. The page's timestamps can then tell a live stream from a body delivered in one
    // go.
    res.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 3; ++i) {
        std::string frame = "event: tick\ndata: " + std::to_string(i) + "\n\n";
        // A failed write means the client is gone; returning false ends the response instead of
        // sleeping through the remaining frames.
        if (!sink.write(frame.data(), frame.size())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      sink.done();
      return true;
    });
  });
  // The page's own hash of a byte array, to compare what arrived with what it sent.
  auto sum = [](const std::string& bytes) {
    // Unsigned arithmetic wraps at 32 bits, and reading each byte as unsigned char keeps values
    // from 0x80 up positive. "ab" gives 97 * 31 + 98 = 3105. The page has to compute it the same
    // way for the sums to match.
    std::uint32_t h = 0;
    for (unsigned char c : bytes) h = h * 31 + c;
    return h;
  };
  // Sends back what the server received, size, hash and headers, so the page can report it beside
  // its own figures.
  server.server().Put("/raw", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Json{{"size", req.body.size()}, {"sum", sum(req.body)}, {"type", req.get_header_value("Content-Type")},
                         {"length", req.get_header_value("Content-Length")}}.dump(),
                    "application/json");
  });
  server.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    // Each part is described by size and hash, which keeps a large upload out of the reply. The
    // content itself is returned just for parts without a file name, the plain form fields.
    Json parts = Json::array();
    for (const auto& [name, file] : req.files)
      parts.push_back({{"name", name}, {"filename", file.filename}, {"type", file.content_type}, {"size", file.content.size()},
                       {"sum", sum(file.content)}, {"value", file.filename.empty() ? file.content : ""}});
    // The first 30 characters are exactly "multipart/form-data; boundary=", so the boundary, which
    // varies between requests, is cut off and the rest can be compared as a fixed string.
    res.set_content(Json{{"type", req.get_header_value("Content-Type").substr(0, 30)}, {"parts", parts},
                         {"evil", req.has_header("X-Evil")}}.dump(),
                    "application/json");
  });
  server.start();
  // The port is known once the server has started, and must be stored before gui_context builds
  // the fetch scope from it.
  g_port = server.port();
  // Guards the reports, the ready labels and the deep links, which the callbacks below fill in.
  std::mutex m;
  std::map<std::string, Json> reports;
  std::set<std::string> ready;
  std::vector<std::string> deep_links;
  // Null until setup has run, so the watchdog checks it before asking for an exit.
  App* app_ptr = nullptr;

  auto commands = [&](App& app, CommandCall call) {
    if (call.name == "echo") {
      call.reply->ok(Json{{"echo", call.args}, {"window", call.window_label}});
      return true;
    }
    if (call.name == "config") {
      // The port differs from run to run, so the page has to ask for the server's address.
      call.reply->ok(Json{{"base", "http://127.0.0.1:" + std::to_string(g_port)}});
      return true;
    }
    if (call.name == "fail") {
      // The page must get this text back word for word and as a plain string; both are checked
      // below.
      call.reply->err("Wait for Quorvi to finish working with your recording, then quit again.");
      return true;
    }
    if (call.name == "ready") {
      call.reply->ok(nullptr);
      std::lock_guard lk(m);
      // A set of labels, so two ready calls from one window do not pass for both windows being
      // ready.
      ready.insert(call.window_label);
      if (ready.size() == 2) {
        // Both pages listen: one event only for the recorder, then 100 from a worker.
        app.emit_to("recorder", "only-recorder", "x");
        // One thread emits everything, so the pages can be held to the exact order 0 to 99
        // followed by done. The recorder's own event is emitted before this thread starts and must
        // therefore come first there.
        std::thread([&app] {
          for (int i = 0; i < 100; ++i) app.emit("tick", Json{{"n", i}});
          app.emit("done", nullptr);
        }).detach();
      }
      return true;
    }
    if (call.name == "report") {
      call.reply->ok(nullptr);
      std::lock_guard lk(m);
      reports[call.window_label] = call.args;
      // The pages and the second launch finish in no fixed order. The same condition is tested
      // here and in the deep-link listener, and whichever comes last ends the loop.
      if (reports.size() == 2 && !deep_links.empty()) app.request_exit(0);
      return true;
    }
    return false;
  };

  Builder b = gui_builder(commands);
  b.setup([&](App& app) -> Status {
    app_ptr = &app;
    // The payload is JSON text holding an array of URLs; it is stored as it comes and parsed after
    // the loop has ended.
    app.listen_native("deep-link://new-url", [&](const std::string& payload) {
      std::lock_guard lk(m);
      deep_links.push_back(payload);
      if (reports.size() == 2) app.request_exit(0);
    });
    // The context lists just the main window, so the recorder is created here. Its query string
    // tells the shared page which part to play.
    WindowConfig rec;
    rec.label = "recorder";
    rec.url = "index.html?recorder";
    rec.width = 144;
    rec.height = 50;
    auto w = app.create_window(rec);
    if (!w) return Err(w.error());
    // A second launch of the same program with a URL hands it over and exits.
    std::thread([] {
      // Other threads exist at this point, so the child does nothing between fork and exec that
      // could need a lock one of them held.
      pid_t pid = fork();
      if (pid == 0) {
        execl(g_self.c_str(), g_self.c_str(), "--second-launch", g_app_id.c_str(),
              "quorvi-desktop://auth/complete?id=abc", nullptr);
        // Reached when execl fails. _exit skips the exit handlers and stream flushing that belong
        // to the parent's copied state.
        _exit(127);
      }
      int status = 0;
      // Reaps the child. Its status is not checked: a launch that fails leaves deep_links empty,
      // and the watchdog then ends the test.
      waitpid(pid, &status, 0);
    }).detach();
    return Ok();
  });
  auto built = build_gtk_app(b, gui_context());
  ASSERT_TRUE(built) << built.error();
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    // 200 waits of 100 ms give the pages about 20 seconds. Sleeping in short steps lets the thread
    // notice a normal finish within a tenth of a second.
    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Code 3 tells a timeout from the normal exit code 0.
    if (!finished && app_ptr) app_ptr->request_exit(3);
  });
  // Blocks this thread in the GTK loop until request_exit is called.
  int code = (*built)->run(nullptr);
  finished = true;
  // The join comes before the ASSERT, because a failed ASSERT returns at once and destroying a
  // thread that is still joinable terminates the program.
  watchdog.join();
  ASSERT_EQ(code, 0) << "timed out waiting for the pages";

  const Json& main = reports["main"];
  EXPECT_EQ(main["label"], "main");
  EXPECT_TRUE(main["secure"].get<bool>());
  EXPECT_TRUE(main["hasFetch"].get<bool>());
  EXPECT_TRUE(main["inlineBlocked"].get<bool>());
  EXPECT_EQ(main["echo"]["echo"]["a"], 1);
  EXPECT_EQ(main["echo"]["window"], "main");
  EXPECT_EQ(main["failError"], "Wait for Quorvi to finish working with your recording, then quit again.");
  EXPECT_TRUE(main["failIsString"].get<bool>());
  // Neither the page nor its frames can reach the channel itself, and no secret leaks.
  EXPECT_TRUE(main["leaked"].is_null()) << main["leaked"].dump();
  EXPECT_FALSE(main["pageHandler"].get<bool>());
  EXPECT_EQ(main["frame"]["frame"], "no-handler");
  EXPECT_FALSE(main["frame"]["bridge"].get<bool>());
  EXPECT_EQ(main["sse"]["status"], 200);
  ASSERT_EQ(main["sse"]["chunks"].size(), 3u) << main["sse"].dump();
  EXPECT_EQ(main["sse"]["chunks"][2]["text"], "event: tick\ndata: 2\n\n");
  // The frames were sent about 600 ms apart; the limit of 400 leaves room for jitter but would
  // fail if they had been held back and delivered together.
  EXPECT_GT(main["sse"]["chunks"][2]["at"].get<double>() - main["sse"]["chunks"][0]["at"].get<double>(), 400.0);
  EXPECT_EQ(main["outOfScope"], "TypeError");
  EXPECT_EQ(main["form"]["type"], "multipart/form-data; boundary=");
  EXPECT_FALSE(main["form"]["evil"].get<bool>());
  ASSERT_EQ(main["form"]["parts"].size(), 2u) << main["form"].dump();
  // A body of several pieces, as a form with a file and as raw bytes, arrives whole.
  const Json& big_form = main["bigForm"]["parts"];
  ASSERT_EQ(big_form.size(), 2u) << main["bigForm"].dump();
  for (const auto& part : big_form) {
    if (part["name"] == "mode") {
      EXPECT_EQ(part["value"], "general");
    } else {
      EXPECT_EQ(part["name"], "audio");
      EXPECT_EQ(part["filename"], "big.wav");
      EXPECT_EQ(part["type"], "audio/wav");
      // 5242883 bytes is not a multiple of 1024, so a body cut into pieces of whole kilobytes ends
      // with a short one, where a length mistake would show.
      EXPECT_EQ(part["size"], 5 * 1024 * 1024 + 3);
      EXPECT_EQ(part["sum"], main["bigSum"]);
    }
  }
  EXPECT_EQ(main["raw"]["size"], 5 * 1024 * 1024 + 2);
  // The header arrives as text, so the expected length is compared as the string "5242882".
  EXPECT_EQ(main["raw"]["length"], std::to_string(5 * 1024 * 1024 + 2));
  EXPECT_EQ(main["raw"]["sum"], main["rawSum"]);
  // The server helper returns an empty string for an absent header, so raw bytes must not be given
  // a content type on the way.
  EXPECT_EQ(main["raw"]["type"], "");
  EXPECT_TRUE(main["callerBytesKept"].get<bool>());
  EXPECT_EQ(main["scheme"]["status"], 206);
  EXPECT_EQ(main["scheme"]["range"], "bytes 0-3/4");
  EXPECT_EQ(main["scheme"]["body"], "main");
  Json expected_main = Json::array();
  for (int i = 0; i < 100; ++i) expected_main.push_back(i);
  // Equality of the whole array checks that nothing is lost, doubled or out of order, and that the
  // recorder's private event did not reach this window.
  EXPECT_EQ(main["seen"], expected_main);

  const Json& rec = reports["recorder"];
  Json expected_rec = Json::array({"r:x"});
  for (int i = 0; i < 100; ++i) expected_rec.push_back(i);
  EXPECT_EQ(rec["seen"], expected_rec);

  ASSERT_EQ(deep_links.size(), 1u);
  EXPECT_EQ(Json::parse(deep_links[0]), Json::array({"quorvi-desktop://auth/complete?id=abc"}));
}

namespace {

// The frame the X server gives the toplevel titled `title` (width, height, left edge, and the
// bottom edge's distance from the bottom of the screen), or none while it is not mapped.
std::optional<std::array<int, 4>> mapped_frame(const char* title) {
  // Must run on the GTK thread, as it walks live widgets. If several windows carry the title, the
  // last one listed wins.
  std::optional<std::array<int, 4>> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    // A window without a title or without a GDK window yet is passed over before its geometry is
    // asked for.
    if (!t || std::string(t) != title || !gw || !gtk_widget_get_mapped(GTK_WIDGET(w))) continue;
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    GdkRectangle screen;
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    // X counts y downwards from the top, while the tests place windows by their distance from the
    // bottom. On a screen 768 high, a frame 50 high at y 618 gives 768 - 668 = 100.
    out = std::array<int, 4>{r.width, r.height, r.x, screen.height - (r.y + r.height)};
  }
  // The list belongs to the caller but the windows in it do not, so just the list is freed.
  g_list_free(all);
  return out;
}

}  // namespace

// A window the user cannot resize takes every size it is given: it grows, shrinks again while
// shown (the recording controls collapse), and shows with the size it was given while hidden
// (they reopen collapsed after a recording that ended expanded).
TEST(ShellGui, FixedSizeWindowShrinksAsWellAsGrows) {
  App* app_ptr = nullptr;
  std::shared_ptr<Window> probe;
  // One entry for each measurement, in order. An unmapped window leaves an empty entry, so it
  // shows up as a mismatch and does not shift the others.
  std::vector<std::optional<std::array<int, 4>>> seen;
  Builder b = gui_builder([](App&, CommandCall) { return false; });
  b.setup([&](App& app) -> Status {
    app_ptr = &app;
    WindowConfig c;
    c.label = "recorder";
    c.url = "index.html?recorder";
    c.title = "Size probe";
    c.width = 144;
    c.height = 50;
    // As the recording controls are.
    c.resizable = false;
    c.decorations = false;
    c.transparent = true;
    c.background = Rgba{0, 0, 0, 0};
    c.always_on_top = true;
    c.visible_on_all_workspaces = true;
    c.focused = false;
    c.focusable = false;
    // Starts hidden, so the driver can set size and place before the window is first shown.
    c.visible = false;
    c.create_at_start = false;
    auto w = app.create_window(c);
    if (!w) return Err(w.error());
    probe = *w;
    return Ok();
  });
  auto built = build_gtk_app(b, gui_context());
  ASSERT_TRUE(built) << built.error();
  // The main thread is busy in run, so a second thread scripts the steps and posts each one to the
  // main executor.
  std::thread driver([&] {
    while (!app_ptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Runs fn on the main thread and returns after it has finished, which makes capturing locals
    // by reference sound. The pause that follows is spent on the driver thread, so the GTK loop
    // stays free to handle the resize.
    auto on_main = [&](std::function<void()> fn) {
      auto [tx, rx] = runtime::oneshot<bool>();
      app_ptr->main_executor().post([fn, tx = std::move(tx)]() mutable {
        fn();
        tx.send(true);
      });
      (void)rx.wait();
      // Let the X server and GTK settle the new geometry.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    // Posted as a task of its own after the pause; measured in the same task as the change, the
    // geometry could still be the old one.
    const auto measure = [&] { seen.push_back(mapped_frame("Size probe")); };
    // Collapsed at the bottom right, growing to the left and back, as the controls do.
    const auto place = [&](Size size, Point origin) {
      (void)probe->set_size(size);
      (void)probe->set_position(origin);
    };
    on_main([&] {
      place({144, 50}, {500, 100});
      (void)probe->show();
    });
    on_main(measure);
    // The right edge stays put while the window grows: 500 + 144 and 308 + 336 are both 644.
    on_main([&] { place({336, 227}, {308, 100}); });
    on_main(measure);
    on_main([&] { place({144, 50}, {500, 100}); });
    on_main(measure);
    on_main([&] { place({336, 179}, {308, 100}); });
    on_main(measure);
    on_main([&] { (void)probe->hide(); });
    // The last size shown was 336 by 179. If a size set while hidden were dropped, the window
    // would come back with that one.
    on_main([&] {
      place({144, 50}, {500, 100});
      (void)probe->show();
    });
    on_main(measure);
    app_ptr->request_exit(0);
  });
  int code = (*built)->run(nullptr);
  driver.join();
  ASSERT_EQ(code, 0);
  // Every size and place as asked, hidden or not.
  using Frame = std::optional<std::array<int, 4>>;
  // The five measurements in order: collapsed, expanded, collapsed again, expanded to another
  // height, and collapsed after the hidden change.
  EXPECT_EQ(seen, (std::vector<Frame>{std::array{144, 50, 500, 100}, std::array{336, 227, 308, 100},
                                       std::array{144, 50, 500, 100}, std::array{336, 179, 308, 100},
                                       std::array{144, 50, 500, 100}}));
}

// Sub-frames load what the page's policy allows them and keep it; the main frame tries each of
// those ways out in turn and stays on, or comes straight back to, the app origin.
TEST(ShellGui, FramesLoadWhatThePolicyAllowsAndTheMainFrameStays) {
  Context ctx = gui_context();
  // Replaces the shared policy. Scripts fall back to default-src, so the page can run its own
  // files, while frames may also come from blob: and quorvi-visual: addresses.
  ctx.csp = "default-src 'self'; frame-src 'self' blob: quorvi-visual:";
  ctx.windows[0].url = "frames.html";
  std::mutex m;
  Json report;
  // One entry for each way out the main frame has tried, in the order the page tried them.
  std::vector<Json> stayed;
  std::vector<std::string> visual_requests;
  App* app_ptr = nullptr;
  Builder b = gui_builder([&](App& app, CommandCall call) {
    std::lock_guard lk(m);
    if (call.name == "report") report = call.args;
    else if (call.name == "left") stayed.push_back(call.args);
    else return false;
    call.reply->ok(nullptr);
    // The exit counts the "left" messages alone, so the page has to send its report before the
    // fifth of them.
    if (stayed.size() == 5) app.request_exit(0);
    return true;
  });
  b.register_uri_scheme("quorvi-visual", [&](App&, const SchemeRequest& req) {
    {
      std::lock_guard lk(m);
      visual_requests.push_back(req.url);
    }
    SchemeResponse r;
    // Two resources share this handler: the script, and for any other address an HTML page that
    // loads it. The script posts the frame's own address to the parent, which shows that the frame
    // loaded and under which URL.
    if (req.url.ends_with("/v.js")) {
      r.headers = {{"Content-Type", "text/javascript"}};
      r.body = "parent.postMessage({ visual: location.href }, '*');";
    } else {
      r.headers = {{"Content-Type", "text/html"}};
      r.body = "<!doctype html><p>visual</p><script src=\"quorvi-visual://localhost/v.js\"></script>";
    }
    return r;
  });
  b.setup([&](App& app) -> Status {
    app_ptr = &app;
    return Ok();
  });
  auto built = build_gtk_app(b, ctx);
  ASSERT_TRUE(built) << built.error();
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    // Allows about 30 seconds for the frames to load and for all five attempts.
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished && app_ptr) app_ptr->request_exit(3);
  });
  int code = (*built)->run(nullptr);
  finished = true;
  watchdog.join();
  std::lock_guard lk(m);
  EXPECT_EQ(code, 0) << "the main frame left: " << Json(stayed).dump() << " " << report.dump();
  EXPECT_EQ(report["srcdoc"]["href"], "about:srcdoc") << report.dump();
  EXPECT_EQ(report["srcdoc"]["text"], "from srcdoc");
  EXPECT_EQ(report["blob"]["href"], report["blob"]["expected"]);
  EXPECT_EQ(report["blob"]["text"], "from blob");
  EXPECT_EQ(report["visual"], "quorvi-visual://localhost/assistant-visual.html");
  EXPECT_EQ(report["elsewhere"], "about:blank");
  ASSERT_EQ(stayed.size(), 5u);
  // The path is left open on purpose of the rule above: a main frame that came back may be on
  // another page, as long as the origin is the app's.
  for (const auto& s : stayed) EXPECT_TRUE(s["href"].get<std::string>().starts_with("quorvi-app://localhost/")) << s.dump();
  // Whatever has a response is refused before the main frame leaves.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(stayed[i]["how"], "stayed") << stayed[i].dump();
}

namespace {

// The save dialog the shell shows, once it is up (a file chooser among the toplevels).
GtkFileChooser* open_file_chooser() {
  // Null while no dialog is visible, so callers can poll it. It reads GTK's window list and
  // belongs on the main thread.
  GtkFileChooser* out = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) out = GTK_FILE_CHOOSER(l->data);
  g_list_free(all);
  return out;
}

// A file that does not exist yet reads as empty, which lets the driver poll for a download by its
// size.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The page's downloads go through the save dialog: it suggests the page's name in the
// downloads folder, the bytes land where it says, a cancelled dialog is no failure, a failed
// write is reported to the page, and a frame's own download link gets no dialog at all.
TEST(ShellGui, DownloadsGoWhereTheSaveDialogSays) {
  // The driver thread sends the page one step at a time and plays the user in each save dialog.
  // What the dialogs suggested and what the page reported is checked after the loop ends.
  Context ctx = gui_context();
  ctx.windows[0].url = "downloads.html";
  ctx.csp = "default-src 'self'; frame-src 'self'";
  std::mutex m;
  Json report;
  bool ready = false;
  App* app_ptr = nullptr;
  Builder b = gui_builder([&](App&, CommandCall call) {
    std::lock_guard lk(m);
    if (call.name == "ready") ready = true;
    else if (call.name == "report") report = call.args;
    else return false;
    call.reply->ok(nullptr);
    return true;
  });
  b.setup([&](App& app) -> Status {
    app_ptr = &app;
    return Ok();
  });
  auto built = build_gtk_app(b, ctx);
  ASSERT_TRUE(built) << built.error();
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a string literal.
  char dir_template[] = "/tmp/quorvi-download-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  struct Seen {
    std::string name, folder;
  };
  // Filled on the main thread while the driver waits for it, and read after the driver has been
  // joined, so it needs no lock.
  std::vector<Seen> dialogs;
  bool frame_dialog = false;
  std::string saved, data_file;
  std::thread driver([&] {
    while (!app_ptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Tries pred at once and then every 100 ms, so 100 tenths means roughly ten seconds. It
    // returns false when time runs out instead of failing the test itself.
    auto until = [](auto pred, int tenths) {
      for (int i = 0; i < tenths; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    };
    // Waits for fn to finish on the main thread. The lambdas passed in write to the driver's
    // locals, which must still be there when fn runs.
    auto on_main = [&](std::function<void()> fn) {
      auto [tx, rx] = runtime::oneshot<bool>();
      app_ptr->main_executor().post([fn, tx = std::move(tx)]() mutable {
        fn();
        tx.send(true);
      });
      (void)rx.wait();
    };
    // Waits for the dialog, notes what it suggests, and answers it.
    auto answer = [&](std::function<void(GtkFileChooser*)> with) {
      // Set once a dialog has been found and answered; each poll before that leaves it false and
      // tries again. A dialog that does not open within about ten seconds makes the result false.
      bool answered = false;
      until([&] {
        on_main([&] {
          GtkFileChooser* fc = open_file_chooser();
          if (!fc) return;
          // GTK hands over a new string, or null when the dialog has no current folder; g_free
          // accepts both.
          char* folder = gtk_file_chooser_get_current_folder(fc);
          dialogs.push_back({gtk_file_chooser_get_current_name(fc), folder ? folder : ""});
          g_free(folder);
          with(fc);
          answered = true;
        });
        return answered;
      }, 100);
      return answered;
    };
    auto step = [&](const char* name) { app_ptr->emit_to("main", "do", Json{{"step", name}}); };
    const auto accept = [](GtkFileChooser* fc) { gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT); };
    if (until([&] { std::lock_guard lk(m); return ready; }, 100)) {
      step("blob");
      answer([&](GtkFileChooser* fc) {
        gtk_file_chooser_set_current_folder(fc, dir.c_str());
        gtk_file_chooser_set_current_name(fc, "saved.md");
        accept(fc);
      });
      // Content alone does not prove the download is complete, so this also waits until the
      // .wkdownload file beside it is gone before reading.
      until([&] { return file_text(dir + "/saved.md").size() > 0 && !std::filesystem::exists(dir + "/saved.md.wkdownload"); }, 100);
      saved = file_text(dir + "/saved.md");
      step("frame");
      // An absent dialog gives nothing to wait for, so the test allows a fixed 1.5 seconds and
      // then looks once.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      on_main([&] { frame_dialog = open_file_chooser() != nullptr; });
      step("data");
      // The cancelled download must add nothing to the page's failures, which are expected to hold
      // fail.md alone.
      answer([](GtkFileChooser* fc) { gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_CANCEL); });
      step("fail");
      answer([&](GtkFileChooser* fc) {
        // A folder no one may write in.
        gtk_file_chooser_set_current_folder(fc, "/proc");
        gtk_file_chooser_set_current_name(fc, "fail.md");
        accept(fc);
      });
      // Gives the failed write time to reach the page as an event before the page is asked for its
      // report.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      step("report");
      until([&] { std::lock_guard lk(m); return !report.is_null(); }, 100);
    }
    // Outside the if, so the loop also ends when the page did not become ready; the dialog count
    // then fails the test.
    app_ptr->request_exit(0);
  });
  int code = (*built)->run(nullptr);
  driver.join();
  ASSERT_EQ(code, 0);
  ASSERT_EQ(dialogs.size(), 3u) << "one dialog for each of the page's own downloads";
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The suggestion is expected in the user's downloads folder, or in the home folder when none is
  // configured or it does not exist.
  const std::string start = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
  EXPECT_EQ(dialogs[0].name, "full-notes.md");
  EXPECT_EQ(dialogs[0].folder, start);
  EXPECT_EQ(dialogs[1].name, "data.txt");
  // The escapes are the UTF-8 bytes of an accented e and a check mark, so a change of encoding on
  // the way to disk would show.
  EXPECT_EQ(saved, "# Notes\n\nFrom the page: \xc3\xa9\xe2\x9c\x93\n");
  EXPECT_FALSE(frame_dialog) << "a frame's download asked where to save";
  // Covers a frame download that was saved without asking, which the missing dialog would not
  // reveal.
  EXPECT_FALSE(std::filesystem::exists(start + "/frame.md"));
  std::lock_guard lk(m);
  ASSERT_EQ(report["failures"].size(), 1u) << report.dump();
  EXPECT_EQ(report["failures"][0]["fileName"], "fail.md");
  EXPECT_EQ(report["failures"][0]["error"], "The file could not be saved.");
  std::filesystem::remove_all(dir);
}

// The program plays two parts: normally it runs the tests, but started with --second-launch, an
// application id and a URL it acts as another launch of the same application.
int main(int argc, char** argv) {
  char buf[4096];
  // readlink adds no terminator, so one byte is kept free for the zero written below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    g_self = buf;
  }
  if (argc == 4 && std::string(argv[1]) == "--second-launch") {
    g_app_id = argv[2];
    // Drops the marker and the id, so the shell sees the arguments of an ordinary launch: the
    // program and its URL.
    char* args[] = {argv[0], argv[3], nullptr};
    set_process_args(2, args);
    Builder b = gui_builder([](App&, CommandCall) { return false; });
    auto built = build_gtk_app(b, gui_context());
    // Exit code 2 means the application could not be built, 1 that its run ended with an error.
    if (!built) return 2;
    return (*built)->run(nullptr) == 0 ? 0 : 1;
  }
  // The process id keeps test runs going on at the same time from being taken for launches of one
  // application.
  g_app_id = "app.quorvi.shelltest.p" + std::to_string(getpid());
  // Passes on the program name alone, so test-runner flags are not presented to the shell as
  // launch arguments.
  set_process_args(1, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
