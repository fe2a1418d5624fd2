// The URL parser and serialiser: no crash, and whatever parses writes back to text that
// parses to the same URL and the same text (the scope check sees what is sent).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // An optional scope pattern follows a newline.
  std::string_view pattern;
  if (auto nl = text.find('\n'); nl != std::string_view::npos) {
    pattern = text.substr(nl + 1);
    text = text.substr(0, nl);
  }
  auto url = quorvi::http::parse_url(text);
  if (!url) return 0;
  const std::string written = url->to_string();
  auto again = quorvi::http::parse_url(written);
  if (!again || again->to_string() != written || again->host != url->host || again->path != url->path ||
      again->has_authority != url->has_authority || again->port != url->port || again->query != url->query)
    std::abort();
  (void)url->origin();
  if (!pattern.empty() && quorvi::http::in_scope(*url, pattern) != quorvi::http::in_scope(written, pattern))
    std::abort();
  return 0;
}
