#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace quorvi::http {
namespace {

TEST(ParseUrl, SplitsAndDefaultsThePort) {
  const auto url = parse_url("HTTPS://User:Pw@API.Example.COM/a/b?x=1&y=%2f#Frag");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userinfo, "User:Pw");
  EXPECT_EQ(url->host, "api.example.com");
  EXPECT_EQ(url->port, 443);
  EXPECT_FALSE(url->explicit_port);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1&y=%2f");
  EXPECT_EQ(url->fragment, "Frag");
  EXPECT_EQ(url->origin(), "https://api.example.com");
  EXPECT_EQ(url->to_string(false), "https://User:Pw@api.example.com/a/b?x=1&y=%2f");
}

TEST(ParseUrl, ExplicitPortsAndIpv6) {
  auto url = parse_url("http://127.0.0.1:04000");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->port, 4000);
  EXPECT_TRUE(url->explicit_port);
  EXPECT_EQ(url->path, "/");
  EXPECT_EQ(url->to_string(), "http://127.0.0.1:4000/");

  url = parse_url("http://example.test:80/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->origin(), "http://example.test");  // the default port is not written

  url = parse_url("http://[::1]:4000/x");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 4000);

  url = parse_url("http://example.test:/x");  // an empty port is the default one
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, 80);
}

struct PathCase {
  const char* url;
  const char* path;
};

class NormalisedPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(NormalisedPath, Resolves) {
  const auto url = parse_url(GetParam().url);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalisedPath,
    ::testing::Values(PathCase{"http://h/a/./b/../c", "/a/c"}, PathCase{"http://h/a/b/c/./../../g", "/a/g"},
                      PathCase{"http://h/../../etc/passwd", "/etc/passwd"}, PathCase{"http://h/a/..", "/"},
                      PathCase{"http://h/a/.", "/a/"}, PathCase{"http://h/a//b", "/a//b"},
                      PathCase{"http://h/a/%2e%2E/b", "/b"},           // escaped dots are dots
                      PathCase{"http://h/%7Euser/%41%62", "/~user/Ab"},  // unreserved decoded
                      PathCase{"http://h/a%2fb%3a", "/a%2Fb%3A"},      // reserved kept, hex upper-cased
                      PathCase{"http://h/a?../b", "/a"}));              // the query is not a path

class MalformedUrl : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedUrl, IsRefused) { EXPECT_FALSE(parse_url(GetParam())) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Table, MalformedUrl,
                         ::testing::Values("", "/relative/path", "//host/x", "1http://h/", "http:/h/x",
                                           "http://ho st/", "http://h/a b", "http://h/\t", "http://h/\x7f",
                                           "http://h/\xc3\xa9", "http://h/a\\b", "http://h\\@evil/",
                                           "http:///x", "http://:4000/", "http://h:99999/", "http://h:0/",
                                           "http://h:abc/", "http://h:-1/", "http://h:4000:5/",
                                           "http://a@b@c/", "http://h/%zz", "http://h/%4", "http://[::1/",
                                           "http://[evil]/", "http://h%2e.evil/", "http://h/#a#b",
                                           "http://h\r\n/"));

struct ScopeCase {
  const char* url;
  const char* pattern;
  bool in;
};

class Scope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(Scope, Decides) {
  EXPECT_EQ(in_scope(std::string_view(GetParam().url), GetParam().pattern), GetParam().in)
      << GetParam().url << " against " << GetParam().pattern;
}

constexpr const char* kApi = "http://api.localhost:4000/**";
constexpr const char* kLoop = "http://127.0.0.1:4000/**";
constexpr const char* kTls = "https://api.example.com/**";
constexpr const char* kPrefix = "https://api.example.com/v1/**";

