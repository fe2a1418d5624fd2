// The audio converter stand-in: its fixed command line, AAC in an MPEG-4 file that stays within
// the recording limit's byte budget on speech, failures, and private temporary files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>

#include "platform/converter/converter.h"
#include "support.h"

using namespace send_test;
using quorvi::converter::FfmpegConverter;

namespace {

// What ffprobe says of a file: "<codec>,<format name>".
std::string probe(const fs::path& file, const fs::path& folder) {
  const fs::path out = folder / "probe.txt";
  // The quotes let paths with spaces through the shell that std::system starts.
  const std::string cmd = "/usr/bin/ffprobe -v error -select_streams a:0 -show_entries stream=codec_name:format=format_name "
                          "-of csv=p=0 '" + file.string() + "' > '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::string text = read_file(out);
  fs::remove(out);
  std::string joined;
  // ffprobe prints the stream and the format on separate lines; joining them with commas turns
  // "aac" and "mov,mp4,…" into one "aac,mov,mp4,…" to search.
  for (char c : text) joined += c == '\n' ? ',' : c;
  while (!joined.empty() && joined.back() == ',') joined.pop_back();
  return joined;
}

}  // namespace

TEST(Converter, RunsFfmpegWithAFixedArgumentVector) {
  FfmpegConverter ffmpeg;
  const auto args = ffmpeg.arguments("/data/My Draft/recording.wav", "/tmp/.tmpAbC123.m4a");
  const std::vector<std::string> expected = {
      "/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-protocol_whitelist", "file", "-f", "wav", "-i", "file:/data/My Draft/recording.wav",
      "-map", "0:a:0", "-c:a", "aac", "-aac_coder", "fast", "-b:a", "40000", "-f", "ipod",
      "file:/tmp/.tmpAbC123.m4a"};
  EXPECT_EQ(args, expected);
  // A relative name that looks like an option or a protocol is still only a file.
  const auto odd = ffmpeg.arguments("-i", "http:x.m4a");
  // Element 11 is the value after -i. The name is made absolute and prefixed with "file:", so
  // neither a leading dash nor "http:" can change its meaning.
  EXPECT_EQ(odd[11], "file:" + (fs::current_path() / "-i").string());
  EXPECT_EQ(odd.back(), "file:" + (fs::current_path() / "http:x.m4a").string());
}

TEST(Converter, SpeechBecomesAacWithinTheRecordingBudget) {
  Folders folders;
  const fs::path speech = speech_wav(folders.root(), 12);
  if (speech.empty()) GTEST_SKIP() << "espeak-ng and sox are needed to make speech";
  auto info = quorvi::features::capture::read_wav_info(speech);
  ASSERT_TRUE(info);
  const double seconds = static_cast<double>(info->samples) / info->sample_rate;
  ASSERT_GT(seconds, 60.0);

  // The output exists already (the caller made it) and holds more than the result will.
  auto out = quorvi::converter::make_temp_file(".m4a");
  ASSERT_TRUE(out);
  // Closes the descriptor but leaves the file in place, since the next step fills it by path.
  ASSERT_TRUE(out->close());
  // At 6,400 bytes per second this filler alone is worth 625 s of audio, so if the converter
  // failed to replace it, a shorter recording would miss the budget below.
  write_file(out->path(), std::string(4'000'000, 'x'));

  auto done = quorvi::converter::system_converter().convert(speech, out->path());
  ASSERT_TRUE(done) << done.error();
  const std::string probed = probe(out->path(), folders.root());
  // ffprobe names the container by a list of related formats, so mp4 is searched for within the
  // text rather than compared.
  EXPECT_TRUE(probed.starts_with("aac,") && probed.find("mp4") != std::string::npos) << probed;
  const double bytes = static_cast<double>(fs::file_size(out->path()));
  const double per_second = bytes / seconds;
  std::printf("converter: %.1f s of speech -> %.0f bytes, %.0f bytes per second (budget 6400)\n", seconds, bytes,
              per_second);
  RecordProperty("bytes_per_second", static_cast<int>(per_second));
  // The requested 40,000 bits per second are 5,000 bytes, which leaves 1,400 for the container and
  // for the encoder overshooting its rate.
  EXPECT_LE(per_second, 6400.0);
}

