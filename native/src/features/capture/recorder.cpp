/*
 * Runs one recording from opening its sources to handing back the recorder slot, on the thread
 * that calls `run`. The sources open first; then, under the start gate, the draft and its WAV file
 * are created and the hand-shake is answered. After that a single loop takes commands, checks
 * devices, mixes and writes audio, and calls `update`, which stores a snapshot and publishes it.
 * The snapshot and the slot are shared with other threads, so each is changed under its own mutex.
 * The final clean-up closes the file and the sources before it frees the slot.
 */
#include "features/capture/recorder.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "features/capture/drafts.h"
#include "features/capture/window.h"

namespace quorvi::features::capture {

std::string new_draft_id() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    // One call may return fewer bytes than asked for, so the loop goes on from `got` until all 16
    // are filled.
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No kernel randomness: std::random_device still gives an unguessable id in practice.
      std::random_device rd;
      // Refills the whole array, including bytes the kernel already gave, so leaving the loop with
      // `got` below 16 is fine.
      for (auto& x : b) x = static_cast<unsigned char>(rd());
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // The high four bits of byte 6 carry the version and the top two bits of byte 8 the variant:
  // 0xab becomes 0x4b, and 0xff becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

void Recording::update(const platform::Microphone* microphone_source, const core_audio::SystemAudio* system_source,
                       bool paused, std::uint64_t elapsed_ms, float microphone_level, float system_level) {
  Snapshot s;
  s.recording = true;
  s.paused = paused;
  s.elapsed_ms = elapsed_ms;
  // Levels are raised sixfold and capped for display: 0.1 shows as 0.6, and 0.2 as 1. A source
  // that was not chosen keeps the snapshot's default level. The recorded samples are not affected.
  if (source != Source::System) s.microphone = std::min(microphone_level * 6.0f, 1.0f);
  if (source != Source::Microphone) s.system = std::min(system_level * 6.0f, 1.0f);
  if (microphone_source) s.microphone_name = microphone_source->name;
  s.microphone_ready = microphone_source != nullptr;
  s.system_ready = system_source != nullptr;
  s.draft_ready = false;
  {
    // The lock covers the store alone and is released before `publish` is handed the same cell.
    std::lock_guard lk(snapshot->mutex);
    snapshot->value = std::move(s);
  }
  publish(*app, snapshot, recorder);
}

namespace {

using Clock = RecorderClock;
using platform::InputBuffer;
using platform::Microphone;
using core_audio::SystemAudio;

void set_pause_text(shell::App& app, const char* text) {
  if (auto menu = app.state<window::RecordMenu>()) (void)menu->pause.set_text(text);
}

}  // namespace

// Except when the start was abandoned, control always reaches the clean-up at the end, even after
// a failed start. `start_error` is told through the hand-shake alone, while `error` holds later
// failures and ends up in the idle snapshot.
void Recording::run(runtime::OneShotSender<StartReply> handshake) {
  if (!clock) clock = std::make_shared<SteadyRecorderClock>();
  std::optional<Microphone> mic;
  std::optional<SystemAudio> sys;
  std::optional<std::string> start_error;

  // The sources. Opening them may take a while (every request to the sound server is
  // bounded), so it happens before the gate is taken.
  if (source != Source::System) {
    auto m = Microphone::start(*host, microphone);
    if (m) {
      mic = std::move(*m);
    } else {
      start_error = m.error().message;
    }
  }
  if (!start_error && source != Source::Microphone) {
    auto s = SystemAudio::start(*host);
    if (s) {
      sys = std::move(*s);
    } else {
      std::fprintf(stderr, "System audio capture setup: %s\n", s.error().with_causes().c_str());
      std::fflush(stderr);
      start_error = kSystemAudioSetup;
    }
  }

  std::optional<std::string> error;
  std::optional<WavWriter> writer;
  bool run_loop = false;
  {
    // Held until the hand-shake is answered, so `capture_start` can't give up halfway through the
    // draft's creation: it either finds the answer or has set `abandoned` before this point.
    std::unique_lock gate_lock(gate->mutex);
    if (gate->abandoned) {
      // `capture_start` gave up and took our slot back; the folder, the snapshot and the
      // slot may already be another recording's. Close the sources and leave.
      gate_lock.unlock();
      mic.reset();
      sys.reset();
      return;
    }

    // A fresh draft.
    if (!start_error) {
      if (auto st = delete_draft(draft_folder); !st) start_error = st.error();
    }
    if (!start_error) {
      Draft d;
      d.id = new_draft_id();
      d.owner = owner;
      if (auto st = write_draft(draft_folder, d); !st) start_error = st.error();
    }
    if (!start_error) {
      auto w = WavWriter::create(draft_folder / kRecordingFile);
      if (w) {
        writer.emplace(std::move(*w));
      } else {
        start_error = w.error();
      }
    }

    if (start_error) {
      // Only the outermost message reaches the user.
      handshake.send(Err(*start_error));
    } else {
      // The first live snapshot, then the answer.
      update(mic ? &*mic : nullptr, sys ? &*sys : nullptr, false, 0, 0.0f, 0.0f);
      if (handshake.send(Ok())) {
        run_loop = true;
      } else {
        // Nobody waits any more: the recording never started, so it leaves no draft.
        auto st = writer->finalize();
        // The file is closed before its folder is deleted. If closing fails, the delete is skipped
        // and the error is kept for the idle snapshot.
        if (st) st = delete_draft(draft_folder);
        if (!st) error = st.error();
        // An empty writer keeps the clean-up below from finalising the file a second time.
        writer.reset();
      }
    }
  }
  if (start_error) {
    mic.reset();
    sys.reset();
  }

  bool write_failed = false;
  if (run_loop) {
    InputBuffer mic_buf, sys_buf;
    bool paused = false;
    std::uint64_t elapsed = 0;
    std::uint64_t next_flush = kFlushEveryMs;
    // With both sources each counts half, so two full-scale signals add up to 1 and don't clip:
    // 0.8 and 0.6 give 0.7, written as 22,936.
    const float gain = mixing_gain(source);
    auto now = clock->now();
    auto next_tick = now + kTick;
    auto next_watch = now + kWatchEvery;
    auto next_publish = now;

    for (;;) {
      Command cmd{};
      auto got = clock->wait(commands, next_tick, cmd);
      // A closed command channel ends the recording just as Stop does.
      if (got == runtime::RecvStatus::Closed || (got == runtime::RecvStatus::Ok && cmd == Command::Stop)) break;
      if (got == runtime::RecvStatus::Ok && cmd == Command::TogglePause) {
        // `paused` still holds the old state here, so a paused recording that resumes gets the
        // "Pause Recording" label.
        set_pause_text(*app, paused ? "Pause Recording" : "Resume Recording");
        // Leftover input is dropped so that sound from one side of the pause isn't mixed into the
        // other.
        mic_buf.clear();
        sys_buf.clear();
        if (auto st = writer->flush(); !st) {
          error = st.error();
          write_failed = true;
          break;
        }
        // Makes the snapshot due in this same pass, so the new state shows without waiting out the
        // 100 ms interval.
        next_publish = clock->now();
        paused = !paused;
      }

      now = clock->now();

      if (now >= next_watch) {
        next_watch = now + kWatchEvery;
        if (source != Source::System) {
          // A source is reopened when it is missing, has failed, or is no longer the device the
          // lookup finds; a failed lookup counts as a change too.
          bool reopen = !mic || mic->failed->load();
          if (!reopen) {
            auto device = platform::find_input_device(*host, microphone);
            auto id = device ? device->id() : Result<audio::DeviceId>(Err("no device"));
            reopen = !id || *id != mic->device_id;
          }
          if (reopen) {
            // The old source is closed and its samples dropped before the new one opens. If
            // opening fails, `mic` stays empty, silence is written in its place and the next check
            // tries again.
            mic.reset();
            mic_buf.clear();
            if (auto m = Microphone::start(*host, microphone)) mic = std::move(*m);
          }
        }
        if (source != Source::Microphone) {
          bool rebuild = !sys || sys->failed->load();
          if (!rebuild) {
            auto uid = host->default_output_uid();
            rebuild = !uid || *uid != sys->output_uid;
          }
          if (rebuild) {
            sys.reset();
            sys_buf.clear();
            if (auto s = SystemAudio::start(*host)) sys = std::move(*s);
          }
        }
      }

      if (now >= next_tick) {
        // Runs while paused as well; the paused branch below then clears the buffers, so that
        // sound doesn't reach the file.
        if (mic && sys) {
          platform::update_both(mic_buf, mic->samples, mic->sample_rate, sys_buf, sys->samples, sys->sample_rate);
        } else if (mic) {
          mic_buf.update(mic->samples, mic->sample_rate);
        } else if (sys) {
          sys_buf.update(sys->samples, sys->sample_rate);
        }
        bool stop = false;
        if (paused) {
          mic_buf.clear();
          sys_buf.clear();
        } else {
          float m[kTickSamples], s[kTickSamples];
          std::int16_t out[kTickSamples];
          if (mic) {
            mic_buf.resample(m, kTickSamples);
          } else {
            // A missing source counts as silence, so each unpaused tick still yields 320 samples
            // and the file keeps its pace.
            std::fill_n(m, kTickSamples, 0.0f);
          }
          if (sys) {
            sys_buf.resample(s, kTickSamples);
          } else {
            std::fill_n(s, kTickSamples, 0.0f);
          }
          for (std::size_t i = 0; i < kTickSamples; ++i) out[i] = mix_sample(m[i], s[i], gain);
          if (auto st = writer->write(out, kTickSamples); !st) {
            error = st.error();
            write_failed = true;
            break;
          }
          // Counts written audio, not wall time, so pauses don't use up the limit. A flush falls
          // due after every 50 ticks of 20 ms.
          elapsed += static_cast<std::uint64_t>(kTick.count());
          if (elapsed >= next_flush) {
            if (auto st = writer->flush(); !st) {
              error = st.error();
              write_failed = true;
              break;
            }
            next_flush += kFlushEveryMs;
          }
          stop = elapsed >= limit_ms;
        }
        if (stop) break;
        // Ticks follow a fixed schedule, so small delays are made up. A tick due at 1,000 ms but
        // handled at 1,100 is 80 ms behind the next one and catches up; handled at 1,200 it is 180
        // behind, over the 120 allowed, so the schedule restarts at 1,220.
        next_tick += kTick;
        if (now - next_tick > kLateRestart) next_tick = now + kTick;
      }

      if (now >= next_publish) {
        update(mic ? &*mic : nullptr, sys ? &*sys : nullptr, paused, elapsed, mic ? mic_buf.level : 0.0f,
               sys ? sys_buf.level : 0.0f);
        next_publish = now + kPublishEvery;
      }
    }
  }

  // The end: once, whatever ended the recording.
  // The file: finalised, or after a write error closed as well as it still can be.
  if (writer) {
    if (write_failed) {
      writer->close_quietly();
    } else if (auto st = writer->finalize(); !st) {
      error = st.error();
    }
    writer.reset();
  }
  mic.reset();
  sys.reset();
  // Whether a draft remains.
  bool draft_ready = false;
  // A draft that can't be read counts as none.
  if (auto d = read_draft(draft_folder); d && *d) draft_ready = true;
  {
    Snapshot idle;
    idle.draft_ready = draft_ready;
    if (error) idle.error = kEndedEarly;
    std::lock_guard lk(snapshot->mutex);
    snapshot->value = std::move(idle);
  }
  // The slot: from here on no recording runs.
  std::optional<CommandSender> sender;
  {
    std::lock_guard lk(recorder->mutex);
    // A moved-from optional still counts as holding a value, hence the reset. The sender itself is
    // destroyed after the mutex is released.
    sender = std::move(recorder->sender);
    recorder->sender.reset();
  }
  sender.reset();
  publish(*app, snapshot, recorder);
  window::finish(*app);
}

}  // namespace quorvi::features::capture
