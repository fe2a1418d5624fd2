// The audio converter stand-in: its fixed command line, AAC in an MPEG-4 file that stays within
// the recording limit's byte budget on speech, failures, and private temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "platform/converter/converter.h"
#include "support.h"

using namespace send_test;
using quorvi::converter::FfmpegConverter;

namespace {

// What ffprobe says of a file: "<codec>,<format name>".
std::string probe(const fs::path& file, const fs::path& folder) {
  const fs::path out = folder / "probe.txt";
  const std::string cmd = "/usr/bin/ffprobe -v error -select_streams a:0 -show_entries stream=codec_name:format=format_name "
                          "-of csv=p=0 '" + file.string() + "' > '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::string text = read_file(out);
  fs::remove(out);
  std::string joined;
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
      "-map", "0:a:0", "-c:a", "aac", "-b:a", "40000", "-f", "ipod", "file:/tmp/.tmpAbC123.m4a"};
  EXPECT_EQ(args, expected);
  // A relative name that looks like an option or a protocol is still only a file.
  const auto odd = ffmpeg.arguments("-i", "http:x.m4a");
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
  ASSERT_TRUE(out->close());
  write_file(out->path(), std::string(4'000'000, 'x'));

  auto done = quorvi::converter::system_converter().convert(speech, out->path());
  ASSERT_TRUE(done) << done.error();
  const std::string probed = probe(out->path(), folders.root());
  EXPECT_TRUE(probed.starts_with("aac,") && probed.find("mp4") != std::string::npos) << probed;
  const double bytes = static_cast<double>(fs::file_size(out->path()));
  const double per_second = bytes / seconds;
  std::printf("converter: %.1f s of speech -> %.0f bytes, %.0f bytes per second (budget 6400)\n", seconds, bytes,
              per_second);
  RecordProperty("bytes_per_second", static_cast<int>(per_second));
  EXPECT_LE(per_second, 6400.0);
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

  EXPECT_EQ(quorvi::converter::run_program({"/bin/sh", "-c", "exit 3"}).value_or(-1), 3);
  EXPECT_EQ(quorvi::converter::run_program({"/bin/true"}).value_or(-1), 0);
  // Arguments reach the program as they are: no shell sees them.
  const fs::path marker = folders.root() / "marker";
  EXPECT_EQ(quorvi::converter::run_program({"/usr/bin/touch", marker.string() + ";false"}).value_or(-1), 0);
  EXPECT_TRUE(fs::exists(marker.string() + ";false"));
  EXPECT_FALSE(quorvi::converter::run_program({"/bin/sh", "-c", "kill -9 $$"}));
}

TEST(TempFiles, PrivateRandomlyNamedAndRemovedWithTheirOwner) {
  Folders folders;
  fs::path first_path;
  {
    auto a = quorvi::converter::make_temp_file(".wav");
    auto b = quorvi::converter::make_temp_file(".m4a");
    ASSERT_TRUE(a && b);
    first_path = a->path();
    EXPECT_EQ(a->path().parent_path(), folders.tmp());
    EXPECT_TRUE(std::regex_match(a->path().filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6}\.wav)")));
    EXPECT_TRUE(std::regex_match(b->path().filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6}\.m4a)")));
    struct stat st{};
    ASSERT_EQ(::stat(a->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    quorvi::converter::TempFile moved = std::move(*a);
    EXPECT_TRUE(a->path().empty());
    EXPECT_TRUE(fs::exists(moved.path()));
    b->remove();
    EXPECT_EQ(folders.leftovers().size(), 1u);
  }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(folders.leftovers().empty());
}
