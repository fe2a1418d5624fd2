#include "platform/http/url.h"

#include <algorithm>
#include <vector>

namespace quorvi::http {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// The caller must have checked is_hex first. "F" is lowered to "f" and gives 5 + 10 = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Visible ASCII only, no backslash (which some parsers read as "/"), and every "%"
// followed by two hex digits.
bool valid_characters(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c >= 0x7F || c == '\\') return false;
    // The size test comes first so that the two look-aheads stay inside the view: in "a%4" the "%"
    // is at 1, 1 + 2 reaches the size 3, and the text is refused.
    if (c == '%' && (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2]))) return false;
  }
  return true;
}

// Decodes escapes of unreserved characters and writes the rest with upper-case hex digits.
std::string normalise_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // "%7e" gives 7 * 16 + 14 = 126, a "~", which is written plainly; "%2f" gives "/", which is
      // not unreserved and stays escaped as "%2F".
      const char decoded = static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      if (is_unreserved(decoded)) {
        out.push_back(decoded);
      } else {
        out.push_back('%');
        out.push_back(upper(s[i + 1]));
        out.push_back(upper(s[i + 2]));
      }
      // Skips the two digits, so decoded output is never scanned again: "%2541" stays "%2541" and
      // does not become "A".
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Resolves "." and ".." segments of an absolute path; ".." at the root stays at the root.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  // The path must start with "/", which is dropped here. "/a/b/../c" then collects a and b, drops
  // b at "..", adds c and ends as "/a/c". Empty segments are kept, so "/a//b" comes back
  // unchanged.
  std::string_view rest = path.substr(1);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (segment == "." || segment == "..") {
      if (segment == ".." && !out.empty()) out.pop_back();
      if (last) out.emplace_back();  // "/a/.." names the folder: keep the trailing "/"
    } else {
      out.push_back(segment);
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string result = "/";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result.push_back('/');
    result.append(out[i]);
  }
  return result;
}

bool valid_reg_name(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_';
  });
}

bool valid_ip_literal(std::string_view inside) {
  if (inside.find(':') == std::string_view::npos) return false;
  return std::all_of(inside.begin(), inside.end(),
                     [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

quorvi::Status parse_authority(std::string_view authority, Url& url) {
  const auto at = authority.find('@');
  if (at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return Err("more than one \"@\" in the authority");
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  // Brackets are handled apart because the colons inside an IPv6 literal must not be taken for the
  // port separator.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || !valid_ip_literal(authority.substr(1, close - 1))) {
      return Err("malformed IPv6 host");
    }
    host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Err("malformed host");
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
    if (!valid_reg_name(host)) return Err("malformed host");
  }

  if (has_port && !port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return Err("malformed port");
    // Leading zeros are skipped before the length test: "00443" leaves three digits and gives 443.
    // All zeros is refused, and at most five digits reach the loop, so the value stays at or below
    // 99999 and cannot overflow before the 65535 check.
    const auto significant = port_text.find_first_not_of('0');
    if (significant == std::string_view::npos || port_text.size() - significant > 5) {
      return Err("port out of range");
    }
    unsigned long value = 0;
    for (char c : port_text.substr(significant)) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return Err("port out of range");
    url.port = static_cast<std::uint16_t>(value);
    url.explicit_port = true;
  } else {
    // Reached for no port and for a bare ":" alike, so "host:" means the same as "host".
    url.port = default_port(url.scheme);
  }
  url.host = lowered(host);
  return Ok();
}

}  // namespace

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  // 0 cannot clash with a written port, because parse_authority refuses port zero.
  return 0;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port != default_port(scheme)) out += ":" + std::to_string(port);
  return out;
}

std::string Url::to_string(bool with_fragment) const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (userinfo) out += *userinfo + "@";
    out += host;
    if (port != default_port(scheme)) out += ":" + std::to_string(port);
  } else if (path.starts_with("//")) {
    // Written plainly, the path would read back as an authority: "/." keeps it a path and is
    // resolved away again when parsed.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment && with_fragment) out += "#" + *fragment;
  return out;
}

quorvi::Result<Url> parse_url(std::string_view text) {
  if (!valid_characters(text)) return Err("URL contains a character that is not allowed");

  Url url;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text.front())) {
    return Err("not an absolute URL");
  }
  const auto scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; })) {
    return Err("malformed scheme");
  }
  url.scheme = lowered(scheme);
  std::string_view rest = text.substr(colon + 1);

  // The fragment is cut off before the query is looked for, so a "?" after the "#" belongs to the
  // fragment.
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    const auto fragment = rest.substr(hash + 1);
    if (fragment.find('#') != std::string_view::npos) return Err("more than one \"#\"");
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  const auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  const bool web = url.scheme == "http" || url.scheme == "https";
  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest.remove_prefix(2);
    // The authority ends at the first "/", so an "@" or ":" later in the path is not read as
    // userinfo or a port.
    const auto slash = rest.find('/');
    if (auto parsed = parse_authority(rest.substr(0, slash), url); !parsed) return std::unexpected(parsed.error());
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  } else if (web) {
    return Err("http and https URLs need a host");
  }
  if (web && url.host.empty()) return Err("http and https URLs need a host");

  // Escapes are decoded before dot segments are resolved; the other way round, "/a/%2e%2e/b" would
  // turn into "/a/../b" after the step that removes ".." had already run.
  std::string path = normalise_escapes(rest);
  if (!path.empty() && path.front() == '/') path = remove_dot_segments(path);
  if (path.empty() && web) path = "/";
  url.path = std::move(path);
  return url;
}

bool in_scope(const Url& url, std::string_view pattern) {
  if (!pattern.ends_with("/**")) return false;
  // Drops only the two stars and keeps the "/", so a base path of "/v1/" matches "/v1/x" but not
  // "/v10".
  const auto base = parse_url(pattern.substr(0, pattern.size() - 2));
  if (!base || !base->has_authority || base->userinfo || base->query || base->fragment) return false;
  if (!url.has_authority || url.userinfo) return false;
  if (url.scheme != base->scheme || url.host != base->host || url.port != base->port) return false;
  // Searching for the upper-case forms is enough for a parsed URL, because normalise_escapes
  // rewrites "%2f" and "%5c" that way.
  if (base->path != "/") {
    // Under a path prefix an escaped "/" or "\" could climb out of it once the server
    // decodes it, after the check has passed.
    if (url.path.find("%2F") != std::string::npos || url.path.find("%5C") != std::string::npos) {
      return false;
    }
  }
  return url.path.starts_with(base->path);
}

bool in_scope(std::string_view url, std::string_view pattern) {
  const auto parsed = parse_url(url);
  return parsed && in_scope(*parsed, pattern);
}

}  // namespace quorvi::http
