#pragma once
// The bytes of the 16-bit PCM WAV files drafts are: little-endian fields and the 44-byte
// header the recorder writes and the upload's trimmed copy writes again.
#include <array>
#include <cstdint>
#include <cstring>

namespace quorvi::features::capture {

inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline constexpr std::size_t kWavHeaderBytes = 44;

// The header of a 16-bit integer PCM WAV holding `data_bytes` of samples.
inline std::array<unsigned char, kWavHeaderBytes> pcm16_wav_header(std::uint16_t channels, std::uint32_t rate,
                                                                  std::uint32_t data_bytes) {
  std::array<unsigned char, kWavHeaderBytes> h{};
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    h[at] = static_cast<unsigned char>(v & 0xff);
    h[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
  };
  std::memcpy(h.data(), "RIFF", 4);
  put32(4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // integer PCM
  put16(22, channels);
  put32(24, rate);
  put32(28, rate * channels * 2u);
  put16(32, static_cast<std::uint16_t>(channels * 2u));
  put16(34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(40, data_bytes);
  return h;
}

}  // namespace quorvi::features::capture
