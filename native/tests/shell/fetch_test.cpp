// The page's fetch through the native side, on the headless backend against a loopback server.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <optional>
#include <thread>

#include "loopback_server.h"
#include "platform/shell/core.h"
#include "platform/shell/fetch.h"
#include "platform/shell/headless.h"
#include "tests/support/headless.h"

using namespace quorvi;
using namespace quorvi::shell;
using quorvi::http::testing::Gate;
using quorvi::http::testing::LoopbackServer;
using quorvi::testing::reply;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// EVP_DecodeBlock turns every 4 characters into 3 bytes and counts padding as zero bytes, so the
// padding is taken off again here. For "YWI=" it reports 3, one '=' is subtracted, and the 2 bytes
// "ab" remain.
std::string unbase64(const std::string& text) {
  std::string out((text.size() / 4) * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t pad = (text.size() >= 1 && text.back() == '=') + (text.size() >= 2 && text[text.size() - 2] == '=');
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Each test gets its own server and app. The app is declared last and so is destroyed first, while
// the server and the data its handlers read still exist.
struct FetchFixture : ::testing::Test {
  LoopbackServer server;
  // Atomic because the handlers run on httplib's threads while the test body reads it.
  std::atomic<int> hits{0};
  Gate sse_sent, sse_closed;
  std::string big;
  std::unique_ptr<HeadlessApp> app;

  void SetUp() override {
    big.resize(20 * 1024 * 1024);
    // The bytes vary with their position, so misplaced data shows up where a constant fill would
    // hide it. Byte 0 is 0 and byte 1 is 187; values that are not valid text occur too.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    auto& s = server.server();
    s.Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("{\"ok\":true}", "application/json");
    });
    s.Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
      // Counted here as well as in /hello, so a client that followed the redirect would leave hits
      // at 2.
      ++hits;
      res.status = 302;
      res.set_header("Location", "/hello");
    });
    s.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/octet-stream"); });
    s.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 3; ++i) {
          std::string frame = "data: {\"n\":" + std::to_string(i) + "}\n\n";
          // A failed write is how the server learns that the client has gone. Returning false ends
          // the response.
          if (!sink.write(frame.data(), frame.size())) {
            sse_closed.raise();
            return false;
          }
          sse_sent.raise();
          // The pause keeps the frames apart on the wire; sent back to back they could be read as
          // a single chunk.
          std::this_thread::sleep_for(300ms);
        }
        // Without done() httplib would call the provider again and the three frames would repeat.
        sink.done();
        return true;
      });
    });
    s.Get("/forever", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
        // The stream has no end of its own: the loop is left only when a write fails, which raises
        // sse_closed. The 20 ms step bounds how long a closed connection can go without another
        // write attempt.
        for (;;) {
          if (!sink.write(": ping\n\n", 8)) {
            sse_closed.raise();
            return false;
          }
          std::this_thread::sleep_for(20ms);
        }
      });
    });
    // The routes are in place before the start, and the scope below is built after it because it
    // contains the server's port.
    server.start();
    server.stop_opens(sse_sent);
    server.stop_opens(sse_closed);
    Context c = quorvi::testing::test_context();
    // The scope covers any path, but on this one port only, which lets a test step outside it by
    // changing nothing but the port.
    c.capabilities[0].http_scope = {"http://127.0.0.1:" + std::to_string(server.port()) + "/**"};
    app = quorvi::testing::headless(Builder{}, c);
    ASSERT_TRUE(app->start(nullptr));
  }

  // Posts a GET as the main window with that window's own secret. The reply says only whether the
  // fetch was accepted; status, data and end come later as deliveries with the same id. Port 0
  // stands for the test server's port.
  Json start(const std::string& path, const std::string& id = "1", int port = 0) {
    std::string url = "http://127.0.0.1:" + std::to_string(port ? port : server.port()) + path;
    Json msg = {{"kind", "fetch"}, {"id", id}, {"url", url}, {"method", "GET"}, {"headers", Json::array()}};
    return reply(*app, app->post_as("main", msg.dump(), app->headless_window("main")->secret()));
  }
  // Returns copies of the payloads in delivery order. It does not pump, so a caller sees only what
  // earlier pumping has delivered.
  std::vector<Json> fetch_events(const std::string& id) {
    std::vector<Json> out;
    for (auto& d : app->headless_window("main")->deliveries())
      if (d.channel == "fetch" && d.payload["id"] == id) out.push_back(d.payload);
    return out;
  }
  // An error ends a fetch as much as a normal end does, so a true result does not mean success;
  // tests must still look at the events.
  bool ended(const std::string& id) {
    for (auto& e : fetch_events(id))
      if (e["type"] == "end" || e["type"] == "error") return true;
    return false;
  }
};

}  // namespace

