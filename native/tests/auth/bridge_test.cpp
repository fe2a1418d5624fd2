// The native side of the bridge: ids, matching replies to waiters, the time limit.
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "features/auth/bridge.h"

using namespace quorvi;
namespace bridge = quorvi::features::auth::bridge;
using namespace std::chrono_literals;

namespace {

// One request as the module would see it, with the payload copied, so it stays readable after the
// entry has returned.
struct Seen {
  std::uint64_t id;
  std::uint32_t op;
  std::string payload;
};

std::mutex g_m;
std::condition_variable g_cv;
std::vector<Seen> g_seen;

// Records and never answers: the reply callback is ignored, and the tests send each reply
// themselves through bridge::receive. That gives them full control over its order, delay and
// content.
void recording_entry(std::uint64_t id, std::uint32_t op, const char* payload, quorvi_clerk_reply) {
  std::lock_guard lk(g_m);
  g_seen.push_back({id, op, payload ? payload : "<null>"});
  g_cv.notify_all();
}

// Puts the recording entry in place of the real module. The records are cleared between tests, but
// the ids keep counting for the whole process, so later tests read the id from the record instead
// of assuming one.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard lk(g_m);
      g_seen.clear();
    }
    bridge::testing::set_entry(&recording_entry);
  }
  void TearDown() override {
    bridge::testing::set_entry(nullptr);
    bridge::testing::set_time_limit(0ms);
  }
  // Waits until the module has seen `n` requests.
  std::vector<Seen> seen(std::size_t n) {
    std::unique_lock lk(g_m);
    // Gives up after five seconds and returns what there is, so a lost request can't hang the run.
    // With n = 0 the condition already holds and the call returns at once.
    g_cv.wait_for(lk, 5s, [&] { return g_seen.size() >= n; });
    return g_seen;
  }
};

// Runs first in this executable: ids start at 1 in every process.
TEST_F(Bridge, IdsStartAtOneAndCountUpWhateverTheOutcome) {
  EXPECT_EQ(bridge::testing::peek_next_id(), 1u);
  // The call blocks until receive() is given its id, so it needs a thread of its own.
  auto first = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::SessionToken, ""); });
  ASSERT_EQ(seen(1)[0].id, 1u);
  // A failed reply still uses up its id: the next request gets 2, not 1 again. Reusing an id could
  // hand a late reply to the wrong caller.
  bridge::receive(1, nullptr, 1);
  EXPECT_FALSE(first.get());
  auto second = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::SignOut, ""); });
  ASSERT_EQ(seen(2)[1].id, 2u);
  EXPECT_EQ(seen(2)[1].op, 4u);
  bridge::receive(2, "", 0);
  EXPECT_EQ(second.get(), Result<std::string>(""));
}

TEST_F(Bridge, PayloadWithNulIsRefusedWithoutTakingAnId) {
  const auto next = bridge::testing::peek_next_id();
  // The length is passed so that the view really holds four bytes: t, k, NUL, x. The module takes
  // a C string and would see only "tk", so the payload is refused before an id is taken or the
  // entry is called.
  EXPECT_EQ(bridge::call(bridge::BridgeOp::SignInWithTicket, std::string_view("tk\0x", 4)),
            Result<std::string>(Err("Invalid sign-in request.")));
  EXPECT_EQ(bridge::testing::peek_next_id(), next);
  EXPECT_TRUE(seen(0).empty());
}

TEST_F(Bridge, PayloadReachesTheModuleAsText) {
  auto r = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::Configure, "pk_test_abc"); });
  auto s = seen(1);
  EXPECT_EQ(s[0].op, 0u);
  EXPECT_EQ(s[0].payload, "pk_test_abc");
  bridge::receive(s[0].id, "", 0);
  EXPECT_TRUE(r.get());
  // The waiter's entry is gone once it has its answer; a leftover would pile up with each call.
  EXPECT_EQ(bridge::testing::pending_count(), 0u);
}