namespace {

// A mono 16 kHz WAV of `seconds` from `sample` (a value in −1..1 for each sample index).
fs::path write_wav(const fs::path& path, double seconds, const std::function<double(std::uint64_t)>& sample) {
  const auto frames = static_cast<std::uint64_t>(seconds * 16000);
  std::string bytes = quorvi::testing::wav_header(1, 16000, static_cast<std::uint32_t>(frames * 2));
  // Samples are asked for once each and in rising order, which a stateful source such as noise
  // relies on. Scaling by 32767 keeps +1 within 16 bits.
  for (std::uint64_t i = 0; i < frames; ++i)
    quorvi::testing::put_u16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample(i) * 32767)));
  write_file(path, bytes);
  return path;
}

// The AAC file as a decoder plays it: 16-bit mono samples.
std::vector<std::int16_t> decoded(const fs::path& m4a, const fs::path& folder) {
  const fs::path out = folder / "decoded.wav";
  auto st = quorvi::converter::run_program({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                            "-i", m4a.string(), "-ac", "1", "-c:a", "pcm_s16le", out.string()});
  EXPECT_TRUE(st && *st == 0);
  const std::string bytes = read_file(out);
  fs::remove(out);
  std::vector<std::int16_t> samples;
  // Looks for the chunk by name because ffmpeg may write a metadata chunk before it, so a fixed
  // offset of 44 would be wrong. The 8 bytes skipped are the chunk's name and size.
  const std::size_t at = bytes.find("data");
  if (at == std::string::npos) return samples;
  for (std::size_t i = at + 8; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return samples;
}

// Shared by all calls and not reset between cases, so a later noise case continues the sequence.
// The values repeat from run to run as long as the order of use does.
std::uint32_t noise_state = 1;
double noise(std::uint64_t) {
  // A linear congruential step; unsigned overflow supplies the modulo 2^32.
  noise_state = noise_state * 1664525u + 1013904223u;
  // Drops the 8 low bits, the least random in such a generator, and maps the remaining 24 to −0.7
  // up to just under 0.7.
  return (static_cast<double>(noise_state >> 8) / 16777216.0 * 2 - 1) * 0.7;
}

}  // namespace

