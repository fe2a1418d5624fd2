#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "platform/http/http.h"
#include "tests/http/loopback_server.h"

namespace quorvi::http {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::LoopbackServer;
using Kind = Error::Kind;

// Long enough never to run out on a loaded machine, short enough that a fault fails quickly.
constexpr auto kPatience = 5s;

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// A port on loopback that nothing listens on.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A listener whose accept queue is full, so that further connection attempts get no answer
// at all (their SYNs are dropped) until the connect time-out runs out.
class SilentListener {
 public:
  SilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  ~SilentListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Each test declares its LoopbackServer after the state that the handlers use, so that the
// server stops (ending its handler threads) before that state is destroyed.

// One connection on a raw socket: keeps the request's bytes exactly as they arrived and
// answers with canned bytes, for what cpp-httplib would normalise away.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends an accept that no client came for
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The request's bytes; call once the client call has returned.
  std::string request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char buffer[4096];
    std::size_t need = std::string::npos;
    while (request_.size() < need) {
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(n));
      const auto end = request_.find("\r\n\r\n");
      if (end != std::string::npos && need == std::string::npos) {
        std::size_t length = 0;
        const auto at = request_.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(request_.substr(at + 16));
        need = end + 4 + length;
      }
    }
    ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  std::string reply_;
  std::string request_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// --- request and response ----------------------------------------------------------------

TEST(HttpClient, SendsTheRequestAndReturnsStatusHeadersAndBody) {
  httplib::Request seen;
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Put("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.status = 201;
    res.set_header("X-Mixed-Case", "One");
    res.set_header("X-Multi", "a");
    res.set_header("X-Multi", "b");
    res.set_content("reply body", "text/plain");
  });
  loop.start();

  Request request;
  request.method = "PUT";
  request.url = loop.url("/echo?q=1");
  request.headers = {{"X-Request-Id", "42"}, {"Content-Type", "application/json"}};
  request.body = std::string(R"({"a":1})");
  const auto response = perform(request);

  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "reply body");
  EXPECT_EQ(find_header(response->headers, "x-mixed-case"), "One");
  std::vector<std::string> multi;
  for (const auto& [name, value] : response->headers) {
    if (name == "X-Multi") multi.push_back(value);
  }
  EXPECT_EQ(multi, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(std::any_of(response->headers.begin(), response->headers.end(),
                          [](const auto& h) { return h.first == "X-Mixed-Case"; }))
      << "header names keep the case they were received in";

  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.get_param_value("q"), "1");
  EXPECT_EQ(seen.body, R"({"a":1})");
  EXPECT_EQ(seen.get_header_value("X-Request-Id"), "42");
  EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(seen.has_header("Expect"));
  EXPECT_FALSE(seen.has_header("Cookie"));
}

