/*
 * Drives a headless app with two windows, main and recorder, and checks what comes back from
 * commands, scheme requests and events. A message is posted for a window and answered through its
 * reply, while events are queued by emit and reach a window's deliveries when the app is pumped.
 * For a hidden window, "capture-state" is held back, only the newest one is kept, and show()
 * delivers it; the other events tested pass at once. The order of hide, emit, show and pump is
 * therefore what the later tests turn on.
 */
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

// The handlers go into the builder before the app is made from it. The main window is there once
// the app has started; the recorder has to be created here.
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
        // Echoes the label of the asking window, which lets a test check that the request carried
        // it.
        resp.body = req.window_label;
        r->respond(std::move(resp));
      });
    });
    // The return value says whether the command was known. False makes the app answer with its own
    // "not found" error, so a handled command must return true even when it replies with an error.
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
  // A valid command in itself, so in the first three cases only the secret can be the reason for
  // the refusal.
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
    // Every case gets the same sentence, so a sender cannot tell a wrong secret from malformed
    // text.
    EXPECT_EQ(r["error"], "Message refused.");
  }
}

TEST_F(ShellFixture, CommandRoundTripKeepsTheSentenceExactly) {
  Json ok = reply(*app, app->invoke_as("main", "echo", {{"a", 1}}));
  EXPECT_TRUE(ok["ok"].get<bool>());
  EXPECT_EQ(ok["value"], Json({{"a", 1}}));
  Json err = reply(*app, app->invoke_as("main", "fail"));
  // The typographic apostrophe is outside ASCII, so this also shows that the text survives
  // encoding unchanged.
  EXPECT_EQ(err["error"], "Quorvi couldn’t complete sign-in. Try again.");
  Json unknown = reply(*app, app->invoke_as("main", "nope"));
  EXPECT_EQ(unknown["error"], "Command nope not found");
}

TEST_F(ShellFixture, EmitToReachesOnlyThatWindowAndOrderHoldsFromAWorker) {
  // Emitted before the worker starts, so it must come first among the recorder's deliveries.
  app->emit_to("recorder", "capture-state", Json{{"n", -1}});
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) app->emit("tick", Json{{"n", i}});
  });
  // All 100 events are queued before the single pump, which then has to deliver them in the order
  // of emission.
  worker.join();
  app->pump();
  auto rec = app->headless_window("recorder")->deliveries();
  auto main = app->headless_window("main")->deliveries();
  // One targeted event and 100 broadcasts; main gets the broadcasts alone.
  ASSERT_EQ(rec.size(), 101u);
  EXPECT_EQ(rec[0].payload["event"], "capture-state");
  EXPECT_EQ(rec[0].payload["target"], "recorder");
  ASSERT_EQ(main.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(main[i].payload["payload"]["n"], i);
    // A broadcast has a null target, while emit_to puts the window's label there.
    EXPECT_TRUE(main[i].payload["target"].is_null());
  }
}

TEST_F(ShellFixture, AsyncSchemeAnswerFromAWorkerKeepsStatusAndHeaders) {
  auto fut = app->request_scheme("main", "quorvi-audio://localhost/draft/x");
  // The app is not pumped here: the worker's answer completes the future on its own.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  SchemeResponse r = fut.get();
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "main");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[1].second, "bytes 0-1/10");
}

TEST_F(ShellFixture, FetchIsRefusedForTheRecorderAndOutsideTheScope) {
  // Sends each window's own secret, so a refusal comes from the fetch rules and not from the
  // secret check.
  auto fetch = [&](const std::string& label, const std::string& url) {
    Json msg = {{"kind", "fetch"}, {"id", "1"}, {"url", url}, {"method", "GET"}};
    return reply(*app, app->post_as(label, msg.dump(), app->headless_window(label)->secret()));
  };
  EXPECT_EQ(fetch("recorder", "http://127.0.0.1:4000/health")["error"], "http.fetch not allowed");
  // Variations on the address above: another port, user info before the host, a longer host that
  // starts the same, https for http, and a file.
  for (const char* url : {"http://127.0.0.1:4001/health", "http://user@127.0.0.1:4000/health",
                          "http://127.0.0.1.evil.test:4000/", "https://127.0.0.1:4000/", "file:///etc/passwd"}) {
    Json r = fetch("main", url);
    EXPECT_FALSE(r["ok"].get<bool>()) << url;
    EXPECT_NE(r["error"].get<std::string>().find("not allowed"), std::string::npos) << url;
  }
}


// ---- events to hidden windows ------------------------------------------------------------

namespace {

// (event, payload "n") as delivered to `label`, every channel's events in order.
std::vector<std::pair<std::string, int>> seen(HeadlessApp& app, const std::string& label) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& d : app.headless_window(label)->deliveries()) {
    if (d.channel != "event") continue;
    // A payload without "n" shows up as -100, a value these tests never send.
    out.emplace_back(d.payload["event"].get<std::string>(), d.payload["payload"].value("n", -100));
  }
  return out;
}

