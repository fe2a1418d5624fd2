// The compiled-in application context and the rules for building one from its sources.
#include "app/context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/shell/assets.h"

namespace {

using quorvi::app::BuildSettings;
using quorvi::app::ContextSources;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened is recorded as a
// non-fatal failure naming the path, and the function still returns, with an empty string.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The repository's own configuration files with settings chosen by the test.
struct RealSources {
  // The three texts are read when the object is constructed. QUORVI_NATIVE_DIR has to expand to a
  // string literal, because it is joined to the path by literal concatenation.
  std::string conf = read(QUORVI_NATIVE_DIR "/app/quorvi.conf.json");
  std::string main = read(QUORVI_NATIVE_DIR "/app/capabilities/main.json");
  std::string recorder = read(QUORVI_NATIVE_DIR "/app/capabilities/recorder.json");

  // Callers keep the RealSources object, and any edited text, in named variables, so the text
  // outlives the sources whether or not they hold copies.
  ContextSources with(BuildSettings s) const {
    ContextSources src;
    src.config_json = conf;
    src.capability_jsons = {main, recorder};
    src.settings = s;
    return src;
  }
};

// The URLs are deliberately not in normal form: two end in a slash and one has capitals in its
// host. PolicyFollowsTheSettings checks what becomes of them.
BuildSettings production() {
  BuildSettings s;
  s.api_base_url = "https://api.example.com/";
  s.workspace_web_url = "https://Workspace.Example.com";
  s.update_base_url = "https://downloads.example.com/desktop/";
  s.update_pubkey = "UldRZXhhbXBsZQ==";
  return s;
}

// The expected values are literals, so a change to the configured identity or window has to be
// repeated here.
TEST(GeneratedContext, FillsIdentityAndTheMainWindow) {
  const quorvi::shell::Context ctx = quorvi::app::generated_context();
  EXPECT_EQ(ctx.product_name, "Quorvi");
  EXPECT_EQ(ctx.version, "0.1.2");
  EXPECT_EQ(ctx.identifier, "app.quorvi.desktop");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The one-element list of schemes below needs none.
  EXPECT_EQ(ctx.icons, (std::vector<std::string>{"icons/icon.icns", "icons/icon.png"}));
  EXPECT_EQ(ctx.dev_url, "http://127.0.0.1:1420/");
  EXPECT_EQ(ctx.frontend_dist, "../dist");
  EXPECT_EQ(ctx.deep_link_schemes, std::vector<std::string>{"quorvi-desktop"});
  EXPECT_TRUE(ctx.updater_require_signed_version);
  // The context must refer to the embedded table itself, and the count must be the one that
  // belongs to it.
  EXPECT_EQ(ctx.assets, quorvi::app::embedded_assets());
  EXPECT_EQ(ctx.asset_count, quorvi::app::embedded_asset_count());

  // A fatal check, because windows[0] on an empty vector would be undefined behaviour.
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvi");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 830);
  EXPECT_EQ(w.min_width, 880);
  EXPECT_EQ(w.min_height, 600);
  // The configured colour is #EAF0F6: EA is 234, F0 is 240 and F6 is 246. Six digits carry no
  // alpha, and the result is expected to be opaque.
  EXPECT_EQ(w.background.r, 234);
  EXPECT_EQ(w.background.g, 240);
  EXPECT_EQ(w.background.b, 246);
  EXPECT_EQ(w.background.a, 255);
  EXPECT_TRUE(w.hidden_title);
  EXPECT_EQ(w.title_bar_style, quorvi::shell::TitleBarStyle::Transparent);
  EXPECT_TRUE(w.zoom_hotkeys);
  // Flags are joined into one expression here and below, so a failure tells that one of them is
  // off but not which.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_TRUE(w.visible && w.focused && w.focusable && w.create_at_start && w.drag_drop);
  EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.always_on_bottom ||
               w.visible_on_all_workspaces || w.skip_taskbar || w.incognito || w.javascript_disabled);
}