INSTANTIATE_TEST_SUITE_P(
    Table, Scope,
    ::testing::Values(
        // in scope
        ScopeCase{"http://api.localhost:4000/jobs?x=1", kApi, true},
        ScopeCase{"http://api.localhost:4000", kApi, true},
        ScopeCase{"HTTP://API.LOCALHOST:4000/Jobs", kApi, true},  // scheme and host are case-blind
        ScopeCase{"http://127.0.0.1:4000/a/../b", kLoop, true},
        ScopeCase{"https://api.example.com:443/x", kTls, true},  // the default port written out
        ScopeCase{"https://api.example.com/v1/jobs", kPrefix, true},
        // other scheme or port
        ScopeCase{"https://api.localhost:4000/", kApi, false},
        ScopeCase{"http://api.localhost:4001/", kApi, false},
        ScopeCase{"http://api.localhost/", kApi, false},
        ScopeCase{"https://api.example.com:8443/x", kTls, false},
        ScopeCase{"http://api.example.com/x", kTls, false},
        // userinfo, even with the right host
        ScopeCase{"http://user@api.localhost:4000/", kApi, false},
        ScopeCase{"http://api.localhost:4000@evil.test/", kApi, false},
        ScopeCase{"http://127.0.0.1:4000@evil.test:4000/", kLoop, false},
        // look-alike hosts
        ScopeCase{"http://127.0.0.1.evil.test:4000/", kLoop, false},
        ScopeCase{"http://api.localhost.evil.test:4000/", kApi, false},
        ScopeCase{"http://evil-api.localhost:4000/", kApi, false},
        ScopeCase{"http://127.1:4000/", kLoop, false},
        ScopeCase{"http://api.localhost:4000.evil.test/", kApi, false},
        ScopeCase{"https://api.example.com.evil.test/", kTls, false},
        // path prefixes: dot segments and escaped slashes cannot leave the prefix
        ScopeCase{"https://api.example.com/v1", kPrefix, false},
        ScopeCase{"https://api.example.com/v1x/jobs", kPrefix, false},
        ScopeCase{"https://api.example.com/v1/../admin", kPrefix, false},
        ScopeCase{"https://api.example.com/v1/%2e%2e/admin", kPrefix, false},
        ScopeCase{"https://api.example.com/v1/..%2Fadmin", kPrefix, false},
        // malformed URLs and patterns
        ScopeCase{"http://api.localhost:4000/a b", kApi, false},
        ScopeCase{"http://api.localhost:4000/\n", kApi, false},
        ScopeCase{"/jobs", kApi, false},
        ScopeCase{"http://api.localhost:4000/", "http://api.localhost:4000/*", false},
        ScopeCase{"http://api.localhost:4000/", "http://api.localhost:4000", false},
        ScopeCase{"http://api.localhost:4000/", "api.localhost:4000/**", false}));

// What to_string writes parses back to the same URL, and writes the same text again.
TEST(SerialiseUrl, RoundTrips) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"lttps:/..//y", "lttps:/.//y"},
      {"x:/.//y/z?q#f", "x:/.//y/z?q#f"},
      {"x:////y", "x:////y"},
      {"x:/a/..//b", "x:/.//b"},
      {"https://h/a//b", "https://h/a//b"},
      {"https://h//x", "https://h//x"},
      {"mailto:a@b.example", "mailto:a@b.example"},
      {"HTTPS://User@H.example:443/%7e/./x/../y", "https://User@h.example/~/y"},
      {"x:", "x:"},
  };
  for (const auto& c : cases) {
    auto first = parse_url(c.in);
    ASSERT_TRUE(first) << c.in << ": " << first.error();
    EXPECT_EQ(first->to_string(), c.out) << c.in;
    auto again = parse_url(first->to_string());
    ASSERT_TRUE(again) << c.in;
    EXPECT_EQ(again->to_string(), first->to_string()) << c.in;
    EXPECT_EQ(again->has_authority, first->has_authority) << c.in;
    EXPECT_EQ(again->host, first->host) << c.in;
    EXPECT_EQ(again->path, first->path) << c.in;
  }
}

}  // namespace
}  // namespace quorvi::http
