// The loopback media server's request-head parser: no crash, and what it takes holds no
// byte that could split a header or a request line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/loopback_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto req = quorvi::shell::parse_request_head(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!req) return 0;
  for (char c : req->target)
    if (c == ' ' || c == '\r' || c == '\n') std::abort();
  for (const auto& [k, v] : req->headers) {
    if (k.empty()) std::abort();
    for (char c : k + v)
      if (c == '\r' || c == '\n' || c == 0) std::abort();
  }
  (void)req->header("range");
  return 0;
}
