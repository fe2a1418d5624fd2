#include "platform/shell/fetch.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>

#include "platform/http/url.h"
#include "platform/runtime/runtime.h"

namespace quorvi::shell {

using Json = nlohmann::ordered_json;

namespace {

std::optional<std::string> base64_decode(const std::string& text) {
  if (text.empty()) return std::string();
  std::string out((text.size() / 4 + 1) * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (text.size() >= 1 && text[text.size() - 1] == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

bool valid_token(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return c > 32 && c < 127 && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' && c != ',' &&
           c != ';' && c != ':' && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' &&
           c != '=' && c != '{' && c != '}';
  });
}

bool valid_header_value(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0; });
}

}  // namespace

Result<FetchRequest> parse_fetch_message(const Json& msg) {
  FetchRequest r;
  if (!msg.contains("id") || !msg["id"].is_string()) return Err("invalid fetch request: id");
  r.id = msg["id"].get<std::string>();
  if (!msg.contains("url") || !msg["url"].is_string()) return Err("invalid fetch request: url");
  r.url = msg["url"].get<std::string>();
  if (msg.contains("method")) {
    if (!msg["method"].is_string()) return Err("invalid fetch request: method");
    r.method = msg["method"].get<std::string>();
    if (!valid_token(r.method)) return Err("invalid fetch request: method");
  }
  if (msg.contains("headers") && !msg["headers"].is_null()) {
    if (!msg["headers"].is_array()) return Err("invalid fetch request: headers");
    for (const auto& h : msg["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return Err("invalid fetch request: headers");
      std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
      if (!valid_token(name) || !valid_header_value(value)) return Err("invalid fetch request: headers");
      r.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (msg.contains("body") && !msg["body"].is_null()) {
    const Json& b = msg["body"];
    if (b.is_object() && b.contains("text") && b["text"].is_string()) {
      r.body = b["text"].get<std::string>();
    } else if (b.is_object() && b.contains("base64") && b["base64"].is_string()) {
      auto bytes = base64_decode(b["base64"].get<std::string>());
      if (!bytes) return Err("invalid fetch request: body");
      r.body = std::move(*bytes);
    } else {
      return Err("invalid fetch request: body");
    }
  }
  return r;
}

bool fetch_in_scope(const std::string& url, const std::vector<std::string>& scope) {
  auto parsed = http::parse_url(url);
  if (!parsed) return false;
  for (const auto& pattern : scope)
    if (http::in_scope(*parsed, pattern)) return true;
  return false;
}

std::string redact_url(const std::string& url) {
  auto parsed = http::parse_url(url);
  if (!parsed) return "(invalid URL)";
  return parsed->origin() + parsed->path;
}

}  // namespace quorvi::shell