// Header order and empty values on the wire, and interim 1xx heads skipped on the way back.
TEST(HttpClient, HeadersGoOutAsGivenAndOnlyTheFinalHeadComesBack) {
  RawServer raw(
      "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
      "HTTP/1.1 200 OK\r\nZ-Last: z\r\nA-First:  spaced value \r\nContent-Length: 2\r\n\r\nok");
  Request request{.method = "POST", .url = raw.url("/wire")};
  request.headers = {{"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}, {"Expect", "100-continue"}};
  request.body = std::string(2 * 1024 * 1024, 'b');  // past libcurl's own "Expect" threshold
  int heads = 0;
  Headers head;
  std::string body;
  const auto status = perform_streaming(
      request,
      [&](int code, const Headers& headers) {
        ++heads;
        EXPECT_EQ(code, 200);
        head = headers;
        return true;
      },
      [&](std::string_view bytes) {
        body.append(bytes);
        return true;
      });
  ASSERT_TRUE(status) << status.error().description;

  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head, (Headers{{"Z-Last", "z"}, {"A-First", "spaced value"}, {"Content-Length", "2"}}));
  EXPECT_EQ(body, "ok");

  const std::string wire = raw.request();
  const auto head_end = wire.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string sent = wire.substr(0, head_end + 2);
  EXPECT_EQ(sent.rfind("POST /wire HTTP/1.1\r\n", 0), 0u) << sent;
  const auto b = sent.find("\r\nX-B: 2\r\n"), a = sent.find("\r\nX-A: 1\r\n");
  ASSERT_NE(b, std::string::npos) << sent;
  ASSERT_NE(a, std::string::npos) << sent;
  EXPECT_LT(b, a);
  EXPECT_NE(sent.find("\r\nX-Empty:\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Expect"), std::string::npos) << sent;
  EXPECT_EQ(wire.size(), head_end + 4 + 2 * 1024 * 1024);
}

TEST(HttpClient, BodylessPostSendsAnEmptyBody) {
  httplib::Request seen;
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Post("/empty", [&](const httplib::Request& req, httplib::Response& res) { seen = req; });
  loop.start();
  const auto response = perform({.method = "POST", .url = loop.url("/empty")});
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(seen.get_header_value("Content-Length"), "0");
}

TEST(HttpClient, RedirectIsReturnedNotFollowed) {
  std::atomic<int> followed = 0;
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
  srv.Get("/to", [&](const httplib::Request&, httplib::Response& res) { ++followed; });
  loop.start();

  const auto response = perform({.url = loop.url("/from")});
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(find_header(response->headers, "Location"), "/to");
  EXPECT_EQ(followed, 0);
}

TEST(HttpClient, TwentyMegabyteBinaryBodyArrivesUnchanged) {
  const std::string big = random_bytes(20 * 1024 * 1024, 7);
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  loop.start();
  const auto response = perform({.url = loop.url("/big")});
  ASSERT_TRUE(response) << response.error().description;
  ASSERT_EQ(response->body.size(), big.size());
  EXPECT_TRUE(response->body == big);
}

// A stream body goes out with its declared length, in the pieces its source gives; a source
// that runs dry before that length fails the request.
TEST(HttpClient, StreamBodyIsSentWithItsDeclaredLength) {
  const std::string body = random_bytes(3 * 1024 * 1024 + 5, 3);
  LoopbackServer loop;
  std::string received, length, encoding, method, type;
  loop.server().Put("/in", [&](const httplib::Request& req, httplib::Response& res) {
    received = req.body;
    method = req.method;
    length = req.get_header_value("Content-Length");
    encoding = req.get_header_value("Transfer-Encoding");
    type = req.get_header_value("Content-Type");
    res.status = 201;
  });
  loop.start();
  struct Case {
    std::size_t available;
    bool ok;
  } cases[] = {{body.size(), true}, {body.size() - 1, false}};
  for (const auto& c : cases) {
    received.clear();
    std::size_t at = 0;
    Request request{.method = "PUT", .url = loop.url("/in")};
    request.body = StreamBody{body.size(), [&](char* buffer, std::size_t size) {
                                // Uneven pieces, as a page hands them over.
                                const std::size_t n = std::min({size, c.available - at, std::size_t{70000}});
                                std::memcpy(buffer, body.data() + at, n);
                                at += n;
                                return n;
                              }};
    const auto response = perform(request);
    if (c.ok) {
      ASSERT_TRUE(response) << response.error().description;
      EXPECT_EQ(response->status, 201);
      EXPECT_EQ(method, "PUT");
      EXPECT_EQ(length, std::to_string(body.size()));
      EXPECT_EQ(encoding, "");
      EXPECT_EQ(type, "");
      EXPECT_TRUE(received == body);
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().kind, Kind::file) << response.error().description;
    }
  }
}

// --- refused before sending ---------------------------------------------------------------

