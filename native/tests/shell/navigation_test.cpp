// Which frame may go where: the main frame only to the app origin, a sub-frame to what the
// page's policy lists for frames.
#include <gtest/gtest.h>

#include "platform/shell/navigation.h"

using quorvi::shell::NavigationPolicy;

TEST(NavigationPolicy, SubFramesFollowTheFrameSourcesAndTheMainFrameStaysHome) {
  // With frame-src present, default-src has no say over frames.
  const NavigationPolicy p(
      "default-src 'self'; script-src 'self'; frame-src 'self' blob: quorvi-visual: https://app.quorvi.example",
      "quorvi-app://localhost");
  // Whatever the main frame may load, any frame may load too, never the other way round. The near
  // misses matter most: "localhostile" only begins like the app's host, and the bare origin
  // without a slash is refused. Case and an explicit :443 make no difference to the https source,
  // but user info, a longer host or plain http do.
  struct Case {
    const char* uri;
    bool any_frame, main_frame;
  } cases[] = {
      {"quorvi-app://localhost/index.html", true, true},
      {"quorvi-app://localhost/notes/1?x#y", true, true},
      {"quorvi-app://localhostile/index.html", false, false},
      {"quorvi-app://localhost", false, false},
      {"about:srcdoc", true, false},
      {"about:blank", true, false},
      {"blob:quorvi-app://localhost/6d1c0e1a", true, false},
      {"BLOB:null/6d1c0e1a", true, false},
      {"quorvi-visual://localhost/assistant-visual.html", true, false},
      {"https://app.quorvi.example/share/abc", true, false},
      {"https://APP.quorvi.example:443/", true, false},
      {"https://app.quorvi.example.evil/", false, false},
      {"https://user@app.quorvi.example/", false, false},
      {"http://app.quorvi.example/", false, false},
      {"https://elsewhere.example/", false, false},
      {"data:text/html,<p>x", false, false},
      {"javascript:alert(1)", false, false},
      {"quorvi-audio://localhost/draft/x", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.any_frame_may_load(c.uri), c.any_frame) << c.uri;
    EXPECT_EQ(p.main_frame_may_load(c.uri), c.main_frame) << c.uri;
  }
}

TEST(NavigationPolicy, FrameSourcesFallBackAsTheBrowserDoes) {
  // Without frame-src, child-src governs frames, then default-src.
  const NavigationPolicy child("default-src 'self' blob:; child-src quorvi-visual:", "quorvi-app://localhost");
  EXPECT_TRUE(child.any_frame_may_load("quorvi-visual://localhost/a.html"));
  // child-src replaces default-src and is not added to it, so the blob: listed there no longer
  // counts.
  EXPECT_FALSE(child.any_frame_may_load("blob:quorvi-app://localhost/1"));
  // The app's own origin loads although child-src does not list 'self'.
  EXPECT_TRUE(child.any_frame_may_load("quorvi-app://localhost/x.html"));

  const NavigationPolicy fallback("default-src 'self'", "quorvi-app://localhost");
  EXPECT_TRUE(fallback.any_frame_may_load("blob:quorvi-app://localhost/1"));
  // 'self' covers blobs made by the app's origin; a blob of the null origin would need blob: in
  // the list.
  EXPECT_FALSE(fallback.any_frame_may_load("blob:null/1"));
  EXPECT_FALSE(fallback.any_frame_may_load("quorvi-visual://localhost/a.html"));

  const NavigationPolicy none("frame-src 'none'", "quorvi-app://localhost");
  EXPECT_FALSE(none.any_frame_may_load("blob:quorvi-app://localhost/1"));
  // Even 'none' leaves about:srcdoc loadable.
  EXPECT_TRUE(none.any_frame_may_load("about:srcdoc"));
}
