// The loopback media server: idle and slow connections never stall a real request, the
// connections of one client are bounded with the oldest idle one dropped, header names are
// case-insensitive, and request heads are parsed strictly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/shell/loopback_http.h"
#include "platform/shell/media_server.h"

using namespace quorvi::shell;
using namespace std::chrono_literals;

namespace {

// Returns once the handshake is done, which can be before the server has accepted the connection;
// tests that depend on the server's view pause afterwards. The caller closes the descriptor.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Everything the server sends until it closes or `wait` passes without data.
std::string read_all(int fd, std::chrono::milliseconds wait = 2000ms) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts afresh for each read, so it limits the silence between pieces and not the
    // total time. A time-out and a close both end the loop and look the same to the caller.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Whether the server closed `fd` within `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char c;
  // Only an orderly close reads as 0. Unread data would give 1 and hide a close behind it, so
  // earlier answers must be read first; the peek leaves such data in place.
  return ::recv(fd, &c, 1, MSG_PEEK) == 0;
}

// A 10-byte file served with ranges, as the note-audio scheme does.
struct FakeScheme {
  // Guards ranges, which the handler fills on the server's threads and the test reads on its own.
  std::mutex m;
  std::vector<std::string> ranges;
  MediaServer::Handler handler() {
    // The handler holds a pointer to this object, so tests declare the scheme before the server
    // and it is destroyed after it.
    return [this](SchemeRequest req, std::shared_ptr<SchemeResponder> r) {
      const std::string file = "abcdefghij";
      SchemeResponse resp;
      resp.status = 206;
      std::size_t a = 0, b = file.size() - 1;
      auto range = req.header("Range");
      {
        std::lock_guard lk(m);
        ranges.push_back(range.value_or("none"));
      }
      // "bytes=2-4" sets both ends; "bytes=5-" sets only the start and leaves the end at 9. With
      // no number read, the whole file is served.
      if (range && std::sscanf(range->c_str(), "bytes=%zu-%zu", &a, &b) < 1) a = 0;
      // An end past the file is cut back to the last byte, so "bytes=0-99" answers 0-9.
      b = std::min(b, file.size() - 1);
      resp.headers = {{"Content-Type", "audio/wav"},
                      {"Content-Range", "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/10"}};
      // Both ends are inclusive, hence the + 1: 2-4 is the 3 bytes "cde".
      resp.body = file.substr(a, b - a + 1);
      r->respond(std::move(resp));
    };
  }
};

// Takes the path from the server's base by dropping the origin and the slash after it. Each line
// in extra must bring its own CRLF; the last CRLF here ends the head. Without "Connection: close"
// the request leaves the connection open for more.
std::string request_text(const MediaServer& s, const std::string& extra = "") {
  return "GET /" + s.base().substr(s.origin().size() + 1) + "draft/x HTTP/1.1\r\nHost: 127.0.0.1:" +
         std::to_string(s.port()) + "\r\n" + extra + "\r\n";
}

}  // namespace

TEST(MediaServer, SixtyFourIdleConnectionsDoNotDelayARequest) {
  FakeScheme scheme;
  MediaServer server(scheme.handler());
  ASSERT_TRUE(server.start({"quorvi-audio"}));
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(connect_to(server.port()));
  // Gives the server time to take the 64 connections, so the request really arrives behind them.
  std::this_thread::sleep_for(50ms);

  const auto t0 = std::chrono::steady_clock::now();
  int fd = connect_to(server.port());
  // "Connection: close" matters for the timing: read_all then returns when the server closes,
  // instead of sitting out its 2 s of silence and breaking the 1 s bound.
  std::string req = request_text(server, "Range: bytes=0-3\r\nConnection: close\r\n");
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  std::string answer = read_all(fd);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 206 ")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nabcd")) << answer;
  // Not a speed figure: an idle connection holds its place until the 2 s head time-out, so an
  // answer within 1 s can only mean the request was never queued behind them.
  EXPECT_LT(took.count(), 1000) << "the request waited behind idle connections";
  ::close(fd);
  for (int i : idle) ::close(i);
}