using Seen = std::vector<std::pair<std::string, int>>;

}  // namespace

TEST_F(ShellFixture, AHiddenWindowGetsOnlyTheNewestStateOnceShownBeforeLaterEvents) {
  auto main = app->headless_window("main");
  ASSERT_TRUE(main->hide());
  // Each emission replaces the one held before it, so of 0 to 49 only 49 is left.
  for (int i = 0; i < 50; ++i) app->emit_to("main", "capture-state", Json{{"n", i}});
  app->emit("capture-expanded", Json{{"n", 100}});  // not held: reaches the hidden page at once
  app->pump();
  EXPECT_EQ(seen(*app, "main"), (Seen{{"capture-expanded", 100}}));

  ASSERT_TRUE(main->show());
  // The window is visible again, so 50 is delivered normally and does not replace 49, which show()
  // has already handed over.
  app->emit_to("main", "capture-state", Json{{"n", 50}});
  app->emit("workspace-open", Json{{"n", 200}});
  app->pump();
  EXPECT_EQ(seen(*app, "main"), (Seen{{"capture-expanded", 100},
                                      {"capture-state", 49},
                                      {"capture-state", 50},
                                      {"workspace-open", 200}}));
  // Flushed once: showing again delivers nothing new.
  ASSERT_TRUE(main->show());
  // Pumped so that a second flush, if there were one, would have arrived before the count.
  app->pump();
  EXPECT_EQ(seen(*app, "main").size(), 4u);
}

TEST_F(ShellFixture, HeldStateKeepsItsTargetAndCountsAsNewestEmissionWhateverRouteItCame) {
  auto rec = app->headless_window("recorder");
  ASSERT_TRUE(rec->hide());
  app->emit_to("recorder", "capture-state", Json{{"n", 1}});
  app->emit("capture-state", Json{{"n", 2}});  // a broadcast of the same name replaces it
  // Without this pump the empty list below would prove nothing, since the events might just be
  // queued still.
  app->pump();
  EXPECT_TRUE(rec->deliveries().empty());
  ASSERT_TRUE(rec->show());
  auto got = rec->deliveries();
  ASSERT_EQ(got.size(), 1u) << "delivered by the show itself, before any pump";
  EXPECT_EQ(got[0].payload["payload"]["n"], 2);
  // The held event keeps the target of the newest emission: the broadcast's null, not the
  // "recorder" of the one it replaced.
  EXPECT_TRUE(got[0].payload["target"].is_null());
  // The other window was visible throughout and saw both.
  EXPECT_EQ(seen(*app, "main"), (Seen{{"capture-state", 2}}));
}

TEST_F(ShellFixture, AVisibleWindowGetsEverySnapshotAndOtherWindowsAreUnaffected) {
  ASSERT_TRUE(app->headless_window("main")->hide());
  for (int i = 0; i < 30; ++i) {
    app->emit_to("main", "capture-state", Json{{"n", i}});
    app->emit_to("recorder", "capture-state", Json{{"n", i}});
  }
  app->pump();
  auto rec = seen(*app, "recorder");
  ASSERT_EQ(rec.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(rec[i], std::make_pair(std::string("capture-state"), i));
  // Main is never shown in this test, so its snapshots stay held, while the recorder received all
  // 30 of the same name.
  EXPECT_TRUE(seen(*app, "main").empty());
}

TEST_F(ShellFixture, OtherEventsAndFetchRepliesReachAHiddenWindowAtOnce) {
  auto main = app->headless_window("main");
  ASSERT_TRUE(main->hide());
  // "capture-state-extra" checks that holding goes by the full event name and not by its
  // beginning.
  for (const char* name : {"capture-expanded", "capture-open", "workspace-open", "desktop-auth-complete",
                           "capture-state-extra"})
    app->emit_to("main", name, Json{{"n", 1}});
  app->pump();
  EXPECT_EQ(seen(*app, "main").size(), 5u);
  // Command replies also get through while the window is hidden.
  Json r = reply(*app, app->invoke_as("main", "echo", {{"a", 1}}));
  EXPECT_TRUE(r["ok"].get<bool>());
}

TEST_F(ShellFixture, ADestroyedWindowDropsWhatItHeld) {
  auto rec = app->headless_window("recorder");
  ASSERT_TRUE(rec->hide());
  app->emit_to("recorder", "capture-state", Json{{"n", 7}});
  // The event is processed and held before the close, so there is something to drop.
  app->pump();
  rec->close();
  WindowConfig again;
  again.label = "recorder";
  // Created hidden so that show() runs its flush on the new window, the moment at which a state
  // left over under the same label would appear.
  again.visible = false;
  ASSERT_TRUE(app->create_window(again));
  auto fresh = app->headless_window("recorder");
  ASSERT_TRUE(fresh->show());
  app->pump();
  EXPECT_TRUE(fresh->deliveries().empty()) << "a new window of the same label starts with nothing";
  // The old handle can still be read after the close, and closing did not deliver the held event
  // to it.
  EXPECT_TRUE(rec->deliveries().empty());
}
