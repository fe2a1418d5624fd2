#pragma once
// The system-audio source: a tap on the sound the computer plays (on Linux the default
// sink's monitor), mono 32-bit float, pushed by the tap's callback into a ring.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "features/capture/platform.h"
#include "platform/audio/audio.h"
#include "platform/audio/ring.h"

namespace quorvi::features::capture::core_audio {

struct SystemAudio {
  // The output device the tap listens to; the recorder's device check compares it with the
  // current default output.
  std::string output_uid;
  audio::RingConsumer samples;
  // Raised when the tap's stream dies (its output device went away, the sound server
  // restarted): the device check then rebuilds the tap instead of recording silence.
  std::shared_ptr<std::atomic<bool>> failed;
  std::uint32_t sample_rate = 0;
  std::unique_ptr<audio::OutputTap> tap;

  // Errors carry a technical description; the recorder prints it and shows its own sentence.
  static SourceResult<SystemAudio> start(audio::Host& host);
};

// The tap's callback: pushes as many samples as fit into the ring.
inline void audio_proc(audio::RingProducer& ring, const float* samples, std::size_t count) {
  if (!samples || count == 0) return;
  ring.push_slice(samples, count);
}

}  // namespace quorvi::features::capture::core_audio
