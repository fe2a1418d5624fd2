#pragma once
// The native side of the authentication bridge: one awaitable request per call of the
// module's entry, answered by id through `receive`, with a time limit.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

extern "C" {
// Exported by the bridge module (native/clerk-bridge). Returns at once; `reply` is called
// later, exactly once, on the main thread: status 0 with a text, or status 1 with null.
typedef void (*quorvi_clerk_reply)(std::uint64_t request_id, const char* result, std::int32_t status);
void quorvi_clerk_call(std::uint64_t request_id, std::uint32_t op, const char* payload, quorvi_clerk_reply reply);
}

namespace quorvi::features::auth::bridge {

enum class BridgeOp : std::uint32_t {
  Configure = 0,
  CurrentAccount = 1,
  SignInWithTicket = 2,
  SessionToken = 3,
  SignOut = 4,
  MicrophoneAccess = 5,
};

inline constexpr const char* kInvalidRequest = "Invalid sign-in request.";
inline constexpr const char* kTooLong = "Sign-in took too long. Try again.";
inline constexpr const char* kFailed = "Quorvi couldn’t complete sign-in. Try again.";

// Sends one request and waits (on a worker) for its reply text or an error sentence. The
// payload is copied for the call and the copy is wiped afterwards.
Result<std::string> call(BridgeOp op, std::string_view payload);
Result<std::string> call(std::uint32_t op, std::string_view payload);

// The reply function handed to the module; runs on the main thread.
void receive(std::uint64_t request_id, const char* result, std::int32_t status);

// Replaces invalid UTF-8 sequences by U+FFFD (one per maximal invalid subpart).
std::string sanitize_utf8(std::string_view bytes);

namespace testing {
using Entry = void (*)(std::uint64_t, std::uint32_t, const char*, quorvi_clerk_reply);
// The module entry to call (the real one unless replaced); null restores it.
void set_entry(Entry entry);
// How long a request waits for its reply (90 s unless replaced); zero restores it.
void set_time_limit(std::chrono::milliseconds limit);
// The id the next request will take, and how many requests wait for a reply now.
std::uint64_t peek_next_id();
std::size_t pending_count();
}  // namespace testing

}  // namespace quorvi::features::auth::bridge
