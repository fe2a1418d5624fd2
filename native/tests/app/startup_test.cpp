/*
 * Checks how the application is put together and how it reacts to run events, using a headless app
 * in place of a real shell. Deep-link payloads are parsed on their own; the run-event tests start
 * an assembled app and simulate a reopen or an exit; the last test inspects the builder itself.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "tests/support/headless.h"

using namespace quorvi;
using namespace quorvi::app;

// A payload must be a JSON array holding nothing but URLs. One bad entry refuses the whole list: a
// good URL followed by 3 gives no value, not a list of one.
TEST(DeepLinkPayload, AllOrNothing) {
  struct Case {
    const char* payload;
    int urls;  // -1: ignored
  };
  const Case cases[] = {
      {R"(["quorvi-desktop://auth/complete?id=abc"])", 1},
      {R"(["quorvi-desktop://auth/complete?id=a","quorvi-desktop://auth/complete?id=b"])", 2},
      {R"(["quorvi-desktop://auth/complete?id=a","not a url"])", -1},
      {R"(["quorvi-desktop://auth/complete?id=a",3])", -1},
      {R"("quorvi-desktop://auth/complete")", -1},
      {R"({"url":"quorvi-desktop://x"})", -1},
      {"not json", -1},
      {"[]", 0},
  };
  for (const auto& c : cases) {
    auto urls = parse_deep_link_payload(c.payload);
    // No value and an empty list are different answers: "[]" is accepted with 0 URLs.
    if (c.urls < 0) {
      EXPECT_FALSE(urls.has_value()) << c.payload;
    } else {
      ASSERT_TRUE(urls.has_value()) << c.payload;
      EXPECT_EQ(static_cast<int>(urls->size()), c.urls) << c.payload;
    }
  }
}

TEST(RunEvents, ReopenShowsAndFocusesMain) {
  auto dispatcher = std::make_shared<Dispatcher>();
  auto app = quorvi::testing::headless(assemble(dispatcher, make_states()));
  ASSERT_TRUE(app->start(&on_run_event));
  auto main = app->headless_window("main");
  ASSERT_TRUE(main);
  // Hidden first, so being visible afterwards proves that the reopen did it.
  ASSERT_TRUE(main->hide());
  app->simulate_reopen();
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->focused());
  // Without a main window a reopen does nothing (and does not fail).
  main->close();
  app->simulate_reopen();
  EXPECT_FALSE(app->window("main"));
}

TEST(RunEvents, RestartCodeAlwaysPasses) {
  auto dispatcher = std::make_shared<Dispatcher>();
  auto app = quorvi::testing::headless(assemble(dispatcher, make_states()));
  ASSERT_TRUE(app->start(&on_run_event));
  // True means the exit went through and was not held back by the run-event handler.
  EXPECT_TRUE(app->simulate_exit_request(shell::kRestartCode));
  EXPECT_EQ(app->exit_code(), shell::kRestartCode);
}

TEST(Assemble, RegistersInOrderAndEachStateOnce) {
  auto dispatcher = std::make_shared<Dispatcher>();
  shell::Builder b = assemble(dispatcher, make_states());
  EXPECT_EQ(b.facilities(), (std::vector<std::string>{"opener", "http", "dialog", "deep-link", "updater"}));
  ASSERT_EQ(b.schemes().size(), 2u);
  EXPECT_EQ(b.schemes()[0].name, "quorvi-visual");
  EXPECT_TRUE(b.schemes()[0].sync);
  EXPECT_EQ(b.schemes()[1].name, "quorvi-audio");
  EXPECT_TRUE(b.schemes()[1].async);
  for (auto type : {std::type_index(typeid(features::auth::Auth)), std::type_index(typeid(features::capture::Capture)),
                    std::type_index(typeid(features::updates::DesktopUpdater))})
    EXPECT_EQ(b.states().count(type), 1u);
  EXPECT_FALSE(b.has_duplicate_state());
  // Managing the same type twice is only recorded by the builder; it is the build that then fails.
  struct Extra {};
  b.manage(std::make_shared<Extra>());
  b.manage(std::make_shared<Extra>());
  EXPECT_TRUE(b.has_duplicate_state());
  EXPECT_FALSE(b.build_headless(quorvi::testing::test_context()).has_value());
}