TEST_F(FetchFixture, InScopeReachesTheServerOutOfScopeNeverConnects) {
  ASSERT_TRUE(start("/hello")["ok"].get<bool>());
  ASSERT_TRUE(app->pump_until([&] { return ended("1"); }));
  auto ev = fetch_events("1");
  EXPECT_EQ(ev.front()["type"], "head");
  EXPECT_EQ(ev.front()["status"], 200);
  EXPECT_EQ(ev.back()["type"], "end");
  EXPECT_EQ(hits.load(), 1);

  // The neighbouring port is the same host but out of scope. Port 40000 gives 40001, while 65535
  // has no successor and falls back to 1. The refusal is in the reply itself, so nothing has to be
  // pumped.
  Json refused = start("/hello", "2", server.port() + 1 == 65536 ? 1 : server.port() + 1);
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_EQ(hits.load(), 1);
}

TEST_F(FetchFixture, RedirectIsReturnedNotFollowed) {
  ASSERT_TRUE(start("/redirect")["ok"].get<bool>());
  ASSERT_TRUE(app->pump_until([&] { return ended("1"); }));
  EXPECT_EQ(fetch_events("1").front()["status"], 302);
  // One hit is the redirect itself; a second would be /hello.
  EXPECT_EQ(hits.load(), 1);
}

TEST_F(FetchFixture, EventsSentApartArriveAsSeparateChunks) {
  ASSERT_TRUE(start("/events")["ok"].get<bool>());
  std::vector<std::string> chunks;
  ASSERT_TRUE(app->pump_until([&] { return ended("1"); }, 10s));
  for (auto& e : fetch_events("1"))
    if (e["type"] == "data") chunks.push_back(unbase64(e["base64"]));
  // Three chunks for three frames: nothing was merged by buffering on the way to the page, and
  // nothing was split.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1], "data: {\"n\":1}\n\n");
}

TEST_F(FetchFixture, CancelClosesTheServersConnection) {
  ASSERT_TRUE(start("/forever")["ok"].get<bool>());
  // Waits for the head and at least one piece of the body, so the cancel meets a response that is
  // still streaming.
  ASSERT_TRUE(app->pump_until([&] { return fetch_events("1").size() >= 2; }));
  // Here the secret travels inside the message instead of as an argument of post_as.
  Json cancel = {{"kind", "fetch_cancel"}, {"id", "1"}, {"secret", app->headless_window("main")->secret()}};
  reply(*app, app->post_as("main", cancel.dump()));
  // The gate opens when a ping can no longer be written, so this observes the server's end of the
  // connection and not just the page's.
  EXPECT_TRUE(sse_closed.wait_for(1, 1s));
}

TEST_F(FetchFixture, TwentyMegabytesArriveByteIdentical) {
  ASSERT_TRUE(start("/big")["ok"].get<bool>());
  ASSERT_TRUE(app->pump_until([&] { return ended("1"); }, 30s));
  std::string body;
  for (auto& e : fetch_events("1"))
    if (e["type"] == "data") body += unbase64(e["base64"]);
  EXPECT_EQ(body.size(), big.size());
  // Compared as a bool so that a failure does not print 20 MB of binary data.
  EXPECT_TRUE(body == big);
}

// --- request bodies handed over in pieces -------------------------------------------------

namespace {

// Records the answer to each push by position: empty while the piece waits, true once accepted,
// false once refused. The callbacks hold a pointer to this object, so it must stay in place until
// they have run.
struct Acceptance {
  std::vector<std::optional<bool>> seen;
  std::function<void(bool)> slot() {
    seen.emplace_back();
    std::size_t i = seen.size() - 1;
    // Captures the index and not a reference, because a later slot() may reallocate the vector.
    return [this, i](bool ok) { seen[i] = ok; };
  }
};

// Collects up to n bytes over as many reads as it takes. A read of 0 means the body ended or
// failed, and then the result is shorter than n.
std::string read_all(BodyPipe& pipe, std::size_t n) {
  std::string out(n, '\0');
  std::size_t at = 0;
  http::Cancel cancel;
  while (at < n) {
    std::size_t got = pipe.read(out.data() + at, n - at, cancel);
    if (got == 0) break;
    at += got;
  }
  out.resize(at);
  return out;
}

}  // namespace

TEST(BodyPipe, PiecesComingOutOfOrderAreSentInOrder) {
  BodyPipe pipe(9);
  Acceptance a;
  pipe.push(2, "ghi", a.slot());
  pipe.push(0, "abc", a.slot());
  EXPECT_FALSE(a.seen[0].has_value()) << "a piece ahead of its turn waits for it";
  pipe.push(1, "def", a.slot());
  // Piece 1 closes the gap, so the push that brings it also accepts piece 2, which had been
  // waiting.
  EXPECT_EQ(a.seen, (std::vector<std::optional<bool>>{true, true, true}));
  EXPECT_EQ(read_all(pipe, 9), "abcdefghi");
}

TEST(BodyPipe, AFullPipeHoldsThePageBackUntilTheSenderDrainsIt) {
  BodyPipe pipe(30, /*window=*/10);
  Acceptance a;
  pipe.push(0, std::string(8, 'a'), a.slot());
  // 8 bytes are queued and 8 more would make 16, over the window of 10, so this piece stays
  // unanswered.
  pipe.push(1, std::string(8, 'b'), a.slot());
  EXPECT_EQ(a.seen[0], true);
  EXPECT_FALSE(a.seen[1].has_value());
  // Reading 10 bytes takes all of the first piece and 2 of the second. That makes room, and the
  // second push is accepted.
  EXPECT_EQ(read_all(pipe, 10), std::string(8, 'a') + "bb");
  EXPECT_EQ(a.seen[1], true);
}

