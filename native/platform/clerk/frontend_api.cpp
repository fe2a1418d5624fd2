/*
 * Turns the service's JSON into the records that the client keeps, and converts text for keys,
 * tokens, forms and URL paths. The parsers read fields through opt_string, which treats a wrong
 * type like a missing field, so unexpected JSON gives an absent result. parse_client calls
 * parse_session, which calls parse_user, and a session whose user cannot be read is dropped on the
 * way up.
 */
#include "platform/clerk/frontend_api.h"

#include <cctype>

namespace quorvi::clerk::fapi {

namespace {

std::optional<std::string> opt_string(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A last active session that is missing from the list or not "active" gives null; no other active
// session is picked in its place.
const Session* ClientRecord::current() const {
  if (!last_active_session_id) return nullptr;
  for (const auto& s : sessions)
    if (s.id == *last_active_session_id && s.status == "active") return &s;
  return nullptr;
}

std::optional<User> parse_user(const Json& j) {
  auto id = opt_string(j, "id");
  if (!id || id->empty()) return std::nullopt;
  User u;
  u.id = *id;
  u.first_name = opt_string(j, "first_name");
  u.last_name = opt_string(j, "last_name");
  u.image_url = opt_string(j, "image_url").value_or("");
  if (auto primary = opt_string(j, "primary_email_address_id")) {
    auto emails = j.find("email_addresses");
    if (emails != j.end() && emails->is_array()) {
      for (const auto& e : *emails) {
        // primary is present here, and an absent optional never equals a present one, so an entry
        // without an id cannot match.
        if (opt_string(e, "id") == primary) {
          u.primary_email = opt_string(e, "email_address");
          break;
        }
      }
    }
  }
  return u;
}

std::optional<Session> parse_session(const Json& j) {
  auto id = opt_string(j, "id");
  if (!id || id->empty() || !j.contains("user")) return std::nullopt;
  auto user = parse_user(j["user"]);
  if (!user) return std::nullopt;
  return Session{*id, opt_string(j, "status").value_or(""), std::move(*user)};
}

std::optional<ClientRecord> parse_client(const Json& j) {
  if (!j.is_object() || opt_string(j, "object") != "client") return std::nullopt;
  ClientRecord c;
  c.id = opt_string(j, "id").value_or("");
  if (auto it = j.find("sessions"); it != j.end() && it->is_array()) {
    for (const auto& s : *it)
      if (auto session = parse_session(s)) c.sessions.push_back(std::move(*session));
  }
  c.last_active_session_id = opt_string(j, "last_active_session_id");
  return c;
}

std::optional<SignIn> parse_sign_in(const Json& j) {
  if (!j.is_object() || opt_string(j, "object") != "sign_in") return std::nullopt;
  auto status = opt_string(j, "status");
  if (!status) return std::nullopt;
  return SignIn{opt_string(j, "id").value_or(""), *status, opt_string(j, "created_session_id")};
}

std::optional<std::string> parse_token(const Json& j) {
  if (auto jwt = opt_string(j, "jwt")) return jwt;
  if (j.is_object() && j.contains("response")) return opt_string(j["response"], "jwt");
  return std::nullopt;
}

// Each character adds six bits, and a byte leaves once eight are there. "TWE=" is cut to TWE: 19
// and 22 make 12 bits, whose top 8 are 77 ('M'); 4 then gives 97 ('a') with 2 bits unused.
std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else return std::nullopt;
    // The unsigned shift pushes old bits off the top, but those were already written out; at most
    // 12 low bits are pending.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone trailing character cannot encode a byte
  return out;
}

namespace {
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
const char kHex[] = "0123456789ABCDEF";
}  // namespace

// A byte gives at most three characters, so the reserve prevents a reallocation that would leave a
// stray copy of a ticket. "a b/c" becomes a+b%2Fc.
std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// In a path '+' is a literal plus, so a space becomes %20, and '/' becomes %2F to keep the text
// within one segment.
std::string path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace quorvi::clerk::fapi
