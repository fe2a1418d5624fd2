/*
 * Turns a callback interface into a blocking call. `call` files a one-shot sender under a fresh
 * id, hands that id to the module entry and waits; `receive` finds the sender by id, removes it
 * and sends the outcome. Whichever side removes the entry first settles the request, so a reply
 * after the time limit is dropped. The mutex guards only the table and isn't held while the entry
 * runs or a waiter is woken.
 */
#include "features/auth/bridge.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/keychain/keychain.h"
#include "platform/runtime/runtime.h"

namespace quorvi::features::auth::bridge {

namespace {

using Outcome = Result<std::string>;
using Sender = runtime::OneShotSender<Outcome>;

constexpr std::chrono::milliseconds kDefaultLimit{90'000};

std::atomic<std::uint64_t> NEXT{1};

struct Pending {
  std::mutex m;
  std::unordered_map<std::uint64_t, Sender> senders;
};

Pending& PENDING() {
  // Never destroyed: a late reply may arrive while the process ends.
  static Pending* p = new Pending();
  return *p;
}

std::atomic<testing::Entry> g_entry{nullptr};
std::atomic<std::int64_t> g_limit_ms{kDefaultLimit.count()};

testing::Entry entry() {
  if (auto e = g_entry.load()) return e;
  return &quorvi_clerk_call;
}

}  // namespace

Result<std::string> call(BridgeOp op, std::string_view payload) {
  return call(static_cast<std::uint32_t>(op), payload);
}

// Blocks the caller for up to the limit. Replies arrive on the main thread, so a call made there
// would hold up its own answer until it times out. A NUL is refused because the entry takes a C
// string, which would end at that byte.
Result<std::string> call(std::uint32_t op, std::string_view payload) {
  if (payload.find('\0') != std::string_view::npos) return Err(kInvalidRequest);
  keychain::SecretString copy{std::string(payload)};

  const std::uint64_t id = NEXT.fetch_add(1);
  auto [tx, rx] = runtime::oneshot<Outcome>();
  Sender replaced;
  {
    std::lock_guard lk(PENDING().m);
    // try_emplace leaves `tx` untouched when the id is taken, so it can still be moved in below.
    auto [it, inserted] = PENDING().senders.try_emplace(id, std::move(tx));
    if (!inserted) {
      replaced = std::move(it->second);
      it->second = std::move(tx);
    }
  }
  replaced = Sender();  // its waiter, if any, learns it outside the lock

  // The sender is filed and the lock released by now, so even a reply that comes before the entry
  // returns finds its sender and doesn't deadlock in `receive`.
  entry()(id, op, copy.str().c_str(), &receive);

  Outcome out = Err(kTooLong);
  const auto status = rx.wait_for(std::chrono::milliseconds(g_limit_ms.load()), out);
  if (status != runtime::RecvStatus::Ok) {
    // Without this the sender of an unanswered request would stay in the table. If `receive` took
    // it just before, nothing is left to erase and the call still reports the time-out.
    Sender dropped;
    {
      std::lock_guard lk(PENDING().m);
      auto it = PENDING().senders.find(id);
      if (it != PENDING().senders.end()) {
        dropped = std::move(it->second);
        PENDING().senders.erase(it);
      }
    }
    return Err(kTooLong);
  }
  return out;
}

void receive(std::uint64_t request_id, const char* result, std::int32_t status) {
  Outcome outcome = (result == nullptr || status != 0) ? Outcome(Err(kFailed)) : Outcome(sanitize_utf8(result));
  Sender sender;
  bool found = false;
  {
    std::lock_guard lk(PENDING().m);
    auto it = PENDING().senders.find(request_id);
    if (it != PENDING().senders.end()) {
      sender = std::move(it->second);
      PENDING().senders.erase(it);
      found = true;
    }
  }
  // The waiter is woken only after the table's lock is released.
  if (found) (void)sender.send(std::move(outcome));
  // With no waiter the text was never moved out, so a late reply is wiped here.
  if (outcome) keychain::wipe(*outcome);
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Bounds of the first continuation byte: E0 and F0 raise the low one against overlong forms,
    // ED lowers the high one against surrogates, F4 against values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Consume the longest valid prefix; an invalid continuation ends the subpart there.
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      const unsigned char b = j < n ? p[j] : 0;
      const unsigned char l = k == 0 ? lo : 0x80;
      const unsigned char h = k == 0 ? hi : 0xBF;
      if (j >= n || b < l || b > h) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(s.substr(i, j - i));
    } else {
      // E2 82 41 fails at 41, so E2 82 becomes one U+FFFD and 41 is read next as "A".
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

namespace testing {
void set_entry(Entry e) { g_entry.store(e); }
void set_time_limit(std::chrono::milliseconds limit) {
  g_limit_ms.store(limit.count() > 0 ? limit.count() : kDefaultLimit.count());
}
std::uint64_t peek_next_id() { return NEXT.load(); }
std::size_t pending_count() {
  std::lock_guard lk(PENDING().m);
  return PENDING().senders.size();
}
}  // namespace testing

}  // namespace quorvi::features::auth::bridge
