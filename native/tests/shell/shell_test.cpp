#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/runtime.h"
#include "platform/shell/headless.h"
#include "tests/support/headless.h"

using namespace quorvi;
using namespace quorvi::shell;
using quorvi::testing::reply;
using Json = nlohmann::ordered_json;

namespace {

struct ShellFixture : ::testing::Test {
  std::unique_ptr<HeadlessApp> app;
  void SetUp() override {
    Builder b;
    b.register_async_uri_scheme("quorvi-audio", [](App&, SchemeRequest req, std::shared_ptr<SchemeResponder> r) {
      // Answer from a worker, as the real handler does.
      runtime::spawn([req = std::move(req), r = std::move(r)] {
        SchemeResponse resp;
        resp.status = 206;
        resp.headers = {{"Content-Type", "audio/wav"}, {"Content-Range", "bytes 0-1/10"}};
        resp.body = req.window_label;
        r->respond(std::move(resp));
      });
    });
    b.invoke_handler([](App&, CommandCall call) {
      if (call.name == "echo") {
        call.reply->ok(call.args);
        return true;
      }
      if (call.name == "fail") {
        call.reply->err("Quorvi couldn’t complete sign-in. Try again.");
        return true;
      }
      return false;
    });
    app = quorvi::testing::headless(b);
    ASSERT_TRUE(app->start(nullptr));
    WindowConfig rec;
    rec.label = "recorder";
    ASSERT_TRUE(app->create_window(rec));
  }
};

}  // namespace

TEST_F(ShellFixture, MessagesWithoutTheWindowsSecretAreRefused) {
  const Json invoke = {{"kind", "invoke"}, {"cmd", "echo"}, {"args", Json::object()}};
  struct Case {
    std::string text;
    std::optional<std::string> secret;
  };
  const std::string other_secret = app->headless_window("recorder")->secret();
  const Case cases[] = {
      {invoke.dump(), std::string("")},
      {invoke.dump(), std::string("0000")},
      {invoke.dump(), other_secret},  // another window's secret
      {"not json", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const auto& c : cases) {
    Json r = reply(*app, app->post_as("main", c.text, c.secret));
    EXPECT_FALSE(r["ok"].get<bool>()) << c.text;
    EXPECT_EQ(r["error"], "Message refused.");
  }
}

TEST_F(ShellFixture, CommandRoundTripKeepsTheSentenceExactly) {
  Json ok = reply(*app, app->invoke_as("main", "echo", {{"a", 1}}));
  EXPECT_TRUE(ok["ok"].get<bool>());
  EXPECT_EQ(ok["value"], Json({{"a", 1}}));
  Json err = reply(*app, app->invoke_as("main", "fail"));
  EXPECT_EQ(err["error"], "Quorvi couldn’t complete sign-in. Try again.");
  Json unknown = reply(*app, app->invoke_as("main", "nope"));
  EXPECT_EQ(unknown["error"], "Command nope not found");
}

TEST_F(ShellFixture, EmitToReachesOnlyThatWindowAndOrderHoldsFromAWorker) {
  app->emit_to("recorder", "capture-state", Json{{"n", -1}});
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) app->emit("tick", Json{{"n", i}});
  });
  worker.join();
  app->pump();
  auto rec = app->headless_window("recorder")->deliveries();
  auto main = app->headless_window("main")->deliveries();
  ASSERT_EQ(rec.size(), 101u);
  EXPECT_EQ(rec[0].payload["event"], "capture-state");
  EXPECT_EQ(rec[0].payload["target"], "recorder");
  ASSERT_EQ(main.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(main[i].payload["payload"]["n"], i);
    EXPECT_TRUE(main[i].payload["target"].is_null());
  }
}

TEST_F(ShellFixture, AsyncSchemeAnswerFromAWorkerKeepsStatusAndHeaders) {
  auto fut = app->request_scheme("main", "quorvi-audio://localhost/draft/x");
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  SchemeResponse r = fut.get();
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "main");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[1].second, "bytes 0-1/10");
}

TEST_F(ShellFixture, FetchIsRefusedForTheRecorderAndOutsideTheScope) {
  auto fetch = [&](const std::string& label, const std::string& url) {
    Json msg = {{"kind", "fetch"}, {"id", "1"}, {"url", url}, {"method", "GET"}};
    return reply(*app, app->post_as(label, msg.dump(), app->headless_window(label)->secret()));
  };
  EXPECT_EQ(fetch("recorder", "http://127.0.0.1:4000/health")["error"], "http.fetch not allowed");
  for (const char* url : {"http://127.0.0.1:4001/health", "http://user@127.0.0.1:4000/health",
                          "http://127.0.0.1.evil.test:4000/", "https://127.0.0.1:4000/", "file:///etc/passwd"}) {
    Json r = fetch("main", url);
    EXPECT_FALSE(r["ok"].get<bool>()) << url;
    EXPECT_NE(r["error"].get<std::string>().find("not allowed"), std::string::npos) << url;
  }
}

