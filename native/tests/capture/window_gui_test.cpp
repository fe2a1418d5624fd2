// The recording-controls window on a real X display: it opens at the bottom right of the
// screen under the mouse, and a move from the grip moves the real window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "features/capture/mod.h"
#include "features/capture/window.h"
#include "platform/shell/gtk.h"

using namespace quorvi;
using namespace quorvi::shell;
using namespace quorvi::features::capture;

namespace {

std::string g_app_id;

struct X11Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

// What the X server says about the window with this title.
std::optional<X11Geometry> xwininfo(const std::string& title) {
  std::string cmd = "xwininfo -name '" + title + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) return std::nullopt;
  auto field = [&](const char* name) -> std::optional<int> {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(std::string(name) + R"(:\s+(-?\d+))"))) return std::nullopt;
    return std::stoi(m[1]);
  };
  auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
  auto w = field("Width"), h = field("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return X11Geometry{*x, *y, *w, *h, out.find("IsViewable") != std::string::npos};
}

// Polls until the window is shown where `pred` wants it (the X server answers asynchronously).
std::optional<X11Geometry> wait_for(const std::function<bool(const X11Geometry&)>& pred) {
  std::optional<X11Geometry> last;
  for (int i = 0; i < 200; ++i) {
    last = xwininfo(window::kRecorderTitle);
    if (last && last->viewable && pred(*last)) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return last;
}

}  // namespace

TEST(ControlsWindowGui, OpensBottomRightAndMovesFromTheGrip) {
  Context c;
  c.product_name = "Quorvi";
  c.identifier = g_app_id;
  c.csp = "default-src 'self'";
  WindowConfig main;
  main.label = "main";
  main.title = "Quorvi";
  main.width = 400;
  main.height = 300;
  c.windows.push_back(main);
  c.capabilities.push_back({"main", true, false, {}});
  c.capabilities.push_back({"recorder", true, false, {}});

  std::atomic<bool> done{false};
  std::optional<X11Geometry> opened, moved;
  window::PlacementResult expected;
  double screen_height = 0;
  Rect work_area;
  std::string failure;

  Builder b;
  b.manage(make_capture());
  b.setup([&](App& app) -> Status {
    if (auto st = window::setup(app); !st) return st;
    // What the placement should give, from the real screens and mouse.
    window::PlacementInput in;
    in.current = {0, 0, 144, 50};
    in.mouse = app.cursor_position();
    in.screens = app.monitors();
    for (const auto& m : in.screens) screen_height = std::max(screen_height, m.frame.y + m.frame.height);
    if (in.screens.empty()) return Err("no screen");
    work_area = in.screens.front().visible_frame;
    for (const auto& m : in.screens)
      if (in.mouse && m.frame.contains(*in.mouse)) {
        work_area = m.visible_frame;
        break;
      }
    auto placed = window::place_overlay(in);
    if (!placed) return Err(placed.error());
    expected = *placed;
    std::thread([&app, &opened, &moved, &failure, &expected, &screen_height, &done] {
      if (auto st = window::show(app); !st) failure = st.error();
      const int want_x = static_cast<int>(expected.frame.x);
      const int want_top = static_cast<int>(screen_height - (expected.frame.y + expected.frame.height));
      opened = wait_for([&](const X11Geometry& g) { return g.x == want_x && g.y == want_top; });
      // The page drags 30 to the right and 40 up (its y grows downward).
      if (auto st = window::move_overlay(app, 30, -40); !st) failure = st.error();
      moved = wait_for([&](const X11Geometry& g) { return g.x == want_x + 30 && g.y == want_top - 40; });
      done = true;
      app.request_exit(0);
    }).detach();
    return Ok();
  });
  auto built = build_gtk_app(b, c);
  ASSERT_TRUE(built) << built.error();
  App* app = built->get();
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) app->request_exit(3);
  });
  int code = app->run([](App& a, const RunEvent& ev) {
    if (ev.kind == RunEventKind::ExitRequested && !window::allow_exit(a)) ev.prevent();
  });
  watchdog.join();
  ASSERT_EQ(code, 0) << "timed out";
  EXPECT_EQ(failure, "");

  // Collapsed, 22 in from the right and bottom edges of the work area under the mouse.
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->width, 144);
  EXPECT_EQ(opened->height, 50);
  EXPECT_EQ(opened->x, static_cast<int>(expected.frame.x));
  EXPECT_EQ(opened->y, static_cast<int>(screen_height - expected.frame.y - 50));
  EXPECT_EQ(expected.frame.x, work_area.x + work_area.width - 144 - 22);
  EXPECT_EQ(expected.frame.y, work_area.y + 22);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, opened->x + 30);
  EXPECT_EQ(moved->y, opened->y - 40);
  EXPECT_EQ(moved->width, 144);
}

int main(int argc, char** argv) {
  g_app_id = "app.quorvi.capturegui.p" + std::to_string(getpid());
  set_process_args(1, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
