#pragma once
// WAV files written byte by byte, so that a test states exactly what the program reads.
#include <cstdint>
#include <string>

namespace quorvi::testing {

inline void put_u16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

inline void put_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The 44-byte header of a PCM WAV whose header claims `data_bytes` of audio; the caller
// appends the audio (or not, to make a short file).
inline std::string wav_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes,
                              std::uint16_t bits = 16) {
  std::string s = "RIFF";
  put_u32(s, 36 + data_bytes);
  s += "WAVEfmt ";
  put_u32(s, 16);
  put_u16(s, 1);
  put_u16(s, channels);
  put_u32(s, rate);
  put_u32(s, rate * channels * (bits / 8));
  put_u16(s, static_cast<std::uint16_t>(channels * (bits / 8)));
  put_u16(s, bits);
  s += "data";
  put_u32(s, data_bytes);
  return s;
}

}  // namespace quorvi::testing
