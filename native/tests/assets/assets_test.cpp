// The embedded table against the fixture folder it was built from, and asset serving.
#include "platform/shell/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/context.h"

namespace fs = std::filesystem;
using quorvi::shell::Asset;
using quorvi::shell::Context;

namespace {

const fs::path kDist = QUORVI_FIXTURE_DIST;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened records a failure
// and yields an empty string, so the test goes on.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only what serving needs: the table, its length and a policy.
Context fixture_context() {
  Context ctx;
  ctx.assets = quorvi::app::embedded_assets();
  ctx.asset_count = quorvi::app::embedded_asset_count();
  ctx.csp = "default-src 'self'";
  return ctx;
}

// Checks both directions: the loop compares each entry with its file, and the two sets at the end
// show that no file is left without an entry.
TEST(EmbeddedTable, EveryEntryDecompressesToItsFileAndEveryFileHasAnEntry) {
  const Asset* table = quorvi::app::embedded_assets();
  const std::size_t n = quorvi::app::embedded_asset_count();
  std::set<std::string> embedded;
  for (std::size_t i = 0; i < n; ++i) {
    const Asset& a = table[i];
    ASSERT_TRUE(a.path.starts_with("/")) << a.path;
    if (i > 0) {
      EXPECT_LT(table[i - 1].path, a.path) << "table must be sorted and unique";
    }
    auto bytes = quorvi::shell::decompress(a);
    ASSERT_TRUE(bytes) << a.path;
    // The leading slash is cut off because joining an absolute path onto kDist would replace kDist
    // instead of extending it.
    EXPECT_EQ(*bytes, file_bytes(kDist / std::string(a.path.substr(1)))) << a.path;
    embedded.insert(std::string(a.path));
  }
  std::set<std::string> on_disk;
  // Builds names in the table's form, a leading slash and forward slashes, so a file index.html in
  // the folder docs becomes "/docs/index.html".
  for (const auto& e : fs::recursive_directory_iterator(kDist))
    if (e.is_regular_file()) on_disk.insert("/" + e.path().lexically_relative(kDist).generic_string());
  on_disk.erase("/.stamp");  // the web build's marker is not part of the page
  EXPECT_EQ(embedded, on_disk);
  EXPECT_FALSE(embedded.contains("/.stamp"));
}

TEST(EmbeddedTable, DamagedStreamsAreRefused) {
  const Asset* png = quorvi::shell::find_asset(quorvi::app::embedded_assets(),
                                               quorvi::app::embedded_asset_count(), "/quorvi-mark.png");
  ASSERT_NE(png, nullptr);
  Asset truncated = *png;
  // Only the recorded size shrinks; the embedded bytes stay untouched and the stream ends one byte
  // early.
  truncated.size -= 1;
  EXPECT_FALSE(quorvi::shell::decompress(truncated));

  // Two streams back to back are not one entry.
  std::string twice(reinterpret_cast<const char*>(png->data), png->size);
  // The first half is a complete stream by itself, so this fails only if bytes left over after its
  // end are noticed. `doubled` points into this string, which must not change afterwards.
  twice += twice;
  Asset doubled{png->path, reinterpret_cast<const unsigned char*>(twice.data()), twice.size()};
  EXPECT_FALSE(quorvi::shell::decompress(doubled));

  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(quorvi::shell::decompress(Asset{"/x", junk, sizeof junk}));
  // No data at all is refused too, and not taken for an empty file.
  EXPECT_FALSE(quorvi::shell::decompress(Asset{"/x", nullptr, 0}));
}

TEST(FindAsset, MatchesExactPathsOnly) {
  const Asset* t = quorvi::app::embedded_assets();
  const std::size_t n = quorvi::app::embedded_asset_count();
  ASSERT_NE(quorvi::shell::find_asset(t, n, "/index.html"), nullptr);
  EXPECT_EQ(quorvi::shell::find_asset(t, n, "/index.html")->path, "/index.html");
  // Near misses: a cut name, an added slash, another case, no leading slash, a folder. The lookup
  // has no fallbacks; those belong to serve_asset().
  for (const char* miss : {"/index.htm", "/index.html/", "/INDEX.html", "index.html", "", "/", "/assets"})
    EXPECT_EQ(quorvi::shell::find_asset(t, n, miss), nullptr) << miss;
  // A null table is a valid argument when the count is 0.
  EXPECT_EQ(quorvi::shell::find_asset(nullptr, 0, "/index.html"), nullptr);
}

struct ServeCase {
  const char* request;
  const char* file;  // the fixture file whose bytes are answered
  const char* type;
};

// GoogleTest finds this through the type's namespace and uses it to show the request in its
// messages; without it a failing case would be printed as raw bytes.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }

// Shared by the two groups below. Refused paths are also answered with status 200 and the page, so
// one test body fits both.
class Serve : public ::testing::TestWithParam<ServeCase> {};

TEST_P(Serve, AnswersTheRightFile) {
  const ServeCase& c = GetParam();
  Context ctx = fixture_context();
  auto served = quorvi::shell::serve_asset(ctx, c.request);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, c.type);
  // Compared with the file on disk and not with the table, so picking the wrong entry shows up.
  EXPECT_EQ(served.body, file_bytes(kDist / c.file));
  EXPECT_EQ(served.is_html, std::string_view(c.type).starts_with("text/html"));
}

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJs = "text/javascript";

