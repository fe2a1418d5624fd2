/*
 * Decodes minisign key and signature files and checks data against them. Parsing peels off an
 * outer Base64 layer where there is one, splits the text into lines, decodes the payload lines and
 * cuts their bytes at fixed offsets. verify then makes two Ed25519 checks with one key: over the
 * data or its digest, and over the signature joined with the trusted comment. Parsing proves only
 * the layout, so a trusted comment's fields mean something only once verify has succeeded.
 */
#include "features/updates/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quorvi::features::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to this prefix, because parse_signature_file cuts off exactly this
// length to get the signed comment text.
constexpr std::string_view kTrusted = "trusted comment: ";

// Returns -1 for characters outside the alphabet, '=' included, so decode_base64 has to deal with
// padding before it asks here.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Splits into lines, accepting "\n" or "\r\n" and an optional final newline.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while a
  // further blank line adds an empty entry and so fails the parsers' exact line counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Copies N bytes without looking at the length of `bytes`; the parsers check the decoded size
// before they call it.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// `sig` must point to 64 bytes. A false result covers a mismatch as well as a failure inside
// OpenSSL, so an error can't pass as a match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig,
                    const std::uint8_t* msg, std::size_t len) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 does its own hashing, so no digest is named here and the message goes through the
  // one-shot call below.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  // The result can be negative on errors other than a mismatch, hence the comparison with 1
  // instead of a plain truth test.
  return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

bool blake2b512(std::span<const std::uint8_t> data, std::array<std::uint8_t, 64>& out) {
  unsigned int len = 0;
  return EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr) == 1 &&
         len == out.size();
}

}  // namespace

// Turns each group of four characters into 24 bits and drops one byte per padding sign. "TWE=" has
// the values 19, 22, 4 and 0, which join to 0x4D6100; one '=' removes the last byte and leaves
// "Ma". "TWF=" is refused, because the third value, 5, has a bit set under the padding.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last two places of the final group. Anywhere else '=' falls
      // through to the alphabet lookup and is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[j] = base64_value(c);
      if (v[j] < 0) return std::nullopt;
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
    // Non-canonical encodings (stray bits under the padding) are refused.
    if ((pad == 1 && (v[2] & 0x3)) || (pad == 2 && (v[1] & 0xf))) return std::nullopt;
  }
  return out;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return Err("the public key is not a minisign public key file");
  auto raw = decode_base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, the 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return Err("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return Err("the public key is not valid Base64");
  return parse_public_key_file(*text);
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return Err("the signature is not a minisign signature file");
  auto raw = decode_base64(lines[1]);
  // The 74 bytes are a 2-byte algorithm tag, the 8-byte key id and the 64-byte signature.
  if (!raw || raw->size() != 74) return Err("the signature line is malformed");
  MinisignSignature sig;
  // The tags differ only in the case of the second letter: "ED" signs a digest, "Ed" the data
  // itself.
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg != "Ed")
    return Err("the signature uses an unknown algorithm");
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return Err("the global signature is malformed");
  copy_into(sig.global_signature, *global);
  return sig;
}

Result<MinisignSignature> parse_signature_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return Err("the signature is not valid Base64");
  return parse_signature_file(*text);
}

Status verify(const MinisignPublicKey& key, const MinisignSignature& sig,
              std::span<const std::uint8_t> data) {
  // The id is only a label that picks the key; the proof comes from the checks below.
  if (sig.key_id != key.key_id) return Err("the signature was made with another key");
  // Declared outside the branch because `message` may point into it until the check is done.
  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> message = data;
  if (sig.prehashed) {
    if (!blake2b512(data, digest)) return Err("the archive could not be hashed");
    message = digest;
  }
  if (!ed25519_verify(key.key, sig.signature.data(), message.data(), message.size()))
    return Err("the signature does not match the archive");
  // The second signed message is the 64 signature bytes followed directly by the comment text,
  // without its prefix or line ending. This ties the comment to this one signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key.key, sig.global_signature.data(), global.data(), global.size()))
    return Err("the trusted comment's signature does not verify");
  return Ok();
}

// The first matching field wins. In "timestamp:1\tversion:2.0.0" the name "version" skips the
// first field and returns "2.0.0". The colon must follow the name at once, so "versions:3" doesn't
// match; a field with nothing after the colon gives an empty string, not nullopt.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  while (true) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return std::string(field.substr(name.size() + 1));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace quorvi::features::updates
