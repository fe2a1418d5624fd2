#pragma once
// Minisign public keys and signatures, verified with OpenSSL (Ed25519, BLAKE2b-512).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvi::features::updates {

// Strict standard Base64 (with padding, no whitespace).
std::optional<std::string> decode_base64(std::string_view text);

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file: "untrusted comment: …" and the Base64 key line.
Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// The key file itself Base64-encoded, as the configuration holds it.
Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64);

// The text of a .minisig file (four lines).
Result<MinisignSignature> parse_signature_file(std::string_view text);
// The signature file Base64-encoded, as the release document carries it.
Result<MinisignSignature> parse_signature_base64(std::string_view base64);

// Checks the key id, the signature over the data and the global signature over the
// signature and its trusted comment. The caller judges the trusted comment's contents.
Status verify(const MinisignPublicKey& key, const MinisignSignature& sig,
              std::span<const std::uint8_t> data);

// The value of a tab-separated "name:value" field of a trusted comment.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

}  // namespace quorvi::features::updates
