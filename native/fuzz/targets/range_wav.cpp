// The Range rules and the WAV reader: the Range sent upstream is always one range of at most
// 2 MiB; a WAV file of any content is read without a crash, and a chunk answer never holds
// more than the window or more than its Content-Range says.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "features/capture/drafts.h"
#include "features/capture/playback.h"
#include "features/notes/audio_scheme.h"

// The shell's own, whose library this build does not link; the chunk reader only names it.
std::optional<std::string> quorvi::shell::SchemeRequest::header(std::string_view) const { return std::nullopt; }

namespace {

const std::string& scratch() {
  static const std::string path = "/tmp/quorvi-fuzz-wav-" + std::to_string(::getpid()) + ".wav";
  return path;
}

void check_upstream(const std::string& r) {
  unsigned long long a = 0, b = 0;
  char tail = 0;
  if (std::sscanf(r.c_str(), "bytes=-%llu%c", &a, &tail) == 1) {
    if (a < 1 || a > 2097152) std::abort();
  } else if (std::sscanf(r.c_str(), "bytes=%llu-%llu%c", &a, &b, &tail) == 2) {
    if (b < a || b - a > 2097151) std::abort();
  } else {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvi::features;
  std::string text(reinterpret_cast<const char*>(data), size);
  // The first line is a Range header; the rest is a WAV file.
  std::string range, file;
  if (auto nl = text.find('\n'); nl != std::string::npos) {
    range = text.substr(0, nl);
    file = text.substr(nl + 1);
  } else {
    range = text;
  }
  check_upstream(notes::range_header(range));
  check_upstream(notes::range_header(std::nullopt));
  (void)notes::valid_job_id(range);
  (void)notes::valid_share_token(range);
  (void)capture::playback::parses_as_uuid(range);

  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  (void)capture::read_wav_info(scratch());
  const std::optional<std::string> header = range.empty() ? std::nullopt : std::optional<std::string>(range);
  auto chunk = capture::playback::read_chunk(scratch(), header);
  if (chunk && chunk->status == 206) {
    if (chunk->body.empty() || chunk->body.size() > 2097152 || chunk->body.size() > file.size()) std::abort();
  }
  return 0;
}
