// Converting a draft for upload: trimming to the plan's length less half a second, the
// converter's outcome, the size check, and no temporary file left behind.
#include <gtest/gtest.h>

#include <functional>

#include "features/capture/upload.h"
#include "support.h"

using namespace send_test;
using quorvi::features::capture::platform::encode_upload_audio;

namespace {

constexpr const char* kPrepareFailed =
    "Couldn’t prepare your recording for upload. Your WAV is still saved on this computer.";
constexpr const char* kTooLarge = "This recording is too large to upload. Save the WAV to keep a copy.";

// Stands in for the converter: notes what it was given and writes `output_bytes` bytes.
struct FakeConverter final : quorvi::converter::Converter {
  mutable fs::path input;
  mutable std::string input_bytes;
  std::uint64_t output_bytes = 1000;
  bool fail = false;
  Status convert(const fs::path& in, const fs::path& out) const override {
    input = in;
    input_bytes = read_file(in);
    if (fail) return Err("the audio converter exited with status 1");
    write_file(out, std::string(output_bytes, 'a'));
    return Ok();
  }
};

std::uint64_t frames_of(const std::string& wav) {
  return (wav.size() - 44) / 2;
}

}  // namespace

struct TrimCase {
  const char* name;
  std::uint64_t plan_ms;
  std::uint64_t draft_frames;
  std::optional<std::uint64_t> trimmed_to;  // none: the draft's own WAV is converted
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, CutsOnlyWhatIsLongerThanThePlanLessHalfASecond) {
  const TrimCase& c = GetParam();
  Folders folders;
  const fs::path wav = folders.root() / "recording.wav";
  write_file(wav, wav_bytes(c.draft_frames));
  FakeConverter fake;
  {
    auto out = encode_upload_audio(wav, 10'000'000, c.plan_ms, fake);
    ASSERT_TRUE(out) << out.error();
    if (!c.trimmed_to) {
      EXPECT_EQ(fake.input, wav);
    } else {
      EXPECT_NE(fake.input, wav);
      EXPECT_EQ(fake.input.parent_path(), folders.tmp());
      EXPECT_EQ(frames_of(fake.input_bytes), *c.trimmed_to);
      // The copy holds the first frames of the draft in the draft's format.
      const std::string original = wav_bytes(c.draft_frames);
      EXPECT_EQ(fake.input_bytes.substr(44), original.substr(44, *c.trimmed_to * 2));
      EXPECT_EQ(fake.input_bytes.substr(20, 16), original.substr(20, 16));  // the same format
    }
    // Only the converted file is left, and only while its owner holds it.
    EXPECT_EQ(folders.leftovers().size(), 1u);
    EXPECT_EQ(out->path().extension(), ".m4a");
  }
  EXPECT_TRUE(folders.leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Plans, Trimming,
    ::testing::Values(
        // A plan of 60 s: a 59.8 s draft is cut to 59.5 s, a 59.4 s one is converted whole.
        TrimCase{"longer_than_plan_less_half_second", 60'000, 956'800, 952'000},
        TrimCase{"shorter_than_plan_less_half_second", 60'000, 950'400, std::nullopt},
        // 10.5 s less 500 ms is 160,000 frames: that many stay whole, one more is cut.
        TrimCase{"exactly_the_kept_length", 10'500, 160'000, std::nullopt},
        TrimCase{"one_frame_over", 10'500, 160'001, 160'000},
        // Half a second or less keeps nothing; the largest plan never overflows into a cut.
        TrimCase{"plan_of_half_a_second", 500, 16'000, 0},
        TrimCase{"largest_plan", UINT64_MAX, 16'000, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, StereoAndOtherRatesAreCutByFrames) {
  Folders folders;
  const fs::path wav = folders.root() / "recording.wav";
  write_file(wav, wav_bytes(48'000, 2, 48'000));  // 1 s of 48 kHz stereo
  FakeConverter fake;
  auto out = encode_upload_audio(wav, 10'000'000, 1'000, fake);  // keep 500 ms
  ASSERT_TRUE(out);
  EXPECT_EQ(frames_of(fake.input_bytes), 24'000u * 2);  // samples of both channels
}

TEST(Encode, FailuresGiveTheirSentenceAndLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string wav;
    std::function<void(FakeConverter&)> set;
    std::uint64_t byte_limit;
    const char* sentence;
  };
  std::string float_wav = wav_bytes(100);
  float_wav[20] = 3;  // IEEE float
  float_wav[34] = 32;
  const std::vector<Case> cases = {
      {"converter exits 1", wav_bytes(1'000'000), [](FakeConverter& f) { f.fail = true; }, 10'000'000, kPrepareFailed},
      {"converted larger than the limit", wav_bytes(1'000'000), [](FakeConverter& f) { f.output_bytes = 5001; }, 5000,
       kTooLarge},
      {"converted file empty", wav_bytes(1'000'000), [](FakeConverter& f) { f.output_bytes = 0; }, 5000, kTooLarge},
      {"not a WAV", "not a wav at all", [](FakeConverter&) {}, 10'000'000, kPrepareFailed},
      {"not 16-bit PCM", float_wav, [](FakeConverter&) {}, 10'000'000, kPrepareFailed},
      {"no data chunk", wav_bytes(10).substr(0, 36), [](FakeConverter&) {}, 10'000'000, kPrepareFailed},
      // The header promises more audio than the file holds: the cut cannot be copied.
      {"truncated data", wav_bytes(1'000'000).substr(0, 100'000), [](FakeConverter&) {}, 10'000'000, kPrepareFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    const fs::path wav = folders.root() / "recording.wav";
    write_file(wav, c.wav);
    FakeConverter fake;
    c.set(fake);
    // A 60 s plan, so a 1,000,000-frame draft is cut before it is converted.
    auto out = encode_upload_audio(wav, c.byte_limit, 60'000, fake);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.sentence);
    EXPECT_TRUE(folders.leftovers().empty());
    EXPECT_EQ(read_file(wav), c.wav);  // the draft's audio is never touched
  }
  Folders folders;
  FakeConverter fake;
  auto missing = encode_upload_audio(folders.root() / "missing.wav", 10'000'000, 60'000, fake);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kPrepareFailed);
}

TEST(Encode, AConvertedFileOfExactlyTheLimitIsAccepted) {
  Folders folders;
  const fs::path wav = folders.root() / "recording.wav";
  write_file(wav, wav_bytes(16'000));
  FakeConverter fake;
  fake.output_bytes = 5000;
  auto out = encode_upload_audio(wav, 5000, 60'000, fake);
  ASSERT_TRUE(out);
  EXPECT_EQ(fs::file_size(out->path()), 5000u);
}
