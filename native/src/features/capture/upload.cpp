/*
 * Takes one saved draft from disk to the service and turns every outcome into a job id or a
 * sentence for the user. capture_upload drives it in a fixed order: verify the draft, check its
 * length, pick the WAV or a converted file, get a token, verify again, fix the mode, post. File
 * checks and the conversion run through on_blocking_pool while the command waits for them.
 * encode_upload_audio parses the WAV header itself and hands the converter either the draft or a
 * shortened copy of it. upload_outcome reads the reply.
 */
#include "features/capture/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "features/capture/fd.h"
#include "features/capture/wav_bytes.h"

namespace quorvi::features::capture {

namespace {

constexpr const char* kSignIn = "Sign in to send your recording.";
constexpr const char* kOpenFailed = "Couldn’t open your saved recording.";
constexpr const char* kPrepareTaskFailed = "Couldn’t prepare your recording for upload.";
constexpr const char* kPrepareFailed = "Couldn’t prepare your recording for upload. Your WAV is still saved on this computer.";
constexpr const char* kTooLarge = "This recording is too large to upload. Save the WAV to keep a copy.";
constexpr const char* kFormatUnavailable = "Recording format is unavailable.";
constexpr const char* kModeNotSaved = "Couldn’t save your Note mode. Try again.";
constexpr const char* kTryAgain = "Try sending your recording again.";
constexpr const char* kSavedTryAgain = "Your recording is saved on this computer. Try again.";

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Answers the largest 64-bit value on overflow, so an enormous plan limit behaves as no limit
// instead of wrapping round to a small one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kMax : out;
}

// Runs `fn` on the blocking pool and waits for it; none when the task itself failed.
template <typename F>
auto on_blocking_pool(F fn) -> std::optional<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  // The outer optional says whether the task delivered an answer, and R is the function's own
  // result. Callers therefore test twice, as in `!length || !*length`.
  auto [tx, rx] = runtime::oneshot<R>();
  runtime::spawn_blocking([tx = std::move(tx), fn = std::move(fn)]() mutable {
    try {
      tx.send(fn());
    } catch (...) {
      // The sender drops unsent: the waiting command learns that the task failed.
    }
  });
  return rx.wait();
}

// Strips every slash at the end, so a base written with one or more of them still joins "/uploads"
// with a single slash.
std::string without_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// "type/subtype" made of token characters, as a multipart header can carry it.
bool parsable_content_type(std::string_view type) {
  auto token_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$&-^_.+", c) != nullptr;
  };
  // Only the first slash is exempt from the token check, so "audio/mp4" passes while "audio/",
  // "/mp4" and "audio/mp4/x" are refused.
  const auto slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (i != slash && !token_char(type[i])) return false;
  }
  return true;
}

// ---- the draft's WAV as the converter step reads it ------------------------------------------

struct WavLayout {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // Absolute position of the first sample byte, just past the data chunk's 8-byte head.
  std::uint64_t data_offset = 0;
  std::uint64_t data_bytes = 0;
};

