// One byte range of a draft's WAV per request: the window rules, the headers, the refusals.
#include <gtest/gtest.h>

#include "features/capture/playback.h"
#include "support.h"

using namespace send_test;
namespace playback = quorvi::features::capture::playback;

namespace {

std::string header(const quorvi::shell::SchemeResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<none>";
}

// Byte i of the file is (i * 7 + i / 256) mod 256, so a misplaced window shows.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 256 term breaks the cycle that i * 7 has on its own: byte 0 is 0 and byte 256 is (1792
  // + 1) & 0xff = 1. Without it, consecutive 256-byte blocks would be identical.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return s;
}

}  // namespace

TEST(ReadChunk, WindowsOfATenMillionByteDraft) {
  Folders folders;
  const fs::path file = folders.root() / "recording.wav";
  const std::string bytes = pattern(10'000'000);
  write_file(file, bytes);

  // Both ends of a window are inclusive, as in Content-Range. A missing range stands for a request
  // without the header, which is different from an empty string.
  struct Case {
    std::optional<std::string> range;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> window;  // none: 416
  };
  // A window holds at most 2,097,152 bytes, so an open range from 0 ends at 2,097,151. A suffix
  // range gives up its front instead: "bytes=-20000000" starts at 10,000,000 - 2,097,152 =
  // 7,902,848 and still reaches the last byte. An end past the file is cut to 9,999,999, but a
  // start at or past the size is refused.
  const Case cases[] = {
      {std::nullopt, {{0, 2'097'151}}},
      {"bytes=0-", {{0, 2'097'151}}},
      {"bytes=0-99", {{0, 99}}},
      {"bytes=100-100", {{100, 100}}},
      {"bytes=9999990-", {{9'999'990, 9'999'999}}},
      {"bytes=9999990-20000000", {{9'999'990, 9'999'999}}},
      {"bytes=1000-9999999", {{1000, 1000 + 2'097'151}}},
      {"bytes=-500", {{9'999'500, 9'999'999}}},
      {"bytes=-20000000", {{7'902'848, 9'999'999}}},
      {"bytes=+10-+19", {{10, 19}}},
      {"bytes=-+5", {{9'999'995, 9'999'999}}},
      {"bytes=10000000-", std::nullopt},
      {"bytes=5-4", std::nullopt},
      {"bytes=0-10,20-30", std::nullopt},
      {"Bytes=0-10", std::nullopt},
      {"bytes= 0-10", std::nullopt},
      {"items=0-10", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=", std::nullopt},
      {"bytes=5", std::nullopt},
      {"bytes=+-5", std::nullopt},
      {"bytes=-5-", std::nullopt},
      {"bytes=18446744073709551616-", std::nullopt},  // one past the largest 64-bit value
      // The window's end saturates rather than wrapping round to the start of the file.
      {"bytes=18446744073709551615-", std::nullopt},
      {"bytes=18446744073709551615-18446744073709551615", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.value_or("<no range>"));
    auto r = playback::read_chunk(file, c.range);
    // A refused range is still a successful result that carries a 416 response.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(header(*r, "Accept-Ranges"), "bytes");
    EXPECT_EQ(header(*r, "Cache-Control"), "no-store");
    EXPECT_EQ(header(*r, "Content-Type"), "audio/wav");
    if (!c.window) {
      EXPECT_EQ(r->status, 416);
      EXPECT_EQ(header(*r, "Content-Range"), "bytes */10000000");
      EXPECT_EQ(header(*r, "Content-Length"), "<none>");
      EXPECT_TRUE(r->body.empty());
      continue;
    }
    const auto [start, end] = *c.window;
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(header(*r, "Content-Range"),
              "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/10000000");
    // The end is inclusive, hence the + 1: "bytes=100-100" is one byte long.
    EXPECT_EQ(header(*r, "Content-Length"), std::to_string(end - start + 1));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary bodies of up to 2 MiB.
    EXPECT_TRUE(r->body == bytes.substr(start, end - start + 1));
  }
}

TEST(ReadChunk, SmallAndEmptyFiles) {
  Folders folders;
  const fs::path small = folders.root() / "small.wav";
  write_file(small, pattern(1000));
  auto whole = playback::read_chunk(small, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 206);  // even without a range, never 200
  // The file is shorter than one window, so the end is the last byte, 999.
  EXPECT_EQ(header(*whole, "Content-Range"), "bytes 0-999/1000");
  EXPECT_EQ(whole->body, pattern(1000));
  auto start_at_max = playback::read_chunk(small, "bytes=18446744073709551615-18446744073709551615");
  ASSERT_TRUE(start_at_max);
  EXPECT_EQ(start_at_max->status, 416);

  const fs::path empty = folders.root() / "empty.wav";
  write_file(empty, "");
  // An empty file has no byte 0 to serve, so even a request without a range gets 416, with a total
  // of 0.
  for (const auto& range : {std::optional<std::string>(), std::optional<std::string>("bytes=0-")}) {
    auto r = playback::read_chunk(empty, range);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416);
    EXPECT_EQ(header(*r, "Content-Range"), "bytes */0");
  }
}

// File trouble comes back as an error and not as a response with a status, unlike a bad range.
TEST(ReadChunk, FileErrorsAreErrors) {
  Folders folders;
  EXPECT_FALSE(playback::read_chunk(folders.root() / "missing.wav", std::nullopt));
  // A folder opens but cannot be read.
  EXPECT_FALSE(playback::read_chunk(folders.root(), "bytes=0-0"));
}

TEST(Playback, NumbersHeadersAndIds) {
  // One leading plus sign is accepted, which is why "bytes=+10-+19" works in the table above.
  // Spaces, a second sign, exponents, hex and 2^64 are refused rather than partly read.
  EXPECT_EQ(playback::parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(playback::parse_u64("+0"), 0u);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1e3", "0x10", "18446744073709551616", "++1"})
    EXPECT_FALSE(playback::parse_u64(bad)) << bad;

  // Tab passes, while newline, DEL (0x7f) and bytes above 0x7f, such as UTF-8 letters, do not.
  EXPECT_TRUE(playback::visible_ascii("bytes=0-10\t"));
  EXPECT_FALSE(playback::visible_ascii("bytes=0-10\n"));
  EXPECT_FALSE(playback::visible_ascii("bytes=\x7f"));
  EXPECT_FALSE(playback::visible_ascii("bytes=\xc3\xa9"));

  for (const char* good : {"3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f", "3F2B8C1E-5D4A-4B7E-9C2F-1A2B3C4D5E6F",
                           "3f2b8c1e5d4a4b7e9c2f1a2b3c4d5e6f", "{3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f}",
                           "urn:uuid:3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f"})
    EXPECT_TRUE(playback::parses_as_uuid(good)) << good;
  // Braces are accepted around the hyphenated form but not around 32 bare digits. Trailing text is
  // refused too, so an id cannot bring a path or an escape along.
  for (const char* bad : {"", "abc", "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6", "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6g",
                          "3f2b8c1e_5d4a_4b7e_9c2f_1a2b3c4d5e6f", "{3f2b8c1e5d4a4b7e9c2f1a2b3c4d5e6f}",
                          "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f/x", "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f%20"})
    EXPECT_FALSE(playback::parses_as_uuid(bad)) << bad;
}