// A body that is wrong never goes out whole: the sender sees its end, later pieces are refused.
TEST(BodyPipe, WrongPiecesFailTheBody) {
  // In each case only the last piece is wrong for a body of 6 bytes: 4 + 4 exceeds the length,
  // index 0 comes twice, or index 50 arrives when 1 is due.
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
  } cases[] = {
      {"past the declared length", {{0, "abcd"}, {1, "efgh"}}},
      {"a piece given twice", {{0, "ab"}, {0, "ab"}}},
      {"far ahead of its turn", {{0, "ab"}, {50, "cd"}}},
  };
  for (const auto& c : cases) {
    BodyPipe pipe(6);
    Acceptance a;
    for (const auto& [i, piece] : c.pieces) pipe.push(i, piece, a.slot());
    EXPECT_EQ(a.seen.back(), false) << c.what;
    std::string buf(6, '\0');
    http::Cancel cancel;
    // The first piece had been accepted, yet the read gives 0: once the body has failed, bytes
    // already queued are not handed out either.
    EXPECT_EQ(pipe.read(buf.data(), buf.size(), cancel), 0u) << c.what;
    pipe.push(c.pieces.size(), "x", a.slot());
    EXPECT_EQ(a.seen.back(), false) << c.what;
  }
}

TEST(BodyPipe, CancelCloseAndSilenceEndAWaitingRead) {
  std::string buf(4, '\0');
  {
    BodyPipe pipe(4);
    http::Cancel cancel;
    std::thread t([&] {
      std::this_thread::sleep_for(20ms);
      cancel.cancel();
    });
    // Nothing is ever pushed, so only the cancel from the other thread can end this read.
    EXPECT_EQ(pipe.read(buf.data(), 4, cancel), 0u);
    t.join();
  }
  {
    BodyPipe pipe(8, 4);
    Acceptance a;
    pipe.push(0, "abcdef", a.slot());  // waits: more than the window
    pipe.close();
    EXPECT_EQ(a.seen[0], false) << "the page learns that the request is over";
  }
  {
    BodyPipe pipe(4, 1024, /*idle_limit=*/60ms);
    http::Cancel cancel;
    // No cancel and no close here: the read gives up after 60 ms without a piece.
    EXPECT_EQ(pipe.read(buf.data(), 4, cancel), 0u);
  }
}

// The whole road on the headless backend: a fetch whose body the page hands over in pieces
// by the app scheme reaches the server intact; only the web view that started it may feed it.
TEST_F(FetchFixture, ABodyInPiecesReachesTheServerWhole) {
  std::string received;
  server.server().Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    received = req.body;
    res.status = 201;
  });
  // The page picks the token, names it in the fetch message and repeats it in the path of each
  // piece, which ties the pieces to this request.
  const std::string token(32, 'a');
  // The odd length makes the two pieces differ in size: 1572864 and 1572865 bytes.
  const std::string body = big.substr(0, 3 * 1024 * 1024 + 1);
  Json msg = {{"kind", "fetch"},
              {"id", "up"},
              {"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/upload"},
              {"method", "POST"},
              {"headers", Json::array({Json::array({"content-type", "application/octet-stream"})})},
              {"body", {{"length", body.size()}, {"token", token}}},
              {"secret", app->headless_window("main")->secret()}};
  ASSERT_TRUE(reply(*app, app->post_as("main", msg.dump()))["ok"].get<bool>());
  const std::string piece_url = std::string(kAppOrigin) + kBodyPath + token + "/";
  // Pumps the app until the answer is there, since the request may need the app's loop to make
  // progress.
  auto wait = [&](std::future<SchemeResponse> f) {
    app->pump_until([&] { return f.wait_for(0s) == std::future_status::ready; });
    return f.get().status;
  };
  // Tried before the real piece 0 on purpose: had the refused "x" been taken as piece 0, the body
  // compared below would be wrong.
  EXPECT_EQ(wait(app->request_scheme("recorder", piece_url + "0", "POST", "x")), 404) << "another window";
  EXPECT_EQ(wait(app->request_scheme("main", std::string(kAppOrigin) + kBodyPath + std::string(32, 'b') + "/0",
                                     "POST", "x")),
            404)
      << "an unknown token";
  const std::size_t half = body.size() / 2;
  EXPECT_EQ(wait(app->request_scheme("main", piece_url + "0", "POST", body.substr(0, half))), 204);
  EXPECT_EQ(wait(app->request_scheme("main", piece_url + "1", "POST", body.substr(half))), 204);
  ASSERT_TRUE(app->pump_until([&] { return ended("up"); }, 10s));
  EXPECT_EQ(fetch_events("up").front()["status"], 201);
  EXPECT_TRUE(received == body);
  EXPECT_EQ(wait(app->request_scheme("main", piece_url + "2", "POST", "x")), 404) << "the request is over";
}
