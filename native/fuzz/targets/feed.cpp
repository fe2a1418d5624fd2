// The update feed's release document: no crash on any body; a release it accepts has a
// version that writes back to itself, and its archive address normalises stably.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/updates/release.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvi::features::updates;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto release = parse_release_document(body, "linux-x86_64");
  (void)parse_release_document(body, platform_key());
  if (release) {
    auto v = SemVer::parse(release->version.to_string());
    if (!v || v->to_string() != release->version.to_string()) std::abort();
    if (auto url = normalize_url(release->url)) {
      auto again = normalize_url(*url);
      if (!again || *again != *url) std::abort();
    }
  }
  (void)normalize_url(body);
  return 0;
}
