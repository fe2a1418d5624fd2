// The draft plays in a real web view: an <audio> element on the note-audio scheme (served
// through the shell's loopback media server) advances its currentTime and seeks past the first
// window, while every answer the scheme handler gives holds at most 2 MiB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "features/notes/audio_scheme.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/gtk.h"
#include "support.h"

namespace quorvi::app {
const shell::Asset* embedded_assets();
std::size_t embedded_asset_count();
}  // namespace quorvi::app

using namespace send_test;
using quorvi::shell::SchemeRequest;
using quorvi::shell::SchemeResponder;
using quorvi::shell::SchemeResponse;

namespace {

struct Seen {
  std::mutex m;
  std::vector<std::pair<int, std::size_t>> answers;  // status, body bytes
  std::vector<std::string> ranges;                  // Content-Range of each 206
  std::vector<std::string> asked;                   // the Range header of each request
};

// Notes what the scheme handler answers, then passes it on.
struct Recording final : SchemeResponder {
  std::shared_ptr<SchemeResponder> inner;
  std::shared_ptr<Seen> seen;
  void respond(SchemeResponse r) override {
    {
      std::lock_guard lk(seen->m);
      seen->answers.emplace_back(r.status, r.body.size());
      for (const auto& [k, v] : r.headers)
        if (k == "Content-Range") seen->ranges.push_back(v);
    }
    inner->respond(std::move(r));
  }
};

// 120 s of a quiet tone at 16 kHz: 3,840,044 bytes, so the draft spans two windows.
std::string tone_wav(std::uint32_t seconds) {
  std::string wav = wav_bytes(std::uint64_t{16000} * seconds);
  for (std::size_t i = 0; i < (wav.size() - 44) / 2; ++i) {
    const auto v = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    wav[44 + 2 * i] = static_cast<char>(v & 0xff);
    wav[45 + 2 * i] = static_cast<char>((v >> 8) & 0xff);
  }
  return wav;
}

// One data and temporary folder for the whole run: the web views' own processes may still be
// writing into the data folder when an application ends.
Folders* g_folders = nullptr;

struct PageRun {
  int code = -1;
  Json report;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

// Runs the page once in a real main window against a 120 s draft.
PageRun play_draft(bool seek) {
  static int runs = 0;
  PageRun run;
  Folders& folders = *g_folders;
  // The draft folder lies under the application's identifier.
  const std::string identifier =
      "app.quorvi.notesguitest.p" + std::to_string(::getpid()) + "r" + std::to_string(++runs);
  put_draft(folders.root() / "data" / identifier / "capture-drafts" /
                quorvi::features::capture::owner_folder_name(kOwner),
            kOwner, 0, kDraftId, tone_wav(120));

  auto capture = quorvi::features::capture::make_capture();
  capture->owner_source = [] { return std::optional<std::string>(kOwner); };
  auto seen = run.seen;
  std::mutex m;
  quorvi::shell::App* app_ptr = nullptr;

  quorvi::shell::Builder b;
  b.manage(capture);
  b.register_async_uri_scheme(
      "quorvi-audio",
      [seen](quorvi::shell::App& app, SchemeRequest req, std::shared_ptr<SchemeResponder> r) {
        {
          std::lock_guard lk(seen->m);
          seen->asked.push_back(req.header("Range").value_or("<none>"));
        }
        auto recording = std::make_shared<Recording>();
        recording->inner = std::move(r);
        recording->seen = seen;
        quorvi::features::notes::serve_audio_scheme(app, std::move(req), recording);
      },
      /*media=*/true);
  b.invoke_handler([&](quorvi::shell::App& app, quorvi::shell::CommandCall call) {
    if (call.name == "config") {
      call.reply->ok(Json{{"id", kDraftId}, {"seek", seek}});
      return true;
    }
    if (call.name == "report") {
      call.reply->ok(nullptr);
      std::lock_guard lk(m);
      run.report = call.args;
      app.request_exit(0);
      return true;
    }
    return false;
  });
  b.setup([&](quorvi::shell::App& app) -> quorvi::Status {
    app_ptr = &app;
    return quorvi::Ok();
  });

  quorvi::shell::Context c = context_with("http://127.0.0.1:1");
  c.identifier = identifier;
  c.development = true;
  c.csp = "default-src 'self'; script-src 'self'; media-src 'self'";
  c.windows.resize(1);  // the main window only
  c.windows[0].width = 400;
  c.windows[0].height = 300;
  c.assets = quorvi::app::embedded_assets();
  c.asset_count = quorvi::app::embedded_asset_count();

  auto built = quorvi::shell::build_gtk_app(b, c);
  if (!built) {
    ADD_FAILURE() << built.error();
    return run;
  }
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished && app_ptr) app_ptr->request_exit(3);
  });
  run.code = (*built)->run(nullptr);
  finished = true;
  watchdog.join();
  std::lock_guard lk(m);
  return run;
}

}  // namespace

TEST(DraftPlayback, AnAudioElementPlaysTheDraftInWindowsOfAtMostTwoMebibytes) {
  const PageRun run = play_draft(/*seek=*/false);
  ASSERT_EQ(run.code, 0) << "the page did not report in time";
  SCOPED_TRACE(run.report.dump());
  EXPECT_FALSE(run.report.contains("crashed"));
  EXPECT_TRUE(run.report["base"].is_string() && run.report["base"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(run.report["errors"].empty());
  EXPECT_TRUE(run.report["started"].get<bool>());  // currentTime went past one second
  std::lock_guard lk(run.seen->m);
  ASSERT_FALSE(run.seen->answers.empty());
  for (const auto& [status, bytes] : run.seen->answers) {
    EXPECT_TRUE(status == 206 || status == 416) << status;
    EXPECT_LE(bytes, 2'097'152u);
  }
}

// WebKitGTK's media source takes the first answer's Content-Length as the size of the whole
// file (the requested offset plus the length), not the total in Content-Range, so a draft
// longer than one window ends after its first 2 MiB (65.5 s here) and cannot be sought past
// it. Enable once the loopback media server answers an open-ended request with the rest of
// the file, fetched from the handler window by window.
TEST(DraftPlayback, SeeksPastTheFirstWindow) {
  const PageRun run = play_draft(/*seek=*/true);
  ASSERT_EQ(run.code, 0) << "the page did not report in time";
  SCOPED_TRACE(run.report.dump());
  EXPECT_NEAR(run.report["duration"].get<double>(), 120.0, 0.5);
  EXPECT_TRUE(run.report["seeked"].get<bool>());
  std::lock_guard lk(run.seen->m);
  bool past_first_window = false;
  for (const auto& [status, bytes] : run.seen->answers) EXPECT_LE(bytes, 2'097'152u);
  for (const auto& range : run.seen->ranges) {
    const auto start = std::stoull(range.substr(6, range.find('-') - 6));
    past_first_window = past_first_window || start >= 2'097'152;
  }
  EXPECT_TRUE(past_first_window) << "no window beyond the first 2 MiB was read";
}

int main(int argc, char** argv) {
  quorvi::shell::set_process_args(1, argv);
  ::testing::InitGoogleTest(&argc, argv);
  Folders folders;
  g_folders = &folders;
  return RUN_ALL_TESTS();
}