// Reads at an explicit offset without moving the descriptor's own position, so the chunk walk can
// jump about freely. Reaching the end of the file before `count` bytes is a failure, not a short
// success.
bool read_exact(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    count -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Writes at the descriptor's current position and advances it, which is what lets trimmed_copy
// append the header and then block after block.
bool write_exact(int fd, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::write(fd, in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Drafts are 16-bit PCM; any other header is a file this step cannot cut.
std::optional<WavLayout> read_layout(int fd) {
  unsigned char riff[12];
  if (!read_exact(fd, riff, sizeof riff, 0)) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;
  // The chunk walk starts after the 12-byte RIFF head. It ends at the data chunk, or with none
  // when a chunk head can no longer be read in full.
  std::uint64_t pos = 12;
  std::optional<WavLayout> fmt;
  for (;;) {
    unsigned char head[8];
    if (!read_exact(fd, head, sizeof head, pos)) return std::nullopt;
    const std::uint32_t size = le32(head + 4);
    pos += 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      // The chunk may be longer than the 16 bytes needed here; `pos` later advances by the chunk's
      // full size, so any extension is stepped over.
      if (size < 16) return std::nullopt;
      unsigned char f[16];
      if (!read_exact(fd, f, sizeof f, pos)) return std::nullopt;
      const std::uint16_t format = le16(f);
      const std::uint16_t bits = le16(f + 14);
      if ((format != 1 && format != 0xFFFE) || bits != 16) return std::nullopt;
      WavLayout layout;
      layout.channels = le16(f + 2);
      layout.sample_rate = le32(f + 4);
      if (layout.channels == 0 || layout.sample_rate == 0) return std::nullopt;
      fmt = layout;
    } else if (std::memcmp(head, "data", 4) == 0) {
      // Samples that come before their format cannot be divided into frames, so that order of
      // chunks is refused.
      if (!fmt) return std::nullopt;
      fmt->data_offset = pos;
      // This is the length the header claims. It is not compared with the file's real size here; a
      // file that ends too early shows up as a failed read in trimmed_copy.
      fmt->data_bytes = size;
      return fmt;
    }
    // Chunks are padded to an even length: a 5-byte chunk moves the position by 6.
    pos += size + (size & 1u);
  }
}

// The first `frames` frames of the draft's WAV in a new private temporary WAV.
Result<converter::TempFile> trimmed_copy(int in, const WavLayout& layout, std::uint64_t frames) {
  auto out = converter::make_temp_file(".wav");
  if (!out) return Err(out.error());
  // A frame is one 16-bit sample for each channel, so 16,000 mono frames make 32,000 bytes.
  const std::uint64_t bytes = frames * layout.channels * 2u;
  // The header goes in first with an empty data chunk and is finalised once the copy is done.
  auto header = pcm16_wav_header(layout.channels, layout.sample_rate, 0);
  if (!write_exact(out->fd(), header.data(), header.size())) return Err("couldn't write the trimmed WAV");
  std::vector<unsigned char> buffer(64 * 1024);
  std::uint64_t copied = 0;
  while (copied < bytes) {
    // The last block is cut to what remains, so nothing past the kept frames is copied.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - copied));
    if (!read_exact(in, buffer.data(), n, layout.data_offset + copied)) return Err("couldn't read the draft WAV");
    if (!write_exact(out->fd(), buffer.data(), n)) return Err("couldn't write the trimmed WAV");
    copied += n;
  }
  // The cast loses nothing: the caller asks for fewer frames than the source data chunk holds, and
  // that chunk's size was itself a 32-bit field.
  header = pcm16_wav_header(layout.channels, layout.sample_rate, static_cast<std::uint32_t>(bytes));
  // Writing at offset 0 replaces the placeholder in place. Both headers have the same fixed
  // length, so no sample is overwritten.
  if (::pwrite(out->fd(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
    return Err("couldn't finalise the trimmed WAV");
  // Closed before the converter opens the file by its path, and a failure to close counts as a
  // failed copy.
  if (auto st = out->close(); !st) return Err(st.error());
  return std::move(*out);
}

}  // namespace

// Sixty minutes become 3,600,000 ms.
std::uint64_t plan_limit_ms(std::uint64_t max_recording_minutes) { return saturating_mul(max_recording_minutes, 60'000); }

std::uint64_t upload_byte_limit(std::uint64_t audio_max_bytes) { return std::min(audio_max_bytes, kUploadByteCeiling); }

namespace platform {

Result<converter::TempFile> encode_upload_audio(const std::filesystem::path& wav, std::uint64_t byte_limit,
                                                std::uint64_t plan_limit_ms, const converter::Converter& converter) {
  Fd in(::open(wav.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return Err(kPrepareFailed);
  auto layout = read_layout(in.fd);
  if (!layout) return Err(kPrepareFailed);

  // The comparison keeps the unsigned subtraction from wrapping when the limit is 500 ms or less;
  // nothing is kept then.
  const std::uint64_t keep_ms = plan_limit_ms > 500 ? plan_limit_ms - 500 : 0;
  // For a 60-minute plan, 3,599,500 ms at 16,000 Hz give 57,592,000 frames. If the product
  // saturates, the quotient is still far above what a 32-bit data chunk can hold, so no cut
  // happens.
  const std::uint64_t keep_frames = saturating_mul(keep_ms, layout->sample_rate) / 1000;
  // Bytes become samples and then frames; an incomplete frame at the end is not counted.
  const std::uint64_t frames = (layout->data_bytes / 2) / layout->channels;

  std::optional<converter::TempFile> trimmed;
  // capture_upload has already refused drafts whose recorded duration exceeds the plan, so this
  // mostly concerns the last half second below the limit.
  if (keep_frames < frames) {
    auto made = trimmed_copy(in.fd, *layout, keep_frames);
    if (!made) return Err(kPrepareFailed);
    trimmed = std::move(*made);
  }
  const std::filesystem::path input = trimmed ? trimmed->path() : wav;

  auto output = converter::make_temp_file(".m4a");
  if (!output) return Err(kPrepareFailed);
  // The converter gets only a path, so our own descriptor is closed first; the TempFile object
  // goes on owning the file.
  if (!output->close()) return Err(kPrepareFailed);
  if (!converter.convert(input, output->path())) return Err(kPrepareFailed);

  struct stat st{};
  if (::stat(output->path().c_str(), &st) != 0) return Err(kPrepareFailed);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The converter's success is not enough: an empty result is refused here together with one above
  // the limit. A result exactly at the limit passes.
  if (size == 0 || size > byte_limit) return Err(kTooLarge);
  return std::move(*output);  // the trimmed copy goes with `trimmed`
}

}  // namespace platform

Result<std::string> upload_outcome(const http::Result<http::Response>& reply) {
  if (!reply) return Err(kSavedTryAgain);
  // With exceptions off, a body that is not JSON becomes a discarded value. It fails the is_object
  // tests below and ends in one of the fixed sentences.
  const Json body = Json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  // A success status alone does not count as sent; the reply must also carry a job id as a string.
  if (reply->status >= 200 && reply->status <= 299) {
    if (body.is_object() && body.contains("job") && body["job"].is_object() && body["job"].contains("id") &&
        body["job"]["id"].is_string())
      return body["job"]["id"].get<std::string>();
    return Err(kTryAgain);
  }
  if (body.is_object() && body.contains("error") && body["error"].is_object() && body["error"].contains("message") &&
      body["error"]["message"].is_string()) {
    std::string message = body["error"]["message"].get<std::string>();
    // An empty text would show the user nothing at all.
    if (message.find_first_not_of(" \t\r\n") != std::string::npos) return Err(std::move(message));
  }
  return Err(kSavedTryAgain);
}

Result<std::string> capture_upload(shell::App& app, Capture& capture, const SendServices& services,
                                   const UploadArgs& args) {
  // Held until return, so other work that takes this lock cannot run during the upload. It is also
  // what makes the quit guard's try_lock fail while a recording is being sent.
  auto guard = capture.operation_lock.lock();

  // The owner comes first because the draft's folder and, later, the token are both tied to that
  // account.
  const auto owner = capture.current_owner();
  if (!owner) return Err(kSignIn);
  auto dir = draft_dir(app, *owner);
  if (!dir) return Err(dir.error());
  auto verified = verify_draft(capture, *dir, args.id);
  if (!verified) return Err(verified.error());
  Draft draft = std::move(*verified);

  const std::uint64_t limit_ms = plan_limit_ms(args.max_recording_minutes);
  // Equality passes: with a 60-minute plan a draft of 3,600,000 ms is sent and one of 3,600,001 ms
  // is refused.
  if (draft.duration_ms > limit_ms) {
    return Err("Your plan allows up to " + std::to_string(args.max_recording_minutes) +
               " minutes per recording. Save the WAV to keep a copy.");
  }
  const std::uint64_t byte_limit = upload_byte_limit(args.audio_max_bytes);

  const std::filesystem::path wav = *dir / kRecordingFile;
  auto wav_size = on_blocking_pool([wav]() -> std::optional<std::uint64_t> {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wav, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(size);
  });
  if (!wav_size || !*wav_size) return Err(kOpenFailed);

  // The converted file lives until the command ends, whatever the outcome.
  std::optional<converter::TempFile> converted;
  std::filesystem::path to_send = wav;
  std::string filename = "quorvi-recording.wav";
  std::string content_type = "audio/wav";
  // A WAV of exactly the limit goes out unconverted.
  if (**wav_size > byte_limit) {
    // The task holds its own shared reference, so the converter stays alive for as long as the
    // conversion runs.
    std::shared_ptr<const converter::Converter> conv = services.converter;
    auto encoded = on_blocking_pool([wav, byte_limit, limit_ms, conv]() {
      return platform::encode_upload_audio(wav, byte_limit, limit_ms, conv ? *conv : converter::system_converter());
    });
    if (!encoded) return Err(kPrepareTaskFailed);
    if (!*encoded) return Err(encoded->error());
    converted = std::move(**encoded);
    to_send = converted->path();
    filename = "quorvi-recording.m4a";
    content_type = "audio/mp4";
  }

  // Measures the file that will really be sent, converted or not, by opening it. A file that
  // cannot be opened is thus found before a token is requested, and the size goes into the
  // multipart part.
  auto length = on_blocking_pool([to_send]() -> std::optional<std::uint64_t> {
    Fd fd(::open(to_send.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return std::nullopt;
    struct stat st{};
    if (::fstat(fd.fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  });
  if (!length || !*length) return Err(kOpenFailed);

  std::optional<std::string> token;
  {
    // An unset service is treated as no token, which leads to the sign-in sentence.
    auto asked = services.capture_token ? services.capture_token(app, *owner)
                                        : Result<std::optional<std::string>>(std::optional<std::string>());
    // An error carries the bridge's own sentence, while success without a token means that this
    // owner is not signed in.
    if (!asked) return Err(asked.error());
    if (!*asked) return Err(kSignIn);
    token = std::move(**asked);
  }

  // The owner or the draft may have changed during the conversion and the token request.
  if (auto again = verify_draft(capture, *dir, args.id); !again) return Err(again.error());

  if (!parsable_content_type(content_type)) return Err(kFormatUnavailable);
  http::FilePart audio{"audio", filename, content_type, to_send, **length};

  // Done after everything else that can fail before the request, so an attempt that stops earlier
  // leaves the mode open. The request uses the mode returned here, which need not be args.mode.
  auto mode = lock_draft_mode(*dir, draft, args.mode);
  if (!mode) return Err(kModeNotSaved);

  http::Request request;
  request.method = "POST";
  request.url = without_trailing_slash(app.context().api_base_url) + "/uploads";
  request.total_timeout = kUploadTimeout;
  // The key depends on the draft alone, so a repeated attempt carries the same one even if the
  // audio was converted again.
  request.headers = {{"Authorization", "Bearer " + *token}, {"Idempotency-Key", draft.id}};
  request.body = http::Multipart{
      http::TextPart{"mode", std::string(note_mode_name(*mode))},
      http::TextPart{"audioDurationMs", std::to_string(draft.duration_ms)},
      std::move(audio),
  };
  const auto reply = services.perform ? services.perform(request) : http::perform(request);
  return upload_outcome(reply);
}

app::Body upload_body() {
  return [](const app::Invocation& inv) -> Result<Json> {
    auto capture = capture_of(inv.app);
    if (!capture) return Err("Couldn’t open local recording storage.");
    auto services = inv.app.state<SendServices>();
    // Without registered services this empty set is used; its unset token call makes
    // capture_upload answer with the sign-in sentence.
    const SendServices none;
    UploadArgs args;
    // at() and get() throw on a missing or mistyped argument instead of falling back to a default.
    args.id = inv.args.at("id").get<std::string>();
    // The dispatcher has checked the mode against the three names.
    args.mode = parse_note_mode(inv.args.at("mode").get<std::string>()).value_or(NoteMode::General);
    args.max_recording_minutes = inv.args.at("maxRecordingMinutes").get<std::uint64_t>();
    args.audio_max_bytes = inv.args.at("audioMaxBytes").get<std::uint64_t>();
    auto job = capture_upload(inv.app, *capture, services ? *services : none, args);
    if (!job) return Err(job.error());
    return Json(std::move(*job));
  };
}

}  // namespace quorvi::features::capture
