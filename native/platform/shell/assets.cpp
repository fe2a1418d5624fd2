/*
 * Answers requests for embedded web files and extends the page's content-security policy. A
 * request path runs through serve_asset: query and fragment are cut, escapes decoded, the result
 * checked, and candidate names tried in the sorted asset table before the entry is unpacked and
 * given a content type. The functions keep no state; they read the table and policy from the
 * context passed in. Decoding has to come before the path check, so that an escaped separator or
 * dot is judged like a literal one.
 */
#include "platform/shell/assets.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <brotli/decode.h>

namespace quorvi::shell {
namespace {

// Answers -1 for a character that is not a hex digit, which percent_decode uses to refuse the
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// nullopt on a broken escape: such a path cannot name an entry.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist before they are read: for "%4", i + 2 equals the size 2 and the path
    // is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%2F" this gives 2 * 16 + 15 = 47, the slash.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// A path the table may be asked for: absolute, no NUL, no ".." segment.
bool is_plain_path(std::string_view p) {
  if (p.empty() || p[0] != '/' || p.find('\0') != std::string_view::npos) return false;
  std::size_t start = 1;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    // Whole segments are compared, so "/a/../b" is refused while "/a..b" passes.
    if (p.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

const Asset* lookup(const Context& ctx, std::string_view path) { return find_asset(ctx.assets, ctx.asset_count, path); }

bool is_loopback_origin(std::string_view o) {
  std::string_view rest;
  for (std::string_view prefix : {"http://127.0.0.1:", "http://[::1]:"}) {
    if (o.starts_with(prefix)) rest = o.substr(prefix.size());
  }
  // An origin that matched neither prefix leaves rest empty and fails here, as does a missing
  // port. Five digits at most also keep the sum below from overflowing.
  if (rest.empty() || rest.size() > 5) return false;
  unsigned port = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  // A leading zero is refused, so "080" does not pass as another spelling of port 80.
  return port >= 1 && port <= 65535 && rest[0] != '0';
}

}  // namespace

std::optional<std::string> decompress(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t avail_in = asset.size;
  const std::uint8_t* next_in = asset.data;
  std::array<std::uint8_t, 64 * 1024> buffer;
  BrotliDecoderResult result;
  // Each round refills the same 64 KiB buffer and appends what was written; the decoder advances
  // next_in and avail_in itself, so input continues where the last round stopped.
  do {
    std::size_t avail_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // A truncated stream wants more input; bytes after the end mean the entry is not one stream.
  const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  // The instance is freed before either return, so a failed stream does not leak it.
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

const Asset* find_asset(const Asset* table, std::size_t n, std::string_view path) {
  if (!table || n == 0) return nullptr;
  const Asset* end = table + n;
  // The binary search yields the first entry not less than the path, which may be a different one,
  // hence the equality test after it. An unsorted table would make existing entries unfindable.
  const Asset* it =
      std::lower_bound(table, end, path, [](const Asset& a, std::string_view p) { return a.path < p; });
  return (it != end && it->path == path) ? it : nullptr;
}

std::string_view content_type_for(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext;
  // Only ASCII letters are lowered, independent of the locale: "LOGO.PNG" is looked up as ".png".
  for (char c : name.substr(dot)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".html", "text/html; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

ServedAsset serve_asset(const Context& context, std::string_view url_path_with_query) {
  std::string_view raw = url_path_with_query.substr(0, url_path_with_query.find_first_of("?#"));
  if (raw.empty()) raw = "/";
  const Asset* hit = nullptr;
  if (auto path = percent_decode(raw); path && is_plain_path(*path)) {
    if (path->back() == '/') {
      hit = lookup(context, *path + "index.html");
    } else {
      // The exact name wins over the derived ones: "/settings?tab=1" tries "/settings",
      // "/settings.html" and "/settings/index.html" in that order.
      hit = lookup(context, *path);
      if (!hit) hit = lookup(context, *path + ".html");
      if (!hit) hit = lookup(context, *path + "/index.html");
    }
  }
  // Undecodable and refused paths also end up here, and the page is then served with status 200.
  if (!hit) hit = lookup(context, "/index.html");

  ServedAsset served;
  if (!hit) {
    served.status = 404;
    served.content_type = "text/plain; charset=utf-8";
    served.body = "Not found";
    return served;
  }
  auto body = decompress(*hit);
  if (!body) {
    served.status = 500;
    served.content_type = "text/plain; charset=utf-8";
    served.body = "Damaged asset";
    return served;
  }
  // The type comes from the entry found, not from the path requested, so a route answered by
  // "/index.html" is labelled as HTML.
  served.content_type = std::string(content_type_for(hit->path));
  served.body = std::move(*body);
  served.is_html = served.content_type.starts_with("text/html");
  return served;
}

std::string csp_with_media_origin(const Context& context, std::string_view loopback_origin) {
  if (!is_loopback_origin(loopback_origin)) return context.csp;
  std::string_view policy = context.csp;
  std::string out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    if (!out.empty()) out += "; ";
    out += directive;
    // The name must stand alone or be followed by a space, so a directive that merely begins with
    // these letters is left alone.
    if (directive == "media-src" || directive.starts_with("media-src ")) {
      out += ' ';
      out += loopback_origin;
    }
    start = end + 2;
  }
  return out;
}

}  // namespace quorvi::shell
