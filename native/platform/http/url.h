#pragma once
// Absolute URLs parsed and normalised the one way that both the capability check and the
// request use, so that what was checked is exactly what gets sent.
//
// Parsing is strict: anything outside visible ASCII (spaces, control characters, bytes of
// 0x80 and up), a backslash, a bad percent escape, a bad port, more than one "@" in the
// authority, or an empty host for http/https is refused rather than repaired.
//
// Normalisation: scheme and host lower-case; the port is the explicit one or the scheme's
// default (80/443, 0 for other schemes); in the path, percent escapes of unreserved
// characters are decoded, other escapes get upper-case hex digits, and "." / ".." segments
// are resolved (never above the root). An http/https URL with an empty path gets "/".
// Query and fragment are kept as written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"  // quorvi::Result (not http::Result, which carries an http::Error)

namespace quorvi::http {

struct Url {
  std::string scheme;                   // lower-case, without ":"
  std::optional<std::string> userinfo;  // as written, without "@"
  std::string host;                     // lower-case; IPv6 literals keep their brackets
  std::uint16_t port = 0;               // explicit, or the scheme's default (0: none known)
  bool explicit_port = false;
  bool has_authority = false;           // "//" followed the scheme
  std::string path;                     // normalised
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // scheme://host[:port], the port written only when it is not the scheme's default.
  std::string origin() const;
  // The whole normalised URL; `with_fragment` false drops the fragment (what goes on the wire).
  std::string to_string(bool with_fragment = true) const;
};

// The default port of http (80) and https (443); 0 for any other scheme.
std::uint16_t default_port(std::string_view scheme);

// Parses an absolute URL. The error text names the reason, never the URL itself.
quorvi::Result<Url> parse_url(std::string_view text);

// Whether `url` falls under `pattern`, a URL ending in "/**": "<scheme>://<host>[:port]/**"
// or a longer prefix such as "https://host/v1/**". Scheme, host and port must match exactly
// (an omitted port is the scheme's default), the URL may carry no userinfo, and its
// normalised path must begin with the pattern's path. A pattern that does not parse, or
// that does not end in "/**", matches nothing.
bool in_scope(const Url& url, std::string_view pattern);
// Parses `url` first; a URL that does not parse is out of every scope.
bool in_scope(std::string_view url, std::string_view pattern);

}  // namespace quorvi::http