TEST_F(Bridge, RepliesInReverseOrderReachTheirOwnWaiters) {
  auto a = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::SessionToken, ""); });
  auto b = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::CurrentAccount, ""); });
  auto s = seen(2);
  // The two threads may reach the module in either order, so the ids are looked up by operation: 1
  // is CurrentAccount, 3 is SessionToken.
  const auto id_of = [&](std::uint32_t op) { return s[0].op == op ? s[0].id : s[1].id; };
  bridge::receive(id_of(1), "null", 0);
  bridge::receive(id_of(3), "jwt-a", 0);
  EXPECT_EQ(a.get(), Result<std::string>("jwt-a"));
  EXPECT_EQ(b.get(), Result<std::string>("null"));
}

TEST_F(Bridge, LateReplyIsDroppedWithoutTouchingOtherRequests) {
  bridge::testing::set_time_limit(80ms);
  auto slow = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::SignOut, ""); });
  auto s = seen(1);
  // No reply is sent, so this returns when the 80 ms are over. The request has been removed from
  // the pending list by then, which is what makes its later reply harmless.
  EXPECT_EQ(slow.get(), Result<std::string>(Err("Sign-in took too long. Try again.")));
  EXPECT_EQ(bridge::testing::pending_count(), 0u);

  // Raised so that the second request can't time out during the 50 ms wait below.
  bridge::testing::set_time_limit(5s);
  auto other = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::SessionToken, ""); });
  auto s2 = seen(2);
  bridge::receive(s[0].id, "late", 0);  // the timed-out request's reply
  EXPECT_EQ(bridge::testing::pending_count(), 1u);
  // Still waiting, so the late text was neither given to this request nor taken as its answer.
  EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
  bridge::receive(s2[1].id, "mine", 0);
  EXPECT_EQ(other.get(), Result<std::string>("mine"));
}

TEST_F(Bridge, FailureReplies) {
  struct Case {
    const char* result;
    std::int32_t status;
    Result<std::string> expected;
  };
  // A status other than 0 fails the call even when a text comes with it, and status 0 without a
  // text fails too. An empty text is a success. Bad bytes don't fail the call but are replaced.
  // The literals are split before "b" because a hex escape would otherwise take the letter in as
  // another digit.
  const Case cases[] = {
      {nullptr, 1, Err("Quorvi couldn’t complete sign-in. Try again.")},
      {"text", 1, Err("Quorvi couldn’t complete sign-in. Try again.")},
      {"text", -1, Err("Quorvi couldn’t complete sign-in. Try again.")},
      {nullptr, 0, Err("Quorvi couldn’t complete sign-in. Try again.")},
      {"", 0, std::string()},
      {"a\xFF" "b\xE2\x82", 0, std::string("a\xEF\xBF\xBD" "b\xEF\xBF\xBD")},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    auto r = std::async(std::launch::async, [] { return bridge::call(bridge::BridgeOp::SessionToken, ""); });
    // The records are not cleared between cases, so the list grows by one each time and the newest
    // request is the last.
    auto s = seen(++n);
    bridge::receive(s.back().id, c.result, c.status);
    EXPECT_EQ(r.get(), c.expected) << n;
  }
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  // Valid text must come through byte for byte. For bad input the number of replacements matters:
  // the two bytes E2 82 begin a valid character and give one together, while in C0 AF neither byte
  // can belong to one, so each gives its own.
  const std::pair<std::string, std::string> table[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x8E\x99", "caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x8E\x99"},
      {"\x80", R},
      {"\xC0\xAF", R + R},                 // overlong
      {"\xED\xA0\x80", R + R + R},         // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R}, // beyond U+10FFFF
      {"\xE2\x82" "x", R + "x"},           // truncated: one replacement for the maximal subpart
      {"\xF0\x9F\x8E", R},
      {"\xFE\xFF", R + R},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(bridge::sanitize_utf8(in), out);
}

}  // namespace
