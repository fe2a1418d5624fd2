// The engine's arithmetic: sample conversion and down-mixing, the input buffer (drain,
// level, cap), resampling to 16 kHz, mixing, the ring, the WAV writer and the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <deque>
#include <cmath>
#include <limits>

#include "features/capture/platform.h"
#include "features/capture/recorder.h"
#include "features/capture/start.h"
#include "features/capture/wav.h"
#include "platform/audio/ring.h"
#include "support.h"

namespace audio_test {
namespace {

using platform::InputBuffer;
using platform::push_frames;
using platform::sample_to_float;

// Takes out whatever the ring holds at the call and leaves it empty, so a later comparison in the
// same test sees new samples only.
std::vector<float> drain(audio::RingConsumer& c) {
  std::vector<float> out(c.size());
  c.pop_slice(out.data(), out.size());
  return out;
}

// Signed values are divided by the size of their minimum, 32,768 or 2^31, and unsigned ones are
// first shifted down by 32,768: 0 becomes −32,768 ÷ 32,768 = −1. The divisors are powers of two,
// so these results are exact and can be compared with EXPECT_EQ.
TEST(SampleConversion, FullScaleEdgesMapOntoMinusOneToOne) {
  EXPECT_EQ(sample_to_float(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_float(std::int16_t{16384}), 0.5f);
  EXPECT_EQ(sample_to_float(std::int32_t{INT32_MIN}), -1.0f);
  EXPECT_EQ(sample_to_float(std::int32_t{1 << 30}), 0.5f);
  EXPECT_EQ(sample_to_float(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_float(0.25f), 0.25f);
}

TEST(DownMix, FramesAreAveragedAndPartialFramesIgnored) {
  auto [p, c] = audio::make_ring(64);
  const float stereo[] = {0.5f, -0.5f, 1.0f, 0.0f};
  // The second argument counts samples, not frames, while the result counts frames: four samples
  // in two channels are two. Their averages are (0.5 − 0.5) ÷ 2 = 0 and (1 + 0) ÷ 2 = 0.5.
  EXPECT_EQ(push_frames(stereo, 4, 2, p), 2u);
  EXPECT_EQ(drain(c), (std::vector<float>{0.0f, 0.5f}));

  // Seven samples in three channels make two whole frames, averaging 6,000 and −6,000. The
  // trailing 123 belongs to no complete frame and must not reach the ring.
  const std::int16_t three[] = {3000, 6000, 9000, -3000, -6000, -9000, 123};
  EXPECT_EQ(push_frames(three, 7, 3, p), 2u);
  auto got = drain(c);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FLOAT_EQ(got[0], 6000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(got[1], -6000.0f / 32768.0f);
}

TEST(DownMix, AFullRingDropsTheNewestSamples) {
  auto [p, c] = audio::make_ring(4);
  const float mono[] = {1, 2, 3, 4, 5, 6};
  // Six samples meet room for four, so 5 and 6 are lost and the older 1 to 4 survive.
  push_frames(mono, 6, 1, p);
  EXPECT_EQ(drain(c), (std::vector<float>{1, 2, 3, 4}));
  // Space freed by the consumer is usable again, across the wrap.
  push_frames(mono + 4, 2, 1, p);
  EXPECT_EQ(drain(c), (std::vector<float>{5, 6}));
}

TEST(DataCallback, OnlyTheFourAcceptedFormatsGetOne) {
  auto [p, c] = audio::make_ring(16);
  EXPECT_TRUE(platform::make_data_callback(audio::SampleFormat::I16, 1, p));
  EXPECT_TRUE(platform::make_data_callback(audio::SampleFormat::I32, 1, p));
  EXPECT_TRUE(platform::make_data_callback(audio::SampleFormat::U16, 1, p));
  EXPECT_TRUE(platform::make_data_callback(audio::SampleFormat::F32, 1, p));
  EXPECT_FALSE(platform::make_data_callback(audio::SampleFormat::U8, 1, p));
  EXPECT_FALSE(platform::make_data_callback(audio::SampleFormat::F64, 1, p));

  // The callback is bound to its format, channel count and producer when it is made, so the data
  // passed to it must be in that same format. Four samples in two channels give two mono values, 0
  // and −1.
  auto u16 = *platform::make_data_callback(audio::SampleFormat::U16, 2, p);
  const std::uint16_t frames[] = {32768, 32768, 0, 0};
  u16(audio::InputData{audio::SampleFormat::U16, frames, 4});
  EXPECT_EQ(drain(c), (std::vector<float>{0.0f, -1.0f}));
}

// Puts mono floats straight into the ring, past conversion and down-mixing, so that a test
// controls exactly what update drains.
void fill(audio::RingProducer& p, std::vector<float> v) { p.push_slice(v.data(), v.size()); }

TEST(InputBufferUpdate, LevelIsTheRmsOfTheDrainAndDecaysWhenNothingCame) {
  auto [p, c] = audio::make_ring(1024);
  InputBuffer b;
  // The plain mean of these samples is 0 while their RMS is 1, so the two cannot be confused. Each
  // later update finds the ring empty and multiplies the level by 0.8: 1, 0.8, 0.64.
  fill(p, {1, -1, 1, -1});
  b.update(c, 16000);
  EXPECT_FLOAT_EQ(b.level, 1.0f);
  EXPECT_EQ(b.queue.size(), 4u);
  b.update(c, 16000);
  EXPECT_FLOAT_EQ(b.level, 0.8f);
  b.update(c, 16000);
  EXPECT_FLOAT_EQ(b.level, 0.64f);
  EXPECT_EQ(b.queue.size(), 4u);  // the queue is kept
}

TEST(InputBufferUpdate, NonFiniteSamplesQueueAsZeroAndStillCount) {
  auto [p, c] = audio::make_ring(1024);
  InputBuffer b;
  fill(p, {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0f, 1.0f});
  b.update(c, 16000);
  EXPECT_EQ(std::vector<float>(b.queue.begin(), b.queue.end()), (std::vector<float>{0, 0, 1, 1}));
  // The two replaced samples stay in the divisor: √((0 + 0 + 1 + 1) ÷ 4) = √0.5. Leaving them out
  // would give 1.
  EXPECT_FLOAT_EQ(b.level, std::sqrt(0.5f));
}

TEST(InputBufferUpdate, TheQueueIsCappedAtASixthOfASecond) {
  struct Case {
    std::uint32_t rate;
    std::size_t cap;
  };
  // The cap is the rate divided by six: 48,000 ÷ 6 = 8,000 and 44,100 ÷ 6 = 7,350.
  for (auto [rate, cap] : {Case{48000, 8000}, Case{44100, 7350}}) {
    auto [p, c] = audio::make_ring(platform::kRingCapacity);
    InputBuffer b;
    std::vector<float> v(cap + 100);
    // Each sample holds its own index, so the front of the queue tells how many were cut: after
    // 100 too many it reads 100.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
    p.push_slice(v.data(), cap);
    b.update(c, rate);
    ASSERT_EQ(b.queue.size(), cap) << rate;  // exactly at the cap: nothing is cut
    // Set by hand so that a reset is visible. The next update drains nothing and must leave it
    // alone.
    b.position = 0.5;
    b.update(c, rate);
    EXPECT_EQ(b.position, 0.5) << "no cut, no reset";
    p.push_slice(v.data() + cap, 100);
    b.update(c, rate);
    EXPECT_EQ(b.queue.size(), cap) << rate;
    EXPECT_EQ(b.queue.front(), 100.0f) << "the oldest are dropped";
    EXPECT_EQ(b.position, 0.0) << "the cut resets the read position";
  }
}

TEST(InputBufferUpdate, ARateChangeEmptiesTheQueueFirst) {
  auto [p, c] = audio::make_ring(1024);
  InputBuffer b;
  fill(p, {1, 1, 1});
  b.update(c, 48000);
  b.position = 0.25;
  fill(p, {0.5f});
  // Samples taken at the old rate cannot be stepped through at the new one, so the three queued at
  // 48,000 go before the new one is added, and the read position returns to 0.
  b.update(c, 44100);
  EXPECT_EQ(std::vector<float>(b.queue.begin(), b.queue.end()), (std::vector<float>{0.5f}));
  EXPECT_EQ(b.position, 0.0);
  EXPECT_EQ(b.rate, 44100u);
}

// A ramp makes linear interpolation exact: output k must read the ramp at k × rate ÷ 16,000.
void expect_ramp_consumption(std::uint32_t rate, std::size_t per_fill, std::size_t outputs_per_round) {
  auto [p, c] = audio::make_ring(platform::kRingCapacity);
  InputBuffer b;
  const double step = rate / 16000.0;
  // Both counters run on across the rounds, so an error in the carried fraction builds up and
  // shows in later outputs.
  std::size_t fed = 0;
  std::size_t k = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<float> v(per_fill);
    for (auto& x : v) x = static_cast<float>(fed++) * 1e-4f;
    fill(p, v);
    b.update(c, rate);
    for (std::size_t i = 0; i < outputs_per_round; ++i, ++k) {
      const double index = k * step;
      // Interpolation needs the sample to the right as well. If that has not been fed, the round
      // ends before next() is called and without advancing k, so the same output is tried again
      // after the next fill.
      if (index + 1 >= fed) break;
      ASSERT_NEAR(b.next(), index * 1e-4, 2e-5) << "rate " << rate << " output " << k;
    }
  }
  // Guards against the break above cutting the rounds so short that hardly anything is compared.
  EXPECT_GT(k, 200u);
}

TEST(Resampling, FortyEightKilohertzIsConsumedThreeSamplesAtATime) {
  auto [p, c] = audio::make_ring(64);
  InputBuffer b;
  fill(p, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  b.update(c, 48000);
  // 48,000 ÷ 16,000 is a step of exactly 3, so each output is the head of the queue with no
  // interpolation, and the nine samples shrink to six, three and none.
  EXPECT_EQ(b.next(), 0.0f);
  EXPECT_EQ(b.queue.size(), 6u);
  EXPECT_EQ(b.next(), 3.0f);
  EXPECT_EQ(b.next(), 6.0f);
  EXPECT_TRUE(b.queue.empty());
  EXPECT_EQ(b.position, 0.0);
  EXPECT_EQ(b.next(), 0.0f) << "an empty queue gives silence";
  expect_ramp_consumption(48000, 960, 320);
}

TEST(Resampling, FortyFourOneCarriesTheFractionBetweenTicks) {
  auto [p, c] = audio::make_ring(64);
  InputBuffer b;
  fill(p, {0, 1, 2, 3, 4, 5, 6});
  b.update(c, 44100);
  EXPECT_EQ(b.next(), 0.0f);
  // The first output reads at 0 and moves on by 2.75625: two samples leave the queue and 0.75625
  // stays as the position. The next value is then 2 + 0.75625, and 0.75625 + 2.75625 = 3.5125
  // leaves 0.5125.
  EXPECT_EQ(b.queue.size(), 5u);  // ⌊2.75625⌋ consumed
  EXPECT_NEAR(b.position, 0.75625, 1e-12);
  EXPECT_NEAR(b.next(), 2.75625f, 1e-5);
  EXPECT_NEAR(b.position, 0.5125, 1e-12);
  // Feeds that do not line up with the outputs still read the ramp at k × 2.75625.
  expect_ramp_consumption(44100, 500, 173);
  expect_ramp_consumption(44100, 882, 320);
}

// The resampler as first written, one sample at a time on a double-ended queue: the batch
// version must give the same floats bit for bit and leave the same position, at every rate.
struct ReferenceResampler {
  std::deque<float> queue;
  double position = 0;
  std::uint32_t rate = 0;
  float next() {
    // Silence leaves the position untouched, so the fraction survives a dry spell.
    if (queue.empty() || rate == 0) return 0.0f;
    const double step = static_cast<double>(rate) / 16000.0;
    const double a = queue[0];
    // The last queued sample has no right neighbour and is held, which makes the interpolation
    // return it unchanged.
    const double b = queue.size() > 1 ? queue[1] : a;
    const double value = a + (b - a) * position;
    const double p = position + step;
    const double whole = std::floor(p);
    const auto drop = static_cast<std::size_t>(whole);
    // When the step passes the end of the queue, the excess is forgotten and not taken from later
    // samples. With two queued, position 0.5 and a step of 2.75625, the sum 3.25625 empties the
    // queue and leaves 0.25625.
    if (drop >= queue.size()) {
      queue.clear();
    } else {
      for (std::size_t i = 0; i < drop; ++i) queue.pop_front();
    }
    position = p - whole;
    // The arithmetic is done in double and rounded to float once, here. Rounding earlier could
    // change the last bits, which the comparison below would notice.
    return static_cast<float>(value);
  }
};

TEST(Resampling, TheBatchGivesExactlyWhatOneSampleAtATimeGave) {
  for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u, 88200u, 96000u, 192000u}) {
    auto [p, c] = audio::make_ring(platform::kRingCapacity);
    InputBuffer b;
    ReferenceResampler ref;
    ref.rate = rate;
    std::uint32_t seed = rate;
    std::size_t compared = 0;
    for (int tick = 0; tick < 200; ++tick) {
      // Deliveries of uneven size, sometimes none, so the queue runs dry now and then.
      seed = seed * 1664525u + 1013904223u;
      // One tick is 20 ms of input, give or take 48 samples: 912 to 1,008 at 48,000. A top byte
      // divisible by five means no delivery at all.
      const std::size_t n = (seed >> 24) % 5 == 0 ? 0 : rate / 50 + (seed >> 16) % 97 - 48;
      std::vector<float> v(n);
      for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
      }
      fill(p, v);
      b.update(c, rate);
      ref.queue.insert(ref.queue.end(), v.begin(), v.end());
      // The reference has no update of its own, so the cap is repeated here: keep the newest sixth
      // of a second and reset the position. Without it the two queues would part after the first
      // cut.
      if (ref.queue.size() > rate / 6) {
        ref.queue.erase(ref.queue.begin(), ref.queue.end() - rate / 6);
        ref.position = 0.0;
      }
      float out[320];
      // 320 outputs are 20 ms at 16 kHz, matching the average delivery when one comes.
      b.resample(out, 320);
      for (float x : out) {
        const float want = ref.next();
        // Comparing bytes is stricter than ==, which treats 0.0 and −0.0 as equal.
        ASSERT_EQ(std::memcmp(&x, &want, sizeof x), 0) << "rate " << rate << " sample " << compared;
        ++compared;
      }
      // A position that is off by one bit might not alter this tick's floats, so it is compared
      // directly.
      ASSERT_EQ(std::memcmp(&b.position, &ref.position, sizeof b.position), 0) << "rate " << rate;
      ASSERT_EQ(b.queue.size(), ref.queue.size()) << "rate " << rate;
    }
  }
}

TEST(Mixing, GainClampAndTruncation) {
  struct Case {
    float mic, sys, gain;
    std::int16_t want;
  };
  // The sum is multiplied by the gain, clamped to −1 to 1, scaled by 32,767 and truncated. Scaling
  // by 32,767 on both sides is what keeps −32,768 out of reach.
  const Case cases[] = {
      {1.0f, 1.0f, 0.5f, 32767},     // both sources at full scale, in phase
      {-1.0f, 0.0f, 1.0f, -32767},   // never −32,768
      {-1.0f, -1.0f, 0.5f, -32767},
      {1.0f, 1.0f, 1.0f, 32767},     // clamped
      {-3.0f, 0.0f, 1.0f, -32767},
      {0.5f, 0.0f, 1.0f, 16383},     // 16,383.5 truncated toward zero
      {-0.5f, 0.0f, 1.0f, -16383},
      {0.5f, 0.25f, 0.5f, 12287},    // 0.375 × 32,767 = 12,287.6
      {0.0f, 0.0f, 0.5f, 0},
  };
  for (auto& c : cases) EXPECT_EQ(mix_sample(c.mic, c.sys, c.gain), c.want) << c.mic << " + " << c.sys;
  // With two sources, half gain brings full scale in both to (1 + 1) × 0.5 = 1, so the clamp is
  // not needed. A single source keeps its level.
  EXPECT_EQ(mixing_gain(Source::Both), 0.5f);
  EXPECT_EQ(mixing_gain(Source::Microphone), 1.0f);
  EXPECT_EQ(mixing_gain(Source::System), 1.0f);
}

TEST(WavWriterFile, EveryFlushLeavesACompleteSyncedWav) {
  DataHome home;
  auto path = home.root() / "recording.wav";
  auto w = WavWriter::create(path);
  ASSERT_TRUE(w) << w.error();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The recording must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (int i = 0; i < 16000; ++i) ASSERT_TRUE(w->write(static_cast<std::int16_t>(i - 8000)));
  ASSERT_TRUE(w->flush());
  // The copy is taken while the writer is still open, which shows that a flush alone leaves valid
  // sizes in the header.
  fs::copy_file(path, home.root() / "copy.wav");
  auto copy = read_wav(home.root() / "copy.wav");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->channels, 1);
  EXPECT_EQ(copy->rate, 16000u);
  EXPECT_EQ(copy->data_bytes, 32000u);
  // The RIFF size leaves out the first 8 bytes of the file. The data are 16,000 samples of 2
  // bytes, 32,000, after a 44-byte header.
  EXPECT_EQ(copy->riff_size, copy->file_size - 8);
  EXPECT_EQ(copy->file_size, 44u + 32000u);
  EXPECT_EQ(copy->samples.front(), -8000);
  EXPECT_EQ(copy->samples.back(), 7999);
  // Samples written after the flush stay buffered until the next one.
  ASSERT_TRUE(w->write(5));
  EXPECT_EQ(fs::file_size(path), 44u + 32000u);
  // Finalizing must write out the one sample still buffered, which brings the count to 16,001.
  ASSERT_TRUE(w->finalize());
  auto final = read_wav(path);
  ASSERT_TRUE(final);
  EXPECT_EQ(final->samples.size(), 16001u);
  EXPECT_EQ(final->samples.back(), 5);
  EXPECT_EQ(read_wav_info(path)->samples, 16001u);
}

TEST(RecordingLimit, SaturatingArithmeticAndTheByteBudget) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t minutes, bytes, seconds;
  };
  // The smaller of the two limits wins. The rows at 268,543 and 268,544 bytes straddle the first
  // whole second: 6,399 ÷ 6,400 gives 0 and 6,400 ÷ 6,400 gives 1. A budget of 100 bytes is below
  // the 262,144 held back and must give 0, not a wrapped unsigned difference.
  const Case cases[] = {
      {30, 26'214'400, 1'800},    // minutes decide
      {600, 26'214'400, 4'055},   // ⌊(26,214,400 − 262,144) ÷ 6,400⌋
      {kMax, 26'214'400, 4'055},  // no wrap
      {kMax, kMax, 14'802},       // above 95,000,000 counts as 95,000,000
      {1'000'000, 95'000'001, 14'802},
      {10, 268'543, 0},
      {10, 268'544, 1},
      {10, 100, 0},
      {0, 26'214'400, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(recording_limit_seconds(c.minutes, c.bytes), c.seconds) << c.minutes << " min, " << c.bytes << " B";
}

}  // namespace
}  // namespace audio_test