TEST(GeneratedContext, GrantsEventsToBothWindowsAndHttpOnlyToMain) {
  const quorvi::shell::Context ctx = quorvi::app::generated_context();
  const auto* main = ctx.grant("main");
  const auto* recorder = ctx.grant("recorder");
  // Both pointers are dereferenced below, so a missing grant has to end the test here.
  ASSERT_NE(main, nullptr);
  ASSERT_NE(recorder, nullptr);
  EXPECT_TRUE(main->events);
  EXPECT_TRUE(main->http);
  // The first pattern is derived from the context's own base URL, since that is a build setting
  // and the test fixes no value for it. The comparison is also sensitive to order.
  EXPECT_EQ(main->http_scope, (std::vector<std::string>{ctx.api_base_url + "/**", "http://api.localhost:4000/**",
                                                        "http://127.0.0.1:4000/**"}));
  EXPECT_EQ(main->areas, (std::vector<std::string>{"events", "http", "app", "windows", "webviews", "menus", "tray",
                                                   "images", "paths", "resources"}));
  EXPECT_TRUE(recorder->events);
  EXPECT_FALSE(recorder->http);
  EXPECT_TRUE(recorder->http_scope.empty());
  EXPECT_EQ(recorder->areas, std::vector<std::string>{"events"});
  // A label without a capability gives null, not some default grant.
  EXPECT_EQ(ctx.grant("other"), nullptr);
}

TEST(BuildContext, PolicyFollowsTheSettings) {
  RealSources real;
  auto ctx = quorvi::app::build_context(real.with(production()));
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->csp,
            "default-src 'self'; "
            "script-src 'self'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https:; "
            "font-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost https://api.example.com http://api.localhost:4000 "
            "http://127.0.0.1:4000; "
            "media-src 'self' blob: quorvi-audio: https://api.example.com http://api.localhost:4000; "
            "frame-src 'self' blob: quorvi-visual: https://workspace.example.com");
  EXPECT_EQ(ctx->grant("main")->http_scope.front(), "https://api.example.com/**");
  EXPECT_EQ(ctx->api_base_url, "https://api.example.com");
  EXPECT_EQ(ctx->workspace_web_url, "https://workspace.example.com");
  // The update base keeps its path and loses just the final slash, whereas an API base with a path
  // is refused, as the malformed cases show.
  EXPECT_EQ(ctx->update_base_url, "https://downloads.example.com/desktop");
  EXPECT_EQ(ctx->updater_pubkey, "UldRZXhhbXBsZQ==");
}

TEST(BuildContext, MediaOriginHookWidensOnlyMediaSources) {
  RealSources real;
  auto ctx = quorvi::app::build_context(real.with(production()));
  ASSERT_TRUE(ctx) << ctx.error();
  const std::string widened = quorvi::shell::csp_with_media_origin(*ctx, "http://127.0.0.1:39001");
  // Matching through to "; frame-src" shows that the new origin is the last media source.
  EXPECT_NE(widened.find("media-src 'self' blob: quorvi-audio: https://api.example.com http://api.localhost:4000 "
                         "http://127.0.0.1:39001; frame-src"),
            std::string::npos)
      << widened;
  // The text may grow by one space and the 22 characters of the origin, 23 in all, so nothing else
  // was added elsewhere.
  EXPECT_EQ(widened.size(), ctx->csp.size() + std::string(" http://127.0.0.1:39001").size());
}

TEST(Origin, NormalFormOfHttpUrls) {
  // Outer spaces, path, query and fragment go, scheme and host become lower case, and a port is
  // dropped when it is the scheme's default: 443 for https, 80 for http. Port 4000 and the IPv6
  // brackets stay.
  const std::pair<const char*, const char*> ok[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"  HTTPS://API.Example.com:443/v1?x=1#f ", "https://api.example.com"},
      {"http://127.0.0.1:4000/", "http://127.0.0.1:4000"},
      {"http://localhost:80", "http://localhost"},
      {"http://[::1]:8080/path", "http://[::1]:8080"},
  };
  for (const auto& [in, out] : ok) {
    auto o = quorvi::app::origin_of(in);
    ASSERT_TRUE(o) << in << ": " << o.error();
    EXPECT_EQ(*o, out);
  }
  // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. A semicolon in a host
  // matters because origins are placed in the policy, where it ends a directive.
  for (const char* bad : {"", "api.example.com", "ftp://example.com", "https://", "https://user:pw@example.com",
                          "https://example.com:", "https://example.com:0", "https://example.com:65536",
                          "https://example.com:4a", "https://exa mple.com", "https://exa;mple.com", "https://[::1"})
    EXPECT_FALSE(quorvi::app::origin_of(bad)) << bad;
}