TEST(HttpClient, RequestsThatCannotBeSentAsGivenAreRefusedUnsent) {
  std::atomic<int> hits = 0;
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Get("/x", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  loop.start();

  const std::vector<Request> bad = {
      {.url = loop.url("/x"), .headers = {{"X-Evil", "a\r\nInjected: 1"}}},
      {.url = loop.url("/x"), .headers = {{"X-Evil", "a\nb"}}},
      {.url = loop.url("/x"), .headers = {{"Bad Name", "v"}}},
      {.url = loop.url("/x"), .headers = {{"", "v"}}},
      {.method = "GET /x HTTP/1.1\r\n", .url = loop.url("/x")},
      {.method = "HEAD", .url = loop.url("/x"), .body = std::string("x")},
      {.url = loop.url("/a b")},
      {.url = "ftp://127.0.0.1:" + std::to_string(loop.port()) + "/x"},
      {.url = "file:///etc/passwd"},
      {.url = "/x"},
  };
  for (const auto& request : bad) {
    const auto response = perform(request);
    ASSERT_FALSE(response) << request.url;
    EXPECT_EQ(response.error().kind, Kind::invalid_request) << response.error().description;
  }
  EXPECT_EQ(hits, 0);
}

// --- failures and their descriptions ------------------------------------------------------

TEST(HttpErrors, RefusedConnectionIsAConnectFailureAndItsTextHoldsNoSecrets) {
  const int port = closed_port();
  Request request;
  request.method = "POST";
  request.url = "http://user:pa55word@127.0.0.1:" + std::to_string(port) + "/share/t0ken123?token=q1secret";
  request.headers = {{"Authorization", "Bearer s3cr3t-value"}};
  request.body = std::string("BODY-TEXT");
  const auto response = perform(request);

  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::connect);
  const auto& text = response.error().description;
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  for (const char* secret : {"pa55word", "user", "t0ken123", "q1secret", "s3cr3t", "Bearer", "BODY-TEXT"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
  }
}

TEST(HttpErrors, ConnectTimeOutApplies) {
  SilentListener silent;
  Request request{.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/"};
  request.connect_timeout = 300ms;
  const auto response = perform(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::timeout) << response.error().description;
}

TEST(HttpClient, TotalTimeOutCoversAWaitForTheResponse) {
  Gate never;
  LoopbackServer loop;
  auto& srv = loop.server();
  loop.stop_opens(never);
  srv.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    never.wait_for(1, kPatience);
    res.set_content("late", "text/plain");
  });
  loop.start();

  Request request{.url = loop.url("/slow")};
  request.total_timeout = 300ms;
  const auto response = perform(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::timeout) << response.error().description;
}

// --- body limit ---------------------------------------------------------------------------

struct LimitCase {
  const char* path;
  std::uint64_t limit;
  bool fits;
};

class BodyLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(BodyLimit, RefusesBodiesOverTheLimit) {
  const std::string body(1000, 'z');
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Get("/announced", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  srv.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 10; ++i) sink.write(body.data() + i * 100, 100);
      sink.done();
      return true;
    });
  });
  loop.start();

  const auto response = perform({.url = loop.url(GetParam().path)}, GetParam().limit);
  if (GetParam().fits) {
    ASSERT_TRUE(response) << response.error().description;
    EXPECT_EQ(response->body, body);
  } else {
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::body_too_large) << response.error().description;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BodyLimit,
                         ::testing::Values(LimitCase{"/announced", 1000, true}, LimitCase{"/announced", 999, false},
                                           LimitCase{"/chunked", 1000, true}, LimitCase{"/chunked", 999, false}));

TEST(HttpClient, AnnouncedLengthOverTheLimitIsRefusedBeforeTheBody) {
  // The body is cut short: a client that started reading it would fail on that instead.
  for (const char* length : {"5000000", "99999999999999999999999"}) {
    RawServer raw(std::string("HTTP/1.1 206 Partial Content\r\nContent-Length: ") + length + "\r\n\r\nabc");
    const auto response = perform({.url = raw.url("/audio")}, 2 * 1024 * 1024);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::body_too_large) << length << ": " << response.error().description;
  }
}

// --- streaming ----------------------------------------------------------------------------

