// The two sources and the microphone list on the fake host.
#include <gtest/gtest.h>

#include "features/capture/core_audio.h"
#include "features/capture/platform.h"
#include "platform/audio/fake.h"
#include "support.h"

namespace audio_test {
namespace {

using audio::FakeDeviceSpec;
using audio::FakeHost;
using audio::SampleFormat;
using platform::Microphone;
using platform::MicrophoneDevice;

// Default shape is mono F32 at 48 kHz. Tests change the returned spec (failure flags, `input`,
// format) before giving it to `add_device`, so each one spoils only the field it is about.
FakeDeviceSpec mic(std::string uid, std::string name, SampleFormat f = SampleFormat::F32, std::uint16_t ch = 1,
                   std::uint32_t rate = 48000) {
  FakeDeviceSpec d;
  d.uid = std::move(uid);
  d.name = std::move(name);
  d.config = {ch, rate, f};
  return d;
}

// Devices are added in an order that matches neither sort key, so insertion order can't pass by
// luck. The two "alpha" entries go in as b, then a, to exercise the tie on id.
TEST(MicrophoneList, InputsOnlySortedByNameThenIdBytewise) {
  auto host = FakeHost::create();
  host->add_device(mic("b", "alpha"));
  host->add_device(mic("z", "Zeta"));
  host->add_device(mic("a", "alpha"));
  host->add_device(mic("m", "Mic 2"));
  host->add_device(mic("n", "Mic"));
  auto monitor = mic("out", "Monitor of Speakers");
  // A device that is not an input must not be listed, even though its name and id read normally.
  monitor.input = false;
  host->add_device(monitor);
  auto broken = mic("x", "Broken");
  // One unreadable device is left out of the list; it must not turn the whole listing into an
  // error. The same holds for the unreadable id below.
  broken.fail_name = true;
  host->add_device(broken);
  auto no_id = mic("y", "No id");
  no_id.fail_id = true;
  host->add_device(no_id);

  auto list = platform::microphone_devices(*host);
  ASSERT_TRUE(list) << list.error();
  // Byte order puts capitals first: 'M' (0x4D), 'Z' (0x5A), then 'a' (0x61). "Mic" precedes "Mic
  // 2" because a prefix sorts before the longer string.
  const std::vector<MicrophoneDevice> want = {
      {"fake:n", "Mic"}, {"fake:m", "Mic 2"}, {"fake:z", "Zeta"}, {"fake:a", "alpha"}, {"fake:b", "alpha"}};
  EXPECT_EQ(*list, want);
  EXPECT_EQ(platform::to_json(want[0]).dump(), R"({"id":"fake:n","name":"Mic"})");
}

// The caller must be able to tell "no microphones" from "couldn't ask", so an empty host gives a
// value holding an empty list.
TEST(MicrophoneList, EmptyIsAListAndEnumerationFailureAnError) {
  auto host = FakeHost::create();
  auto list = platform::microphone_devices(*host);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  host->fail_enumeration(true);
  EXPECT_FALSE(platform::microphone_devices(*host));
}

TEST(MicrophoneId, HostColonDevice) {
  auto ok = platform::parse_microphone_id("pulse:alsa_input.usb-mic:1");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->host, "pulse");
  EXPECT_EQ(ok->device, "alsa_input.usb-mic:1");  // split at the first colon only
  // Both halves must be non-empty. The last two have both and are still refused, so the host name
  // itself is checked, and with regard to case.
  for (const char* bad : {"", "pulse", "pulse:", ":device", "coreaudio:device", "PULSE:device"}) {
    auto r = platform::parse_microphone_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Choose a microphone from the list.");
  }
}

TEST(MicrophoneStart, DeviceChoiceSentences) {
  auto host = FakeHost::create();
  auto monitor = mic("mon", "Monitor");
  monitor.input = false;
  host->add_device(monitor);

  auto none = Microphone::start(*host, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No microphone is available. Connect a microphone or choose System audio.");

  // "gone" was never added, while "mon" exists but is not an input. Both get the same sentence,
  // which differs from the one for having no default at all.
  for (const char* id : {"gone", "mon"}) {
    auto r = Microphone::start(*host, audio::DeviceId{"fake", id});
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().message,
              "The selected microphone is unavailable. Choose another microphone or System default.");
  }
}

// Each row breaks one step of opening a device. The user sees the same sentence each time, and the
// specific reason survives as the single entry in `causes`.
TEST(MicrophoneStart, DeviceFailuresShowOneSentenceAndKeepTheCause) {
  struct Case {
    const char* what;
    std::function<void(FakeDeviceSpec&)> spoil;
    const char* cause;
  };
  const Case cases[] = {
      {"description", [](FakeDeviceSpec& d) { d.fail_name = true; }, "device description unreadable"},
      {"id", [](FakeDeviceSpec& d) { d.fail_id = true; }, "device id unreadable"},
      {"configuration", [](FakeDeviceSpec& d) { d.fail_config = true; }, "no input configuration"},
      {"format", [](FakeDeviceSpec& d) { d.config.format = SampleFormat::U8; }, "Unsupported microphone format u8"},
      {"stream", [](FakeDeviceSpec& d) { d.fail_build = true; }, "stream creation refused"},
      {"start", [](FakeDeviceSpec& d) { d.fail_play = true; }, "stream start refused"},
  };
  for (auto& c : cases) {
    auto host = FakeHost::create();
    auto d = mic("m1", "Desk mic");
    c.spoil(d);
    host->add_device(d);
    // With no id in the request below, the start goes through the default input, so the spoiled
    // device has to be made the default.
    host->set_default_input("m1");
    auto r = Microphone::start(*host, std::nullopt);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, "Couldn’t start this microphone. Check its connection or choose another.") << c.what;
    ASSERT_EQ(r.error().causes.size(), 1u) << c.what;
    EXPECT_EQ(r.error().causes[0], c.cause);
    // Matters most for the "start" row, where the refusal comes when the stream is played, not
    // when it is built.
    EXPECT_EQ(host->open_streams("m1"), 0u) << c.what << ": nothing is left open";
  }
}