// Changes the first occurrence only. Text that is not found is a failure, since a case would
// otherwise run on an unedited file without anyone noticing.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  auto p = s.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

TEST(BuildContext, MalformedConfigurationIsAnError) {
  RealSources real;
  struct Case {
    const char* what;
    std::string conf, main;
    BuildSettings settings;
  };
  const BuildSettings good = production();
  BuildSettings with_path = good;
  with_path.api_base_url = "https://api.example.com/v1";
  BuildSettings not_url = good;
  not_url.workspace_web_url = "workspace.example.com";
  BuildSettings bad_key = good;
  bad_key.update_pubkey = "not base64!";
  // Each row departs from the good inputs in one source or one setting. For instance, G is no
  // hexadecimal digit, "data:; script-src *" would open a second directive, and giving main's
  // capability to recorder leaves that window with two.
  const Case cases[] = {
      {"not JSON", real.conf.substr(0, 40), real.main, good},
      {"misspelt window option", replace(real.conf, "\"minWidth\"", "\"minWidht\""), real.main, good},
      {"bad colour", replace(real.conf, "#EAF0F6", "#EAF0G6"), real.main, good},
      {"unknown title bar style", replace(real.conf, "\"transparent\",", "\"clear\","), real.main, good},
      {"negative size", replace(real.conf, "\"width\": 1280", "\"width\": -1"), real.main, good},
      {"unknown setting reference", replace(real.conf, "${update_pubkey}", "${secret}"), real.main, good},
      {"source that would end the directive", replace(real.conf, "\"data:\"]", "\"data:; script-src *\"]"), real.main,
       good},
      {"http without patterns", real.conf, replace(real.main, "{\n      \"area\": \"http\",", "\"http\", {\"area\": \"x\","),
       good},
      {"pattern without a path", real.conf, replace(real.main, "\"http://api.localhost:4000/**\"", "\"http://api.localhost:4000\""),
       good},
      {"unknown area", real.conf, replace(real.main, "\"tray\"", "\"dialogs\""), good},
      {"second capability for recorder", real.conf, replace(real.main, "\"windows\": [\"main\"]", "\"windows\": [\"recorder\"]"),
       good},
      {"API base with a path", real.conf, real.main, with_path},
      {"workspace base not a URL", real.conf, real.main, not_url},
      {"public key not Base64", real.conf, real.main, bad_key},
  };
  for (const auto& c : cases) {
    ContextSources src;
    src.config_json = c.conf;
    src.capability_jsons = {c.main, real.recorder};
    src.settings = c.settings;
    auto ctx = quorvi::app::build_context(src);
    EXPECT_FALSE(ctx) << c.what;
    if (!ctx) {
      // The message must fit on one line, because the aborting variant prints it as a single line,
      // which the death test below matches.
      EXPECT_EQ(ctx.error().find('\n'), std::string::npos) << c.what;
    }
  }
  // The unchanged files build.
  EXPECT_TRUE(quorvi::app::build_context(real.with(good)));
}

TEST(BuildContextDeathTest, MalformedConfigurationAbortsWithOneLine) {
  // In this style GoogleTest runs the test binary again for the child process instead of
  // continuing from a bare fork, so the lines before EXPECT_DEATH are executed there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RealSources real;
  ContextSources src = real.with(production());
  const std::string broken = replace(real.conf, "\"minWidth\"", "\"minWidht\"");
  src.config_json = broken;
  // The anchors and the newline tie the match to a single line of error output. The brackets are
  // escaped because [0] would otherwise be a character class matching just "0".
  EXPECT_DEATH(quorvi::app::build_context_or_abort(src),
               "^quorvi: malformed application configuration: windows\\[0\\]: unknown key \"minWidht\"\n$");
}

}  // namespace