// The server sends the body only after the client has seen the head, and each chunk only
// after the client has seen the previous one, so a client that buffers cannot pass.
TEST(HttpClient, StreamingDeliversTheHeadFirstAndEachChunkAsItArrives) {
  Gate head_seen, chunks_seen;
  std::atomic<bool> head_in_time = false, chunks_in_time = true;
  const std::vector<std::string> chunks = {"data: one\n\n", "data: two\n\n", "data: three\n\n"};
  LoopbackServer loop;
  auto& srv = loop.server();
  loop.stop_opens(head_seen);
  loop.stop_opens(chunks_seen);
  srv.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      head_in_time = head_seen.wait_for(1, kPatience);
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        sink.write(chunks[i].data(), chunks[i].size());
        if (!chunks_seen.wait_for(static_cast<int>(i + 1), kPatience)) chunks_in_time = false;
      }
      sink.done();
      return true;
    });
  });
  loop.start();

  std::vector<std::string> events;
  std::vector<std::string> data;
  Request request{.url = loop.url("/events")};
  request.total_timeout = 0ms;
  const auto status = perform_streaming(
      request,
      [&](int code, const Headers& headers) {
        events.push_back("head " + std::to_string(code) + " " +
                         std::string(find_header(headers, "content-type").value_or("")));
        head_seen.raise();
        return true;
      },
      [&](std::string_view bytes) {
        events.push_back("data");
        data.emplace_back(bytes);
        chunks_seen.raise();
        return true;
      });

  ASSERT_TRUE(status) << status.error().description;
  EXPECT_TRUE(head_in_time) << "the head was held back until body bytes arrived";
  EXPECT_TRUE(chunks_in_time) << "a chunk was held back until later bytes arrived";
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/event-stream", "data", "data", "data"}));
  EXPECT_EQ(data, chunks);
}

TEST(HttpClient, StreamingCallbackCanStopAfterTheHead) {
  std::atomic<bool> closed = false;
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Get("/long", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      const auto until = std::chrono::steady_clock::now() + kPatience;
      while (std::chrono::steady_clock::now() < until) {
        if (!sink.write("x", 1)) {
          closed = true;
          return false;
        }
        std::this_thread::sleep_for(5ms);
      }
      sink.done();
      return true;
    });
  });
  loop.start();

  int heads = 0, datas = 0;
  const auto status = perform_streaming(
      {.url = loop.url("/long")},
      [&](int, const Headers&) {
        ++heads;
        return false;
      },
      [&](std::string_view) {
        ++datas;
        return true;
      });
  ASSERT_TRUE(status) << status.error().description;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(datas, 0);
  // The server notices the close at its next write; give it that long.
  for (int i = 0; i < 200 && !closed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(closed) << "the connection stayed open after the caller stopped";
  loop.stop();
}

// --- cancel -------------------------------------------------------------------------------

TEST(HttpClient, CancelWhileTheConnectionIsQuietEndsPromptlyAndClosesIt) {
  Gate probe;
  std::promise<void> server_saw_close;
  LoopbackServer loop;
  auto& srv = loop.server();
  loop.stop_opens(probe);
  srv.Get("/quiet", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      sink.write("first", 5);
      // Silence until the test asks for a probe: only the client's own cancel can end it.
      if (!probe.wait_for(1, 10s)) return false;
      const auto until = std::chrono::steady_clock::now() + kPatience;
      while (std::chrono::steady_clock::now() < until) {
        if (!sink.write("?", 1)) {
          server_saw_close.set_value();
          return false;
        }
        std::this_thread::sleep_for(10ms);
      }
      return false;
    });
  });
  loop.start();

  Cancel cancel;
  Gate first_chunk;
  Request request{.url = loop.url("/quiet")};
  request.total_timeout = 0ms;
  request.cancel = cancel;
  auto client = std::async(std::launch::async, [&] {
    return perform_streaming(
        request, [](int, const Headers&) { return true; },
        [&](std::string_view) {
          first_chunk.raise();
          return true;
        });
  });
  ASSERT_TRUE(first_chunk.wait_for(1, kPatience));
  // Let the client settle into waiting on the quiet connection, so the cancel has to reach
  // it there rather than on its way back from the data callback.
  std::this_thread::sleep_for(100ms);
  cancel.cancel();
  ASSERT_EQ(client.wait_for(1s), std::future_status::ready) << "the cancel was not honoured while idle";
  const auto status = client.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, Kind::cancelled);

  probe.raise();
  EXPECT_EQ(server_saw_close.get_future().wait_for(1s), std::future_status::ready)
      << "the server's connection is still open";
}

