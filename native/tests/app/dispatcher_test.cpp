/*
 * Drives the command dispatcher through a headless app to pin down which window may call what, how
 * arguments are decoded, which names are known and on which thread a body runs. The fixture
 * registers an echoing body for each table entry, so a reply shows exactly what the dispatcher
 * passed on. Calls go through invoke_as(), and reply() pumps the main-thread queue until the
 * answer is there. The list of bodies that ran shows whether a declined call got as far as its
 * body.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/headless.h"

using namespace quorvi;
using namespace quorvi::app;
using quorvi::testing::reply;

namespace {

struct Fixture : ::testing::Test {
  std::shared_ptr<Dispatcher> dispatcher = std::make_shared<Dispatcher>();
  std::unique_ptr<shell::HeadlessApp> app;
  std::vector<std::string> ran;
  std::mutex m;

  void SetUp() override {
    // Every command answers with its own name and the decoded arguments.
    for (const auto& spec : command_table()) {
      dispatcher->register_body(spec.name, [this, name = std::string(spec.name)](const Invocation& inv) -> Result<Json> {
        // Asynchronous bodies run on worker threads, so the shared list needs the mutex.
        std::lock_guard lk(m);
        ran.push_back(name);
        return Json{{"name", name}, {"args", inv.args}, {"thread", std::hash<std::thread::id>()(std::this_thread::get_id())}};
      });
    }
    shell::Builder b;
    // The handler holds its own reference, so the dispatcher lives as long as the handler does.
    b.invoke_handler([d = dispatcher](shell::App& a, shell::CommandCall c) { return d->handle(a, std::move(c)); });
    app = quorvi::testing::headless(b);
    ASSERT_TRUE(app->start(nullptr));
    // The test context lists only the main window. The recorder has a grant there but no window,
    // so it is created here.
    shell::WindowConfig rec;
    rec.label = "recorder";
    ASSERT_TRUE(app->create_window(rec));
  }
  Json call(const std::string& label, const std::string& cmd, const Json& args = Json::object()) {
    return reply(*app, app->invoke_as(label, cmd, args));
  }
};

}  // namespace

TEST_F(Fixture, TableHasTwentyCommandsWithTheirRules) {
  EXPECT_EQ(command_table().size(), 20u);
  int sync = 0;
  // Adds each flag as 0 or 1, so 5 of the 20 commands are synchronous.
  for (const auto& c : command_table()) sync += c.sync;
  EXPECT_EQ(sync, 5);
}

TEST_F(Fixture, WindowRulesForTheRecorderWindow) {
  const std::set<std::string> open_to_recorder = {"capture_state", "capture_pause", "capture_stop", "capture_overlay",
                                                   "capture_move_overlay"};
  for (const auto& spec : command_table()) {
    // Gives every declared argument a valid value of its type, so a refusal below can only come
    // from the window rule and not from decoding.
    Json args = Json::object();
    for (const auto& a : spec.args) {
      switch (a.type) {
        case ArgType::String: args[a.key] = "x"; break;
        case ArgType::Boolean: args[a.key] = true; break;
        case ArgType::Integer: args[a.key] = 1; break;
        case ArgType::Number: args[a.key] = 1.5; break;
        case ArgType::StringOrNull: args[a.key] = nullptr; break;
        case ArgType::Source: args[a.key] = "both"; break;
        case ArgType::NoteMode: args[a.key] = "study"; break;
      }
    }
    Json r = call("recorder", spec.name, args);
    if (open_to_recorder.count(spec.name)) {
      EXPECT_TRUE(r["ok"].get<bool>()) << spec.name;
    } else {
      EXPECT_FALSE(r["ok"].get<bool>()) << spec.name;
      // The refusal is the table's own sentence for that command.
      EXPECT_EQ(r["error"], spec.refusal) << spec.name;
    }
    Json from_main = call("main", spec.name, args);
    // The one command the main window may not call; the recorder may.
    if (std::string(spec.name) == "capture_move_overlay") {
      EXPECT_EQ(from_main["error"], "Move the recorder from its grip.");
    } else {
      EXPECT_TRUE(from_main["ok"].get<bool>()) << spec.name;
    }
  }
}

TEST_F(Fixture, ArgumentDecodingTable) {
  struct Case {
    const char* cmd;
    Json args;
    bool ok;
    const char* key_in_error;
  };
  // The capture_start cases change at most one key of this valid call, so the key named in an
  // error must be the changed one.
  const Json good_start = {{"source", "both"}, {"microphoneId", "mic-1"}, {"maxRecordingMinutes", 90},
                           {"audioMaxBytes", 1000}};
  auto with = [&](const char* k, Json v) {
    Json j = good_start;
    j[k] = std::move(v);
    return j;
  };
  auto without = [&](const char* k) {
    Json j = good_start;
    j.erase(k);
    return j;
  };
  // Both limits are whole numbers: 1.5, -1 and the string "10" are refused, while
  // 18446744073709551615, the largest unsigned 64-bit value, is accepted. Words match by case, so
  // "Both" is not "both". A missing microphoneId is fine, a missing source is not. The null keys
  // belong to accepted cases and are never read.
  std::vector<Case> cases = {
      {"capture_start", good_start, true, nullptr},
      {"capture_start", with("maxRecordingMinutes", 1.5), false, "maxRecordingMinutes"},
      {"capture_start", with("maxRecordingMinutes", -1), false, "maxRecordingMinutes"},
      {"capture_start", with("audioMaxBytes", "10"), false, "audioMaxBytes"},
      {"capture_start", with("audioMaxBytes", Json(18446744073709551615ull)), true, nullptr},
      {"capture_start", with("source", "Both"), false, "source"},
      {"capture_start", with("microphoneId", 3), false, "microphoneId"},
      {"capture_start", without("microphoneId"), true, nullptr},
      {"capture_start", without("source"), false, "source"},
      {"capture_start", with("extra", "ignored"), true, nullptr},
      {"capture_upload", {{"id", "a"}, {"mode", "lecture"}, {"maxRecordingMinutes", 1}, {"audioMaxBytes", 1}}, false, "mode"},
      {"capture_overlay", {{"expanded", "yes"}}, false, "expanded"},
      {"auth_configure", {{"publishableKey", "pk_x"}}, false, "testMode"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the check for an empty list speaks of this call alone.
    ran.clear();
    Json r = call("main", c.cmd, c.args);
    EXPECT_EQ(r["ok"].get<bool>(), c.ok) << c.cmd << " " << c.args.dump();
    if (!c.ok) {
      const std::string err = r["error"];
      EXPECT_NE(err.find(c.key_in_error), std::string::npos) << err;
      EXPECT_NE(err.find(c.cmd), std::string::npos) << err;
      EXPECT_TRUE(ran.empty()) << "the body ran for " << c.cmd;
    }
  }
  Json r = call("main", "capture_start", without("microphoneId"));
  // A nullable argument left out reaches the body as an explicit null, and a key the table does
  // not declare is dropped.
  EXPECT_TRUE(r["value"]["args"]["microphoneId"].is_null());
  EXPECT_FALSE(r["value"]["args"].contains("extra"));
}

// Names match exactly, case included. The empty name gives "Command  not found", with two spaces.
TEST_F(Fixture, UnknownAndMiscasedNamesAreDeclined) {
  for (const char* name : {"Capture_State", "capture_states", "", "auth_Begin"}) {
    Json r = call("main", name);
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["error"], std::string("Command ") + name + " not found");
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(Fixture, SyncBodiesRunOnTheMainThreadAsyncOnWorkers) {
  // reply() pumps the main-thread queue on this thread, so this is the thread a synchronous body
  // must report.
  const auto main_id = std::hash<std::thread::id>()(std::this_thread::get_id());
  EXPECT_EQ(call("main", "capture_state")["value"]["thread"], main_id);
  EXPECT_NE(call("main", "capture_draft")["value"]["thread"], main_id);
}

// No body is registered here, and the answer is the same sentence as for an unknown name.
TEST(DispatcherWithoutBodies, CommandWhoseFeatureIsMissingIsUnknown) {
  auto d = std::make_shared<Dispatcher>();
  shell::Builder b;
  b.invoke_handler([d](shell::App& a, shell::CommandCall c) { return d->handle(a, std::move(c)); });
  auto app = quorvi::testing::headless(b);
  ASSERT_TRUE(app->start(nullptr));
  Json r = reply(*app, app->invoke_as("main", "desktop_update_check"));
  EXPECT_EQ(r["error"], "Command desktop_update_check not found");
}