TEST(Converter, ReadsTheShapeOfTheWavItPlansWith) {
  Folders folders;
  using quorvi::testing::wav_header;
  // An odd-sized chunk (padded to even) between the format and the data.
  const std::string header = wav_header(2, 44100, 8);
  // The first 36 bytes are the RIFF header and the format chunk, so LIST lands right before the
  // data chunk. The length of 12 must be given because the text contains null bytes. Eight data
  // bytes at 4 per stereo frame make the 2 frames expected.
  const std::string with_list =
      header.substr(0, 36) + std::string("LIST\x03\0\0\0abc\0", 12) + header.substr(36) + std::string(8, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t frames;  // 0: refused
  };
  // In the third case the bytes present win over the header: 1,000 bytes at 2 per frame are 500
  // frames, not 32,000.
  const Case cases[] = {
      {"mono 16 kHz", wav_bytes(16'000), 16'000},
      {"another chunk before the data", with_list, 2},
      {"a header that claims more than is there", wav_header(1, 16000, 64'000) + std::string(1000, '\0'), 500},
      {"8-bit samples", wav_header(1, 8000, 4, 8) + "abcd", 0},
      {"not a WAV", "this is not audio", 0},
      {"no data chunk", wav_header(1, 16000, 0).substr(0, 36), 0},
  };
  for (const auto& c : cases) {
    write_file(folders.root() / "in.wav", c.bytes);
    auto shape = quorvi::converter::read_wav_shape(folders.root() / "in.wav");
    if (c.frames == 0) {
      EXPECT_FALSE(shape) << c.name;
    } else {
      // Stops here on failure, because the next line reads through shape.
      ASSERT_TRUE(shape) << c.name << ": " << shape.error();
      EXPECT_EQ(shape->frames, c.frames) << c.name;
    }
  }
}

TEST(Converter, PiecesCoverTheRecordingFrameByFrame) {
  using quorvi::converter::kAacFrame;
  struct Case {
    std::uint64_t frames;
    std::size_t pieces;
  };
  // Ranges from an hour at 16 kHz (57,600,000 frames) to under five AAC frames spread over 8
  // pieces, with lengths that are not multiples of 1,024. A plan may use fewer pieces than asked,
  // but not none.
  for (auto [frames, pieces] : {Case{57'600'000, 8}, Case{2'880'000, 3}, Case{1'920'001, 2}, Case{5'000, 8},
                                Case{3'000'000, 1}, Case{1'234'567, 7}}) {
    const auto plan = quorvi::converter::plan_segments(frames, pieces);
    ASSERT_FALSE(plan.empty());
    ASSERT_LE(plan.size(), pieces);
    // Output frame j of a piece encoded from input frame s carries the samples from
    // s + (j − 1) × 1024 on: the kept frames must follow on from each other exactly.
    std::uint64_t next = 0;  // the absolute output frame the next piece must start with
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& p = plan[i];
      // Starting on a multiple of 1,024 lines a piece's own AAC frames up with those of a single
      // pass, so its frames can be numbered absolutely.
      ASSERT_EQ(p.first_frame % kAacFrame, 0u);
      // For example, a piece read from input frame 102,400 with keep_from 5 starts at absolute
      // output frame 100 + 5 = 105.
      const std::uint64_t first_kept = p.first_frame / kAacFrame + p.keep_from;
      EXPECT_EQ(first_kept, next) << frames << " piece " << i;
      if (i > 0) {
        // A frame's samples start at (J − 1) × 1024; the piece saw a few frames before.
        EXPECT_GE((first_kept - 1) * kAacFrame - p.first_frame, 2 * kAacFrame) << "lead-in";
      }
      if (i + 1 < plan.size()) {
        ASSERT_GT(p.keep_count, 0u);
        // Carries the end of this piece to the next round, where a gap or an overlap shows up as a
        // mismatch with first_kept.
        next = first_kept + p.keep_count;
        // The last kept frame's window reaches one frame past its samples; the piece read beyond.
        EXPECT_GE(p.end_frame, next * kAacFrame + kAacFrame) << "lead-out";
      } else {
        EXPECT_EQ(p.keep_count, 0u) << "the last piece keeps all it made";
        EXPECT_EQ(p.end_frame, frames);
      }
    }
  }
}

TEST(Converter, OutputDecodesToTheDraftsLengthWithinTheBudget) {
  Folders folders;
  struct Case {
    const char* name;
    double seconds;
    std::function<double(std::uint64_t)> sample;
  };
  const Case cases[] = {
      {"noise, one pass", 20.3, noise},
      {"noise, in pieces", 185.7, noise},
      {"silence, in pieces", 130.0, [](std::uint64_t) { return 0.0; }},
  };
  for (const auto& c : cases) {
    const fs::path wav = write_wav(folders.root() / "in.wav", c.seconds, c.sample);
    auto out = quorvi::converter::make_temp_file(".m4a");
    ASSERT_TRUE(out);
    ASSERT_TRUE(quorvi::converter::system_converter().convert(wav, out->path())) << c.name;
    const auto samples = decoded(out->path(), folders.root());
    const auto frames = static_cast<long long>(c.seconds * 16000);
    // One AAC frame of slack either way, as the codec works in blocks of 1,024 samples and the
    // draft seldom ends on one.
    EXPECT_LE(std::llabs(static_cast<long long>(samples.size()) - frames), 1024) << c.name;
    EXPECT_LE(static_cast<double>(fs::file_size(out->path())) / c.seconds, 6400.0) << c.name;
  }
}

TEST(Converter, PiecesJoinWithoutAGap) {
  // A steady tone shows any missing, doubled or shifted frame as a burst of error at a join.
  Folders folders;
  const double seconds = 200;
  auto tone = [](std::uint64_t i) { return 0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0); };
  const fs::path wav = write_wav(folders.root() / "tone.wav", seconds, tone);
  // Four pieces are allowed, but 200 s holds only three full minutes, so the plan below is asked
  // for three.
  const quorvi::converter::FfmpegConverter in_pieces(quorvi::converter::kFfmpegProgram, 4);
  auto out = quorvi::converter::make_temp_file(".m4a");
  ASSERT_TRUE(out);
  ASSERT_TRUE(in_pieces.convert(wav, out->path()));
  const auto samples = decoded(out->path(), folders.root());
  const auto plan = quorvi::converter::plan_segments(static_cast<std::uint64_t>(seconds * 16000), 3);
  ASSERT_EQ(plan.size(), 3u) << "200 s at a minute or more a piece";
  // Needed before the loop, which indexes samples up to this length without checking.
  ASSERT_GE(samples.size(), static_cast<std::size_t>(seconds * 16000));
  // Signal-to-error ratio over windows of 1,024 samples, everywhere after the first.
  double worst = 1e9;
  std::size_t worst_at = 0;
  // Windows advance by half their length, so an error on the border of one falls in the middle of
  // another.
  for (std::size_t at = 1024; at + 1024 <= static_cast<std::size_t>(seconds * 16000); at += 512) {
    double sig = 0, err = 0;
    for (std::size_t i = at; i < at + 1024; ++i) {
      const double want = tone(i);
      const double got = samples[i] / 32768.0;
      sig += want * want;
      err += (got - want) * (got - want);
    }
    // The small term avoids dividing by zero when a window matches exactly.
    const double snr = 10 * std::log10(sig / (err + 1e-12));
    if (snr < worst) worst = snr, worst_at = at;
  }
  // 20 dB means the error has at most a hundredth of the tone's power. One lost frame shifts a 440
  // Hz tone by 28.16 cycles; the 0.16 left over makes the error nearly as strong as the tone,
  // close to 0 dB.
  EXPECT_GT(worst, 20.0) << "worst window at sample " << worst_at;
}

TEST(Converter, FailuresAreReported) {
  Folders folders;
  auto out = quorvi::converter::make_temp_file(".m4a");
  ASSERT_TRUE(out);
  const fs::path not_wav = folders.root() / "not.wav";
  write_file(not_wav, "this is not audio");
  EXPECT_FALSE(quorvi::converter::system_converter().convert(not_wav, out->path()));
  EXPECT_FALSE(quorvi::converter::system_converter().convert(folders.root() / "missing.wav", out->path()));
  EXPECT_FALSE(FfmpegConverter("/nonexistent/ffmpeg").convert(not_wav, out->path()));

  // A non-zero exit is still a value, not an error, and −1 cannot be confused with a real status,
  // which lies in 0..255.
  EXPECT_EQ(quorvi::converter::run_program({"/bin/sh", "-c", "exit 3"}).value_or(-1), 3);
  EXPECT_EQ(quorvi::converter::run_program({"/bin/true"}).value_or(-1), 0);
  // Arguments reach the program as they are: no shell sees them.
  const fs::path marker = folders.root() / "marker";
  // A shell would have split this at the semicolon, created "marker" and returned the failure of
  // false. Here touch gets a single argument and creates a file with that whole name.
  EXPECT_EQ(quorvi::converter::run_program({"/usr/bin/touch", marker.string() + ";false"}).value_or(-1), 0);
  EXPECT_TRUE(fs::exists(marker.string() + ";false"));
  // The shell kills itself, so there is no exit status to return and the call must give an error.
  EXPECT_FALSE(quorvi::converter::run_program({"/bin/sh", "-c", "kill -9 $$"}));
}

TEST(TempFiles, PrivateRandomlyNamedAndRemovedWithTheirOwner) {
  Folders folders;
  fs::path first_path;
  {
    auto a = quorvi::converter::make_temp_file(".wav");
    auto b = quorvi::converter::make_temp_file(".m4a");
    ASSERT_TRUE(a && b);
    // Copied now because the move below empties a's path, and the check after the block still
    // needs the name.
    first_path = a->path();
    EXPECT_EQ(a->path().parent_path(), folders.tmp());
    EXPECT_TRUE(std::regex_match(a->path().filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6}\.wav)")));
    EXPECT_TRUE(std::regex_match(b->path().filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6}\.m4a)")));
    struct stat st{};
    ASSERT_EQ(::stat(a->path().c_str(), &st), 0);
    // Read and write for the owner only, because the files hold a user's recording.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Ownership goes with the move: the old object gives up its path, and the file lives as long
    // as the new one.
    quorvi::converter::TempFile moved = std::move(*a);
    EXPECT_TRUE(a->path().empty());
    EXPECT_TRUE(fs::exists(moved.path()));
    b->remove();
    // Only the moved file remains, as b was removed early; b's destructor must then cope with a
    // file that is already gone.
    EXPECT_EQ(folders.leftovers().size(), 1u);
  }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(folders.leftovers().empty());
}