TEST(MediaServer, RangeHeaderNamesAreCaseInsensitive) {
  FakeScheme scheme;
  MediaServer server(scheme.handler());
  ASSERT_TRUE(server.start({"quorvi-audio"}));
  for (const char* spelling : {"range", "RANGE", "Range"}) {
    int fd = connect_to(server.port());
    // The range must differ from the default: if a spelling were missed, the handler would serve
    // all 10 bytes and the checks below would fail.
    std::string req = request_text(server, std::string(spelling) + ": bytes=2-4\r\nConnection: close\r\n");
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string answer = read_all(fd);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 206 ")) << spelling << ": " << answer;
    EXPECT_NE(answer.find("Content-Range: bytes 2-4/10\r\n"), std::string::npos) << spelling << ": " << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\ncde")) << spelling << ": " << answer;
  }
  std::lock_guard lk(scheme.m);
  // The handler looks up "Range" only, so a missed spelling would be recorded as "none".
  EXPECT_EQ(scheme.ranges, (std::vector<std::string>{"bytes=2-4", "bytes=2-4", "bytes=2-4"}));
}

TEST(MediaServer, ItsThreadsAreNamed) {
  // Declared before the server because the handler writes to it from the server's thread; it is
  // read only after the answer has come back.
  std::string name;
  MediaServer server([&](SchemeRequest, std::shared_ptr<SchemeResponder> r) {
    // Linux thread names take at most 15 characters and a terminating zero.
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    SchemeResponse resp;
    resp.status = 204;
    r->respond(std::move(resp));
  });
  ASSERT_TRUE(server.start({"quorvi-audio"}));
  int fd = connect_to(server.port());
  std::string req = request_text(server, "Connection: close\r\n");
  (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string answer = read_all(fd);
  ::close(fd);
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 204 ")) << answer;
  EXPECT_EQ(name, "media-http");
}

TEST(MediaServer, SlowHeadsTimeOutAndTheOldestIdleConnectionMakesRoom) {
  FakeScheme scheme;
  // Small limits let the test reach them quickly: 300 ms for a head and 4 connections for one
  // client.
  LoopbackHttpServer::Limits limits;
  limits.head_timeout = 300ms;
  limits.max_connections_per_client = 4;
  MediaServer server(scheme.handler(), std::chrono::seconds(5), limits);
  ASSERT_TRUE(server.start({"quorvi-audio"}));

  // Half a request line, then nothing: dropped once the head's time is up.
  int slow = connect_to(server.port());
  (void)::send(slow, "GET /", 5, MSG_NOSIGNAL);
  // The wait is far longer than the 300 ms limit, so a loaded machine does not fail the test.
  EXPECT_TRUE(closed_within(slow, 2000ms));
  ::close(slow);

  // A kept connection that answered a request waits idle; three more fill the bound.
  int kept = connect_to(server.port());
  // Without "Connection: close" the connection stays open after its answer, and read_all below
  // returns through its 300 ms of silence.
  std::string req = request_text(server, "Range: bytes=0-0\r\n");
  (void)::send(kept, req.data(), req.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(read_all(kept, 300ms).ends_with("\r\n\r\na"));
  std::vector<int> others;
  for (int i = 0; i < 3; ++i) {
    others.push_back(connect_to(server.port()));
    // Spaces the connections out, which leaves the kept one clearly the oldest. The three pauses
    // add up to about 60 ms, well below the head time-out, so none of these connections is dropped
    // for slowness first.
    std::this_thread::sleep_for(20ms);
  }
  // The fifth connection gets its answer; the oldest idle one (the kept one) is dropped.
  int fifth = connect_to(server.port());
  std::string last = request_text(server, "Range: bytes=9-9\r\nConnection: close\r\n");
  (void)::send(fifth, last.data(), last.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(read_all(fifth).ends_with("\r\n\r\nj"));
  // The kept connection's answer was read in full above, so what is seen here is the close itself.
  EXPECT_TRUE(closed_within(kept, 1000ms));
  ::close(fifth);
  ::close(kept);
  for (int fd : others) ::close(fd);

  // Connections that keep sending half a request hold no place a real request needs.
  std::vector<int> halves;
  // Four unfinished heads fill the bound of 4, so the real request needs one of them to give way.
  for (int i = 0; i < 4; ++i) {
    halves.push_back(connect_to(server.port()));
    (void)::send(halves.back(), "GET /", 5, MSG_NOSIGNAL);
  }
  std::this_thread::sleep_for(20ms);
  int real = connect_to(server.port());
  (void)::send(real, last.data(), last.size(), MSG_NOSIGNAL);
  // The 20 ms pause and 250 ms wait together stay below the 300 ms head time-out. An answer in
  // that time means a half request was dropped to make room, not that it had expired.
  EXPECT_TRUE(read_all(real, 250ms).ends_with("\r\n\r\nj"));
  ::close(real);
  for (int fd : halves) ::close(fd);
}

TEST(MediaServer, AnswersOnlyItsOwnPathAndHost) {
  FakeScheme scheme;
  MediaServer server(scheme.handler());
  ASSERT_TRUE(server.start({"quorvi-audio"}));
  struct Case {
    std::string text;
    const char* status;
  } cases[] = {
      {"GET /nosecret/draft/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n", "404"},
      {request_text(server).replace(request_text(server).find("Host: 127.0.0.1"), 15, "Host: evil.example"), "404"},
      {"GET / HTTP/2\r\n\r\n", "400"},
      {"GET /\x01 HTTP/1.1\r\n\r\n", "400"},
      {request_text(server, " folded: line\r\n"), "400"},
      {"POST /" + server.base().substr(server.origin().size() + 1) + "x HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(server.port()) + "\r\n\r\n",
       "405"},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "431"},
  };
  for (const auto& c : cases) {
    // A fresh connection for each case, so that a refused request cannot affect the next one.
    int fd = connect_to(server.port());
    (void)::send(fd, c.text.data(), c.text.size(), MSG_NOSIGNAL);
    // These requests do not ask for a close, so the short wait bounds each case if the server
    // keeps the connection open.
    std::string answer = read_all(fd, 300ms);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status)) << c.text.substr(0, 60) << " -> " << answer;
  }
}