// The order of the fallbacks: the exact path, then ".html" added, then "/index.html", then the
// page itself. So "/guide" gives guide.html although guide/index.html exists as well, and
// "/guide/" gives the latter. Even "/missing.js" gets the page with status 200. The query and
// fragment are cut before percent-decoding: the "?" from %3F in the odd name stays part of the
// file name.
INSTANTIATE_TEST_SUITE_P(
    Fallbacks, Serve,
    ::testing::Values(
        ServeCase{"/index.html", "index.html", kHtml},
        ServeCase{"/", "index.html", kHtml},
        ServeCase{"", "index.html", kHtml},
        ServeCase{"/assets/index-abc123.js", "assets/index-abc123.js", kJs},
        ServeCase{"/assets/index-abc123.css", "assets/index-abc123.css", "text/css"},
        ServeCase{"/about", "about.html", kHtml},                  // path + ".html"
        ServeCase{"/docs", "docs/index.html", kHtml},              // path + "/index.html"
        ServeCase{"/docs/", "docs/index.html", kHtml},
        ServeCase{"/guide", "guide.html", kHtml},                  // ".html" before "/index.html"
        ServeCase{"/guide/", "guide/index.html", kHtml},
        ServeCase{"/notes/abc", "index.html", kHtml},              // a Note route reloads the page
        ServeCase{"/notes/abc/processing", "index.html", kHtml},
        ServeCase{"/missing.js", "index.html", kHtml},
        ServeCase{"/index.html?recorder", "index.html", kHtml},
        ServeCase{"/assets/index-abc123.js?v=2#top", "assets/index-abc123.js", kJs},
        ServeCase{"/about#section", "about.html", kHtml},
        ServeCase{"/with%20space.txt", "with space.txt", "text/plain; charset=utf-8"},
        ServeCase{"/assets%2Findex-abc123.js", "assets/index-abc123.js", kJs},
        ServeCase{"/odd%22name%5C%3F.txt", "odd\"name\\?.txt", "text/plain; charset=utf-8"},
        ServeCase{"/caf%C3%A9.txt", "caf\xc3\xa9.txt", "text/plain; charset=utf-8"},
        ServeCase{"/quorvi-mark.png", "quorvi-mark.png", "image/png"},
        ServeCase{"/assets/KaTeX_Main-Regular-x1.woff2", "assets/KaTeX_Main-Regular-x1.woff2", "font/woff2"},
        ServeCase{"/empty.json", "empty.json", "application/json"},
        ServeCase{"/assistant-visual.txt", "assistant-visual.txt", "text/plain; charset=utf-8"}));

