// The interactive-visual host page: who may load it, how, and what exactly is served.
#include "app/visual_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/context.h"

namespace {

using quorvi::shell::Context;
using quorvi::shell::SchemeRequest;

// Compared as one exact string, so even reordering the directives fails the test. The sandbox
// grants scripts but not allow-same-origin, which leaves the page in an opaque origin.
const char* kPolicy =
    "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data:; base-uri 'none'; form-action 'none'";

Context embedded_context() {
  Context ctx;
  ctx.assets = quorvi::app::embedded_assets();
  ctx.asset_count = quorvi::app::embedded_asset_count();
  // Deliberately different from kPolicy: if the handler sent the context's own policy with the
  // host page, the header comparison would fail.
  ctx.csp = "default-src 'self'";
  return ctx;
}

// The defaults form a request that is served, given the right URL, so a case spells out only what
// it changes. The label comes last, so changing it means passing the method too.
SchemeRequest request(std::string url, std::string method = "GET", std::string label = "main") {
  SchemeRequest r;
  r.url = std::move(url);
  r.method = std::move(method);
  r.window_label = std::move(label);
  return r;
}

std::string built_host_page() {
  // Binary mode keeps line endings untouched for the byte comparison.
  std::ifstream in(std::filesystem::path(QUORVI_DIST_DIR) / "assistant-visual.txt", std::ios::binary);
  // ASSERT_TRUE cannot be used in a function that returns a value. After a failure here the result
  // is an empty string.
  EXPECT_TRUE(in) << "the web build writes assistant-visual.txt";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VisualScheme, ServesTheBuiltHostPageUnchangedWithOnlyItsOwnHeaders) {
  const Context ctx = embedded_context();
  // The second URL shows that a query string does not affect which page is found.
  for (const char* url : {"quorvi-visual://localhost/assistant-visual.html",
                          "quorvi-visual://localhost/assistant-visual.html?v=2"}) {
    auto response = quorvi::app::serve_visual_scheme(ctx, request(url));
    ASSERT_EQ(response.status, 200) << url;
    // The embedded assets are brotli streams, so this holds only if the body arrives decompressed.
    EXPECT_EQ(response.body, built_host_page()) << url;
    // Stops the test before the indexing below can run past the end, and rejects any extra header.
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[0].first, "Content-Type");
    EXPECT_EQ(response.headers[0].second, "text/html; charset=utf-8");
    EXPECT_EQ(response.headers[1].first, "Content-Security-Policy");
    EXPECT_EQ(response.headers[1].second, kPolicy);
  }
}

TEST(VisualScheme, EverythingElseIsAnEmpty404) {
  const Context ctx = embedded_context();
  struct Case {
    const char* why;
    SchemeRequest request;
  };
  // Each case departs from the accepted request in one respect. The .txt case matters because the
  // page is stored under that name but answers only to .html.
  const Case cases[] = {
      {"recorder window", request("quorvi-visual://localhost/assistant-visual.html", "GET", "recorder")},
      {"no label", request("quorvi-visual://localhost/assistant-visual.html", "GET", "")},
      {"HEAD", request("quorvi-visual://localhost/assistant-visual.html", "HEAD")},
      {"POST", request("quorvi-visual://localhost/assistant-visual.html", "POST")},
      {"trailing slash", request("quorvi-visual://localhost/assistant-visual.html/")},
      {"capital letter", request("quorvi-visual://localhost/Assistant-visual.html")},
      {"the asset's own name", request("quorvi-visual://localhost/assistant-visual.txt")},
      {"the page of the app", request("quorvi-visual://localhost/index.html")},
      {"root", request("quorvi-visual://localhost/")},
      {"other host", request("quorvi-visual://example.com/assistant-visual.html")},
      {"not a URL", request("assistant-visual.html")},
  };
  for (const auto& c : cases) {
    auto response = quorvi::app::serve_visual_scheme(ctx, c.request);
    EXPECT_EQ(response.status, 404) << c.why;
    EXPECT_TRUE(response.headers.empty()) << c.why;
    EXPECT_TRUE(response.body.empty()) << c.why;
  }
}

TEST(VisualScheme, AMissingHostPageIsA404) {
  Context ctx;  // a build without the web client
  // The first test gets a 200 for this same request, so the 404 here comes from the context.
  auto response = quorvi::app::serve_visual_scheme(ctx, request("quorvi-visual://localhost/assistant-visual.html"));
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.body.empty());
}

}  // namespace
