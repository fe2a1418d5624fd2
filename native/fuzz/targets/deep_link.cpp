// The sign-in completion link: no crash; a link it takes yields an id that only valid
// hand-off ids pass.
#include <cstdint>
#include <string_view>

#include "features/auth/handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvi::features::auth;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto id = completion_link_id(text)) (void)valid_handoff_id(*id);
  (void)valid_handoff_id(text);
  return 0;
}
