#pragma once
// The Frontend API's records as the stand-in reads them, and the small codecs it needs.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clerk/clerk.h"

namespace quorvi::clerk::fapi {

using Json = nlohmann::json;

struct ClientRecord {
  std::string id;
  std::vector<Session> sessions;
  std::optional<std::string> last_active_session_id;

  // The session in use: the last active one, when it is still active.
  const Session* current() const;
};

std::optional<User> parse_user(const Json& j);
std::optional<Session> parse_session(const Json& j);
// A client object; none for null or anything that is not a client.
std::optional<ClientRecord> parse_client(const Json& j);
std::optional<SignIn> parse_sign_in(const Json& j);
// The token text of a token object, bare or inside "response".
std::optional<std::string> parse_token(const Json& j);

std::optional<std::string> base64_decode(std::string_view text);  // standard or URL-safe, padding optional
std::string form_encode(std::string_view text);                   // application/x-www-form-urlencoded
std::string path_segment(std::string_view text);                  // percent-encodes all but unreserved

}  // namespace quorvi::clerk::fapi