TEST(MicrophoneStart, OpensStreamsDownMixesAndRaisesTheFailedFlag) {
  auto host = FakeHost::create();
  host->add_device(mic("m1", "Desk mic", SampleFormat::I16, 2, 44100));
  auto m = Microphone::start(*host, audio::DeviceId{"fake", "m1"});
  ASSERT_TRUE(m) << m.error().with_causes();
  EXPECT_EQ(m->name, "Desk mic");
  EXPECT_EQ(m->device_id, (audio::DeviceId{"fake", "m1"}));
  EXPECT_EQ(m->sample_rate, 44100u);
  EXPECT_EQ(host->playing_streams("m1"), 1u);

  // Two interleaved stereo frames. The first averages to (16384 - 16384) / 2 = 0; the second to
  // 16384, which is 16384 / 32768 = 0.5 as a float.
  const std::int16_t frames[] = {16384, -16384, 16384, 16384};
  host->feed("m1", frames, 4);
  float got[4];
  // There is room for four samples but two come out: one mono sample per stereo frame.
  ASSERT_EQ(m->samples.pop_slice(got, 4), 2u);
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_EQ(got[1], 0.5f);

  EXPECT_FALSE(m->failed->load());
  host->remove_device("m1");
  EXPECT_TRUE(m->failed->load());
  // Assigning an error destroys the held `Microphone`, so `m->failed` has to be read before this
  // line.
  m = std::unexpected(SourceError{});
  EXPECT_EQ(host->open_streams("m1"), 0u) << "dropping the microphone closes its stream";
}

// Three starts on one host: no output device, an output whose tap is refused, and a working one.
// The earlier failures must not stop the last start.
TEST(SystemAudioStart, TapsTheDefaultOutput) {
  auto host = FakeHost::create();
  auto none = core_audio::SystemAudio::start(*host);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().with_causes().find("no default output device"), std::string::npos);

  host->set_default_output("speakers", 44100);
  host->fail_tap_start(true);
  auto refused = core_audio::SystemAudio::start(*host);
  ASSERT_FALSE(refused);
  // The joined text puts the general sentence first and the host's own reason after the colon.
  EXPECT_EQ(refused.error().with_causes(), "Couldn't start the system audio tap: tap creation refused (status -1)");
  host->fail_tap_start(false);

  auto s = core_audio::SystemAudio::start(*host);
  ASSERT_TRUE(s) << s.error().with_causes();
  EXPECT_EQ(s->output_uid, "speakers");
  EXPECT_EQ(s->sample_rate, 44100u);
  const float v[] = {0.25f, -0.25f};
  // The output feed is already mono here, so two samples in give two samples queued, unlike the
  // stereo microphone case.
  host->feed_output(v, 2);
  EXPECT_EQ(s->samples.size(), 2u);
  EXPECT_FALSE(s->failed->load());
  // The tap reports its loss through the `failed` flag, the same way the microphone does when its
  // device is removed.
  host->fail_taps();
  EXPECT_TRUE(s->failed->load());
}

}  // namespace
}  // namespace audio_test
