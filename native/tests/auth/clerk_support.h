/*
 * Lets tests run the sign-in library without a network or a keyring, and builds the JSON a service
 * would answer with. A test assigns a handler to FakeFapi and installs its transport in the
 * library's options; each request is then recorded and passed to that handler, which usually wraps
 * user, client and sign-in records with reply(). FakeItems does the same job for keychain items,
 * recording writes and erases and refusing them on demand. Both guard their records with a mutex,
 * so the library may call them from other threads, while pump_until drives the main queue from the
 * test's thread.
 */
#pragma once
// A scripted Frontend API for the sign-in library stand-in, and the records it serves.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clerk/clerk.h"
#include "platform/clerk/frontend_api.h"
#include "platform/keychain/keychain.h"

namespace quorvi::clerk_testing {

using Json = nlohmann::ordered_json;

struct Seen {
  http::Request request;
  std::thread::id thread;
};

class FakeFapi {
 public:
  using Handler = std::function<http::Result<http::Response>(const http::Request&)>;

  http::Result<http::Response> operator()(const http::Request& r) {
    Handler h;
    {
      std::lock_guard lk(m_);
      seen_.push_back({r, std::this_thread::get_id()});
      // The handler is copied under the lock but called after it is released, so it may use seen()
      // or count() itself without a deadlock.
      h = handler;
    }
    // An empty std::function would throw when called, so a test that sets no handler gets a plain
    // 404 instead.
    if (!h) return http::Response{404, {}, "{}"};
    return h(r);
  }
  clerk::Transport transport() {
    // Holds the address of this object, so the fake must outlive the library that was given the
    // transport.
    return [this](const http::Request& r) { return (*this)(r); };
  }
  std::vector<Seen> seen() const {
    std::lock_guard lk(m_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lk(m_);
    return seen_.size();
  }

  // Assign it while no request is running, since the assignment itself takes no lock.
  Handler handler;

 private:
  mutable std::mutex m_;
  std::vector<Seen> seen_;
};

// Turns origin + "/v1/client?a=1" into "/v1/client". Without a question mark find() gives npos and
// the rest is kept whole. The origin is cut by length and not compared, and a URL shorter than it
// makes substr throw.
inline std::string path_of(const http::Request& r, const std::string& origin) {
  std::string p = r.url.substr(origin.size());
  return p.substr(0, p.find('?'));
}

inline http::Response reply(int status, const Json& body, std::optional<std::string> client_token = std::nullopt) {
  http::Response res;
  res.status = status;
  res.body = body.dump();
  res.headers.emplace_back("Content-Type", "application/json");
  // The client token travels in the response's Authorization header, and only when one is given.
  // The library saves it under "client-token" in the keychain.
  if (client_token) res.headers.emplace_back("Authorization", *client_token);
  return res;
}

// Builds a token with a readable header and payload but a fixed third part, so it only suits code
// that doesn't verify signatures. The same arguments give the same text, which lets tests compare
// whole tokens.
inline std::string jwt(std::int64_t exp, const std::string& tag = "t") {
  auto b64 = [](const std::string& s) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : s) {
      // Bytes enter at the bottom and leave in groups of six from the top. At most 13 bits are
      // waiting at a time, so older bits falling off the 32-bit value do no harm. For "{" (0x7B)
      // the first six bits are 30, "e", and two bits remain.
      acc = (acc << 8) | c;
      bits += 8;
      while (bits >= 6) {
        bits -= 6;
        out.push_back(a[(acc >> bits) & 63]);
      }
    }
    // Left-over bits are filled up with zeros on the right and no "=" is added. In the example the
    // remaining 11 becomes 110000, which is 48, "w", so "{" gives "ew".
    if (bits > 0) out.push_back(a[(acc << (6 - bits)) & 63]);
    return out;
  };
  return b64(R"({"alg":"RS256"})") + "." + b64(Json{{"exp", exp}, {"sub", tag}}.dump()) + ".sig";
}

inline Json user_json(std::optional<std::string> first = "Ada", std::optional<std::string> last = "Lovelace",
                      bool with_email = true, std::optional<std::string> image = "https://img.test/ada.png") {
  Json u = {{"object", "user"}, {"id", "user_1"}};
  u["first_name"] = first ? Json(*first) : Json(nullptr);
  u["last_name"] = last ? Json(*last) : Json(nullptr);
  u["image_url"] = image ? Json(*image) : Json(nullptr);
  // The primary address is the second one on purpose, so code that just takes the first is caught.
  // Without with_email both addresses stay and only the primary id is null.
  u["email_addresses"] = Json::array({{{"id", "idn_1"}, {"email_address", "old@example.com"}},
                                      {{"id", "idn_2"}, {"email_address", "ada@example.com"}}});
  u["primary_email_address_id"] = with_email ? Json("idn_2") : Json(nullptr);
  return u;
}

inline Json client_json(const Json& user = user_json(), bool with_session = true) {
  Json c = {{"object", "client"}, {"id", "client_1"}, {"sessions", Json::array()}};
  if (with_session) {
    c["sessions"].push_back({{"object", "session"}, {"id", "sess_1"}, {"status", "active"}, {"user", user}});
    // Names the session pushed above. Signed out means an empty list together with a null id, and
    // the two must agree.
    c["last_active_session_id"] = "sess_1";
  } else {
    c["last_active_session_id"] = nullptr;
  }
  return c;
}

inline Json sign_in_json(const std::string& status = "complete") {
  Json s = {{"object", "sign_in"}, {"id", "sia_1"}, {"status", status}};
  // Only a complete sign-in has a session, and its id is the one client_json uses, so the library
  // can find it in the client that comes with the reply.
  s["created_session_id"] = status == "complete" ? Json("sess_1") : Json(nullptr);
  return s;
}

// Pumps the main queue until `done` (or five seconds pass).
inline bool pump_until(runtime::ManualExecutor& main, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the first pump, so a result that is already there returns
  // without running the queue. Time is checked between slices of 10 ms, so a condition that blocks
  // would defeat the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    main.run_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A keychain-item client kept in memory, with switchable failures.
class FakeItems final : public keychain::ItemClient {
 public:
  Status write(const keychain::ItemQuery& q, std::string_view data) override {
    std::lock_guard lk(m_);
    // Recorded before the refusal, so tests can count failed attempts too. A refused write leaves
    // the stored value as it was.
    writes.push_back({q.service, q.account, std::string(data)});
    if (fail_write) return Err("write refused");
    items_[q.service + "/" + q.account] = std::string(data);
    return Ok();
  }
  Result<std::optional<std::string>> read(const keychain::ItemQuery& q) override {
    std::lock_guard lk(m_);
    auto it = items_.find(q.service + "/" + q.account);
    // A missing item is a successful read with no value, which callers must tell apart from an
    // error.
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status erase(const keychain::ItemQuery& q) override {
    std::lock_guard lk(m_);
    erases.push_back({q.service, q.account, ""});
    if (fail_erase) return Err("delete refused");
    // Erasing an item that isn't there succeeds as well. A refused erase keeps the item, so size()
    // still counts it.
    items_.erase(q.service + "/" + q.account);
    return Ok();
  }
  std::size_t size() const {
    std::lock_guard lk(m_);
    return items_.size();
  }

  struct Op {
    std::string service, account, data;
  };
  std::vector<Op> writes, erases;
  bool fail_write = false;
  bool fail_erase = false;

 private:
  mutable std::mutex m_;
  std::map<std::string, std::string> items_;
};

}  // namespace quorvi::clerk_testing