// Paths that must never pick another entry than the page itself.
INSTANTIATE_TEST_SUITE_P(
    Refused, Serve,
    ::testing::Values(ServeCase{"/docs/../about.html", "index.html", kHtml},
                      ServeCase{"/docs/%2e%2e/about.html", "index.html", kHtml},
                      ServeCase{"/%2E%2E/about.html", "index.html", kHtml},
                      ServeCase{"/..", "index.html", kHtml},
                      ServeCase{"/about.html%00.png", "index.html", kHtml},
                      ServeCase{"/about%zz", "index.html", kHtml},
                      ServeCase{"/about%2", "index.html", kHtml},
                      ServeCase{"about.html", "index.html", kHtml}));

TEST(Serve, EntryWithoutPageAndDamagedEntry) {
  // With no table there is no page to fall back to, so the same kind of route that gets the page
  // above ends in 404.
  Context empty;
  auto none = quorvi::shell::serve_asset(empty, "/notes/abc");
  EXPECT_EQ(none.status, 404);
  EXPECT_FALSE(none.is_html);

  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  // The entry is found but does not decompress. That is answered with 500, not with 404 as if it
  // were absent.
  const Asset table[] = {{"/index.html", junk, sizeof junk}};
  Context damaged;
  damaged.assets = table;
  damaged.asset_count = 1;
  auto broken = quorvi::shell::serve_asset(damaged, "/");
  EXPECT_EQ(broken.status, 500);
  EXPECT_FALSE(broken.is_html);
}

// The last extension decides, whatever its case: "/A.PNG" is a PNG, while "/archive.tar.gz" counts
// as gz, which has no type here. A dot in a folder name does not count, so "/dir.js/file" has no
// extension. Anything unknown becomes application/octet-stream.
TEST(ContentType, FollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.js", "text/javascript"},
      {"/a.mjs", "text/javascript"},
      {"/a.css", "text/css"},
      {"/a.html", "text/html; charset=utf-8"},
      {"/a.json", "application/json"},
      {"/a.png", "image/png"},
      {"/A.PNG", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/a.woff2", "font/woff2"},
      {"/a.woff", "font/woff"},
      {"/a.ttf", "font/ttf"},
      {"/a.txt", "text/plain; charset=utf-8"},
      {"/a.wasm", "application/wasm"},
      {"/favicon.ico", "image/x-icon"},
      {"/a.webp", "image/webp"},
      {"/a.map", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(quorvi::shell::content_type_for(path), type) << path;
}

TEST(MediaOrigin, AppendsOnlyAPlainLoopbackOriginToMediaSources) {
  Context ctx;
  // media-src sits between two other directives, so the results below show that the origin goes to
  // the end of that one and leaves its neighbours alone.
  ctx.csp = "default-src 'self'; media-src 'self' blob: quorvi-audio:; frame-src 'self'";
  EXPECT_EQ(quorvi::shell::csp_with_media_origin(ctx, "http://127.0.0.1:41234"),
            "default-src 'self'; media-src 'self' blob: quorvi-audio: http://127.0.0.1:41234; frame-src 'self'");
  EXPECT_EQ(quorvi::shell::csp_with_media_origin(ctx, "http://[::1]:8080"),
            "default-src 'self'; media-src 'self' blob: quorvi-audio: http://[::1]:8080; frame-src 'self'");
  // Anything but http, a loopback address and a plain port from 1 to 65535 leaves the policy
  // unchanged. 65536 is one too high and 080 has a leading zero. Text after the port matters most:
  // "; script-src *" would otherwise add a directive of its own. The host must match as a whole,
  // since 127.0.0.1.example.com only begins like a loopback address.
  for (const char* bad : {"http://127.0.0.1:*", "http://127.0.0.1", "http://127.0.0.1:", "http://127.0.0.1:0",
                          "http://127.0.0.1:65536", "http://127.0.0.1:080", "https://127.0.0.1:443",
                          "http://example.com:80", "http://127.0.0.1:80; script-src *", "http://127.0.0.1:80 *",
                          "http://127.0.0.1.example.com:80", ""})
    EXPECT_EQ(quorvi::shell::csp_with_media_origin(ctx, bad), ctx.csp) << bad;
}

}  // namespace
