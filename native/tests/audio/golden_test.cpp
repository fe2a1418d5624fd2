// The recorder's output, sample for sample: a scripted recording (both sources at their own
// rates and formats, irregular deliveries, a burst past the queue cap, non-finite samples,
// pauses, a microphone and an output device change, the limit) must give exactly the file
// and the live levels it gave when these hashes were taken. Any change to the arithmetic of
// draining, resampling, mixing, levels or writing shows here.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "platform/audio/fake.h"
#include "support.h"

namespace audio_test {
namespace {

using audio::FakeDeviceSpec;
using audio::FakeHost;
using audio::SampleFormat;

// FNV-1a, 64 bits: enough to tell two outputs apart, with no library behind it.
struct Fnv {
  std::uint64_t h = 14695981039346656037ull;
  void add(const void* data, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  void add(const std::string& s) { add(s.data(), s.size()); }
};

// Signals from integer state and float arithmetic only, so that no math library's rounding
// can move them.
struct Signal {
  std::uint32_t state;
  std::uint32_t phase = 0;
  std::uint32_t phase_step;
  float amplitude;

  Signal(std::uint32_t seed, std::uint32_t step, float amp) : state(seed), phase_step(step), amplitude(amp) {}
  float next() {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    phase += phase_step;
    // A triangle from the phase's top bits.
    const float t = static_cast<float>(phase >> 8) * (1.0f / 16777216.0f);
    const float tri = t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
    return amplitude * (0.7f * tri + 0.45f * noise);
  }
  std::uint32_t roll() {
    state = state * 22695477u + 1u;
    return state >> 16;
  }
};

FakeDeviceSpec device(std::string uid, std::string name, std::uint16_t channels, std::uint32_t rate,
                      SampleFormat format) {
  FakeDeviceSpec d;
  d.uid = std::move(uid);
  d.name = std::move(name);
  d.config = {channels, rate, format};
  return d;
}

// `frames` frames of `channels` channels in the device's format, from `signal`.
std::vector<unsigned char> frames_of(Signal& signal, std::size_t frames, std::uint16_t channels, SampleFormat format,
                                     bool spoil) {
  std::vector<float> f(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = signal.next();
    for (std::uint16_t c = 0; c < channels; ++c) f[i * channels + c] = c == 0 ? v : -0.5f * v;
  }
  if (spoil && f.size() > 8) {
    f[3] = std::numeric_limits<float>::quiet_NaN();
    f[6] = std::numeric_limits<float>::infinity();
  }
  std::vector<unsigned char> out;
  auto put = [&](const auto& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof v);
  };
  for (float v : f) {
    const float c = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    switch (format) {
      case SampleFormat::F32: put(v); break;
      case SampleFormat::I16: put(static_cast<std::int16_t>(c * 32767.0f)); break;
      case SampleFormat::U16: put(static_cast<std::uint16_t>(static_cast<int>(c * 32767.0f) + 32768)); break;
      case SampleFormat::I32: put(static_cast<std::int32_t>(static_cast<double>(c) * 2147483647.0)); break;
      default: break;
    }
  }
  return out;
}

struct Outcome {
  std::uint64_t samples = 0;
  std::uint64_t hash = 0;
};

// One scripted recording of 9 s (its limit) on virtual time.
Outcome record(Source source, SampleFormat mic_format) {
  DataHome home;
  TestApp t;
  auto host = FakeHost::create();
  const auto first = device("m1", "Desk mic", 2, 48000, mic_format);
  const auto second = device("m2", "USB mic", 1, 44100, SampleFormat::I16);
  host->add_device(first);
  host->add_device(second);
  host->set_default_input("m1");
  host->set_default_output("speakers", 44100);
  std::uint32_t output_rate = 44100;

  Signal mic_signal(12345u, 0x00b40000u, 1.25f), sys_signal(987654u, 0x01230000u, 0.9f);
  auto clock = std::make_shared<VirtualClock>();
  auto send_cmd = [&](Command c) { (void)send(*t.capture, c); };
  clock->on_advance = [&](std::int64_t ms) {
    // Irregular deliveries: now nothing, now double, now a short one, once a burst of 300 ms
    // (past the sixth-of-a-second cap).
    auto amount = [&](Signal& s, std::uint32_t rate) -> std::size_t {
      const std::size_t tick = rate / 50;
      if (ms == 3000) return rate * 3 / 10;
      switch (s.roll() % 8) {
        case 0: return 0;
        case 1: return 2 * tick;
        case 2: return tick / 3;
        case 3: return tick + 7;
        default: return tick;
      }
    };
    // Mostly quiet, so that the levels move below their cap; loud stretches clip the mix.
    const float loud = (ms / 700) % 3 == 1 ? 1.6f : 0.12f;
    mic_signal.amplitude = 1.25f * loud;
    sys_signal.amplitude = 0.9f * loud;
    for (const auto* d : {&first, &second}) {
      auto bytes = frames_of(mic_signal, amount(mic_signal, d->config.sample_rate), d->config.channels,
                             d->config.format, ms == 600);
      host->feed(d->uid, bytes.data(), bytes.size() / audio::sample_bytes(d->config.format));
    }
    auto sys = frames_of(sys_signal, amount(sys_signal, output_rate), 1, SampleFormat::F32, ms == 700);
    host->feed_output(reinterpret_cast<const float*>(sys.data()), sys.size() / 4);

    if (ms == 1500 || ms == 2300 || ms == 6000 || ms == 6420) send_cmd(Command::TogglePause);
    if (ms == 4000) host->set_default_input("m2");  // a different rate and format
    if (ms == 5000) {
      host->set_default_output("headphones", 48000);
      output_rate = 48000;
    }
  };
  auto dir = home.owner_dir("user_1");
  auto rec = make_recording(t, host, clock, source, 9'000, dir);
  auto [tx, rx] = runtime::oneshot<StartReply>();
  rec.run(std::move(tx));

  Outcome out;
  std::ifstream in(dir / kRecordingFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  Fnv fnv;
  fnv.add(bytes);
  for (auto& s : t.main_states()) fnv.add(s.dump());
  out.hash = fnv.h;
  out.samples = bytes.size() >= 44 ? (bytes.size() - 44) / 2 : 0;
  return out;
}

TEST(RecorderGolden, OutputIsUnchangedSampleForSample) {
  struct Case {
    Source source;
    SampleFormat mic_format;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {Source::Both, SampleFormat::F32, 0x65857f57aaddbb89ull},
      {Source::Microphone, SampleFormat::U16, 0xcf3c792c1b5b906bull},
      {Source::System, SampleFormat::F32, 0x8357860cb0e9caadull},
  };
  for (auto& c : cases) {
    auto got = record(c.source, c.mic_format);
    // The paused 0.8 s and 0.42 s do not count: the limit is recorded time.
    EXPECT_EQ(got.samples, 9'000u * 16u) << source_name(c.source);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(got.hash));
    EXPECT_EQ(got.hash, c.hash) << source_name(c.source) << " gave " << hex;
  }
}

}  // namespace
}  // namespace audio_test
