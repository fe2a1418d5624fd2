// Figures for the recorder (run by bench/recorder_bench):
//   recorder_bench processing [seconds]  the CPU time (and, apart, the wall-clock time) the
//       recorder takes to turn 48 kHz stereo microphone plus 44.1 kHz system audio into the
//       WAV (delivery, drain, resample, mix, levels, write and flush), on the fake host with
//       virtual time;
//   recorder_bench cpu [seconds]         the recorder's CPU use while it records both sources
//       from the PulseAudio daemon named by PULSE_SERVER (something should be playing).
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

#include "features/capture/drafts.h"
#include "platform/audio/fake.h"
#include "platform/audio/pulse.h"
#include "support.h"

using namespace audio_test;
using std::chrono::duration;
using std::chrono::steady_clock;

namespace {

double thread_cpu_seconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double process_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

int processing(std::uint64_t seconds) {
  DataHome home;
  TestApp t;
  auto host = audio::FakeHost::create();
  audio::FakeDeviceSpec mic;
  mic.uid = "m1";
  mic.name = "Bench mic";
  mic.config = {2, 48000, audio::SampleFormat::F32};
  host->add_device(mic);
  host->set_default_input("m1");
  host->set_default_output("speakers", 44100);

  // One tick of each source: 20 ms of 48 kHz stereo and 20 ms of 44.1 kHz (the tap's mono).
  std::vector<float> mic_tick(960 * 2), sys_tick(882);
  for (std::size_t i = 0; i < 960; ++i) {
    mic_tick[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
    mic_tick[2 * i + 1] = mic_tick[2 * i];
  }
  for (std::size_t i = 0; i < 882; ++i) sys_tick[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0));

  auto clock = std::make_shared<VirtualClock>();
  duration<double> outside{0};
  std::uint64_t ticks = 0;
  clock->on_advance = [&](std::int64_t) {
    // The audio threads' delivery runs here too (it is part of the work); the shell's
    // delivery of published snapshots is not, and is timed out.
    host->feed_f32("m1", mic_tick);
    host->feed_output(sys_tick.data(), sys_tick.size());
    if (++ticks % 500 == 0) {
      auto a = steady_clock::now();
      t.app->pump();
      outside += steady_clock::now() - a;
    }
  };
  auto rec = make_recording(t, host, clock, Source::Both, seconds * 1000, home.owner_dir("user_1"));
  auto [tx, rx] = runtime::oneshot<StartReply>();
  const double cpu_before = process_cpu_seconds();
  const auto begin = steady_clock::now();
  rec.run(std::move(tx));
  const duration<double> wall = steady_clock::now() - begin - outside;
  const double cpu_used = process_cpu_seconds() - cpu_before;
  auto wav = read_wav_info(home.owner_dir("user_1") / kRecordingFile);
  const double goal_cpu = static_cast<double>(seconds) / 2000;
  std::printf("processing: %llu s of 48 kHz stereo microphone + 44.1 kHz system audio -> %llu samples\n",
              static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(wav ? wav->samples : 0));
  std::printf("processing: CPU time %.2f s, %.0f x real time (goal ≤ %.2f s, ≥ 2000 x)\n", cpu_used,
              static_cast<double>(seconds) / cpu_used, goal_cpu);
  std::printf("processing: wall clock %.2f s, %.0f x real time (no goal: it waits for one fdatasync per "
              "recorded second)\n",
              wall.count(), static_cast<double>(seconds) / wall.count());
  return wav && wav->samples == seconds * 16000 ? 0 : 1;
}

int cpu(std::uint64_t seconds) {
  if (!std::getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "cpu: needs a PulseAudio daemon (run through scripts/with-pulse)\n");
    return 2;
  }
  DataHome home;
  TestApp t;
  auto host = audio::make_pulse_host();
  auto rec = make_recording(t, host, std::make_shared<SteadyRecorderClock>(), Source::Both, 3'600'000,
                            home.owner_dir("user_1"));
  auto [tx, rx] = runtime::oneshot<StartReply>();
  const double cpu_before = process_cpu_seconds();
  const auto begin = steady_clock::now();
  std::thread recorder([&rec, tx = std::move(tx)]() mutable { rec.run(std::move(tx)); });
  StartReply reply = Err("no answer");
  if (rx.wait_for(std::chrono::seconds(30), reply) != runtime::RecvStatus::Ok || !reply) {
    std::fprintf(stderr, "cpu: the recorder did not start: %s\n", reply ? "" : reply.error().c_str());
    (void)send(*t.capture, Command::Stop);
    recorder.join();
    return 1;
  }
  const auto until = begin + std::chrono::seconds(seconds);
  while (steady_clock::now() < until) {
    t.app->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double recorder_cpu = thread_cpu_seconds(recorder.native_handle());
  const double process_cpu = process_cpu_seconds() - cpu_before;
  const duration<double> wall = steady_clock::now() - begin;
  auto snap = t.capture->snapshot();
  (void)send(*t.capture, Command::Stop);
  recorder.join();
  std::printf("cpu: %.0f s recording of both sources (microphone %s, system audio %s)\n", wall.count(),
              snap.microphone_ready ? "open" : "missing", snap.system_ready ? "open" : "missing");
  std::printf("cpu: recorder thread %.2f %% of one core\n", 100 * recorder_cpu / wall.count());
  std::printf("cpu: whole process (recorder, audio callbacks, sound-server client) %.2f %% of one core "
              "(the program's goal of ≤ 1 %% is measured by bench/recording_cpu)\n",
              100 * process_cpu / wall.count());
  return snap.microphone_ready && snap.system_ready ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "processing";
  const std::uint64_t seconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : (mode == "cpu" ? 60 : 3600);
  if (mode == "processing") return processing(seconds);
  if (mode == "cpu") return cpu(seconds);
  std::fprintf(stderr, "usage: recorder_bench processing|cpu [seconds]\n");
  return 2;
}
