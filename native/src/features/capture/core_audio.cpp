/*
 * Starts the system audio source: the tap's callback pushes samples into a ring whose consumer end
 * is returned, and its failure callback raises a flag shared with the returned object.
 */
#include "features/capture/core_audio.h"

namespace quorvi::features::capture::core_audio {

SourceResult<SystemAudio> SystemAudio::start(audio::Host& host) {
  // The output device first: a system without one has nothing to tap.
  auto output = host.default_output_uid();
  if (!output) return std::unexpected(SourceError{"Couldn't read the default output device", {output.error()}});

  auto [producer, consumer] = audio::make_ring(platform::kRingCapacity);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto tap = host.start_output_tap(
      [producer](const float* samples, std::size_t count) mutable { audio_proc(producer, samples, count); },
      [failed](std::string_view) { failed->store(true); });
  if (!tap) return std::unexpected(SourceError{"Couldn't start the system audio tap", {tap.error()}});
  if ((*tap)->sample_rate() == 0) return std::unexpected(SourceError{"Audio format unavailable", {}});

  SystemAudio s;
  // Taken from the tap, not from the earlier lookup, so it names the tap's own device even if the
  // default changed in between.
  s.output_uid = (*tap)->output_uid();
  s.samples = std::move(consumer);
  s.failed = std::move(failed);
  s.sample_rate = (*tap)->sample_rate();
  s.tap = std::move(*tap);
  return s;
}

}  // namespace quorvi::features::capture::core_audio
