// The deep link that completes a browser sign-in: "quorvi-desktop://auth/complete?id=<id>".
#include <cctype>

#include "features/auth/handoff.h"
#include "platform/http/url.h"

namespace quorvi::features::auth {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding of one name or value.
std::string form_decode(std::string_view s) {
  // A "%" without two hex digits after it is kept as it stands: "%2B" gives 2 * 16 + 11 = 43, a
  // "+", while "%2" stays "%2".
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

bool valid_handoff_id(std::string_view id) {
  if (id.size() != 43) return false;
  // Unsigned, because isalnum is undefined for the negative values that bytes from 0x80 up have
  // where char is signed.
  for (unsigned char c : id) {
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> completion_link_id(std::string_view text) {
  auto url = http::parse_url(text);
  if (!url || url->scheme != "quorvi-desktop" || !url->has_authority || url->host != "auth" ||
      url->path != "/complete" || !url->query) {
    return std::nullopt;
  }
  std::string_view query = *url->query;
  // The first pair whose decoded name is "id" wins: "x=1&id=ab&id=cd" gives "ab", and "%69d=ab"
  // counts too. A bare "id" gives an empty string, which can't match a pending hand-off, whose id
  // has 43 characters.
  while (true) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      if (form_decode(pair.substr(0, eq)) == "id") {
        return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace quorvi::features::auth
