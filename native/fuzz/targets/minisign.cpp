// Minisign public keys and signatures, as files and as Base64: no crash on any input.
#include <cstdint>
#include <string_view>

#include "features/updates/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvi::features::updates;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)decode_base64(text);
  auto key = parse_public_key_file(text);
  (void)parse_public_key_base64(text);
  auto sig = parse_signature_file(text);
  (void)parse_signature_base64(text);
  (void)trusted_comment_field(text, "file");
  if (key && sig) (void)verify(*key, *sig, std::span<const std::uint8_t>(data, size));
  return 0;
}