TEST(HttpClient, CancelledBeforeStartNeverConnects) {
  std::atomic<int> hits = 0;
  LoopbackServer loop;
  auto& srv = loop.server();
  srv.Get("/x", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  loop.start();
  Cancel cancel;
  cancel.cancel();
  Request request{.url = loop.url("/x")};
  request.cancel = cancel;
  const auto response = perform(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::cancelled);
  loop.stop();
  EXPECT_EQ(hits, 0);
}

// --- multipart ----------------------------------------------------------------------------

struct ReceivedPart {
  std::string name, filename, content_type, content;
};

class MultipartUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("quorvi-http-test-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::ofstream(file_, std::ios::binary) << audio_;
    srv.Post("/uploads", [&](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& content_reader) {
      ++hits_;
      headers_ = req.headers;
      if (!req.is_multipart_form_data()) return;
      content_reader(
          [&](const httplib::MultipartFormData& part) {
            parts_.push_back({part.name, part.filename, part.content_type, ""});
            return true;
          },
          [&](const char* data, size_t n) {
            parts_.back().content.append(data, n);
            return true;
          });
      res.status = 201;
      res.set_content(R"({"job":{"id":"j1"}})", "application/json");
    });
    loop.start();
  }
  void TearDown() override {
    loop.stop();
    std::filesystem::remove(file_);
  }

  Request upload(std::uint64_t declared) {
    Request request{.method = "POST", .url = loop.url("/uploads")};
    request.headers = {{"Authorization", "Bearer t"}, {"Idempotency-Key", "draft-1"}};
    request.body = http::Multipart{
        TextPart{"mode", "meeting"},
        TextPart{"audioDurationMs", "1234"},
        FilePart{"audio", "quorvi-recording.wav", "audio/wav", file_, declared},
    };
    return request;
  }

  // Larger than libcurl's threshold for "Expect: 100-continue".
  const std::string audio_ = random_bytes(3 * 1024 * 1024 + 17, 11);
  std::filesystem::path file_;
  std::atomic<int> hits_ = 0;
  httplib::Headers headers_;
  std::vector<ReceivedPart> parts_;
  LoopbackServer loop;
  httplib::Server& srv = loop.server();
};

TEST_F(MultipartUpload, PartsArriveInOrderWithTheFileStreamed) {
  const auto response = perform(upload(audio_.size()));
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status, 201);

  ASSERT_EQ(parts_.size(), 3u);
  EXPECT_EQ(parts_[0].name, "mode");
  EXPECT_EQ(parts_[0].content, "meeting");
  EXPECT_EQ(parts_[0].filename, "");
  EXPECT_EQ(parts_[1].name, "audioDurationMs");
  EXPECT_EQ(parts_[1].content, "1234");
  EXPECT_EQ(parts_[2].name, "audio");
  EXPECT_EQ(parts_[2].filename, "quorvi-recording.wav");
  EXPECT_EQ(parts_[2].content_type, "audio/wav");
  EXPECT_TRUE(parts_[2].content == audio_);

  EXPECT_EQ(headers_.count("Expect"), 0u);
  EXPECT_EQ(headers_.count("Transfer-Encoding"), 0u) << "the length should be declared, not chunked";
  ASSERT_EQ(headers_.count("Content-Length"), 1u);
  EXPECT_GT(std::stoull(headers_.find("Content-Length")->second), audio_.size());
  EXPECT_EQ(headers_.find("Content-Type")->second.rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(headers_.find("Idempotency-Key")->second, "draft-1");
}

TEST_F(MultipartUpload, SendsExactlyTheDeclaredLength) {
  const auto response = perform(upload(1000));
  ASSERT_TRUE(response) << response.error().description;
  ASSERT_EQ(parts_.size(), 3u);
  EXPECT_TRUE(parts_[2].content == audio_.substr(0, 1000));
}

TEST_F(MultipartUpload, FileShorterThanDeclaredFails) {
  const auto response = perform(upload(audio_.size() + 1));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::file) << response.error().description;
}

TEST_F(MultipartUpload, MissingFileFailsUnsent) {
  std::filesystem::remove(file_);
  const auto response = perform(upload(10));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Kind::file) << response.error().description;
  EXPECT_EQ(hits_, 0);
}

}  // namespace
}  // namespace quorvi::http