TEST(LoopbackHttp, RequestHeadsParseStrictly) {
  // The tab before the range value and the space after it are not part of the value, and lookup
  // ignores case in both directions: "range" is found as "Range" and "Host" as "HOST".
  auto ok = parse_request_head("GET /a?b HTTP/1.1\r\nHost: x\r\nrange:\tbytes=0-1 \r\n\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->method, "GET");
  EXPECT_EQ(ok->target, "/a?b");
  EXPECT_EQ(ok->header("Range"), "bytes=0-1");
  EXPECT_EQ(ok->header("HOST"), "x");
  // Strict does not mean CRLF only: HTTP/1.0 and bare line feeds are accepted.
  EXPECT_TRUE(parse_request_head("GET / HTTP/1.0\nHost: x\n\n"));
  // Covers the empty text, a fourth word, a doubled space, another version, a space inside the
  // method, a line without a colon, a space in a header name, a control byte in a value and a
  // folded line.
  for (const char* bad : {"", "GET / HTTP/1.1 extra\r\n", "GET  / HTTP/1.1\r\n", "GET / HTTP/2.0\r\n", "G T / HTTP/1.1\r\n",
                          "GET / HTTP/1.1\r\nNo colon\r\n", "GET / HTTP/1.1\r\nBad name: x\r\n",
                          "GET / HTTP/1.1\r\nA: b\x01\r\n", "GET / HTTP/1.1\r\nA: b\r\n c\r\n"})
    EXPECT_FALSE(parse_request_head(bad)) << bad;
}
