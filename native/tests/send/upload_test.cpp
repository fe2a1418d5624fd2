// Sending a draft: the limits, the conversion, the mode fixed at the first attempt, the request
// as the development service receives it, the reply table, the capture lock, and no temporary
// file left after any case.
#include <gtest/gtest.h>

#include <future>

#include "features/capture/upload.h"
#include "support.h"

using namespace send_test;
namespace capture = quorvi::features::capture;
using capture::SendServices;

namespace {

// The sentence expected when no reply arrives, or when a failed reply has no usable message of its
// own.
constexpr const char* kSavedTryAgain = "Your recording is saved on this computer. Try again.";

// Stands in for the converter: notes its input, writes `output_bytes`, may act meanwhile.
struct FakeConverter final : quorvi::converter::Converter {
  // Mutable because convert() and calls() are const but still have to lock, and convert() records
  // its input.
  mutable std::mutex m;
  mutable std::vector<fs::path> inputs;
  // The size of the file written on success. Tests compare it with the size the service reports,
  // or set it above the limit.
  std::uint64_t output_bytes = 1234;
  bool fail = false;
  // Runs after the input is noted and before any output exists, so a test can change the
  // application's state in the middle of a conversion.
  std::function<void()> during;
  Status convert(const fs::path& in, const fs::path& out) const override {
    {
      // The lock covers just the push, so it is already free when `during` runs and that hook may
      // call calls() without deadlocking.
      std::lock_guard lk(m);
      inputs.push_back(in);
    }
    if (during) during();
    // A failed conversion leaves no output file, yet it still counts in calls().
    if (fail) return Err("the audio converter exited with status 1");
    write_file(out, std::string(output_bytes, 'm'));
    return Ok();
  }
  std::size_t calls() const {
    std::lock_guard lk(m);
    return inputs.size();
  }
};

}  // namespace

// Runs capture_upload against the shared development service with a fake converter and a fake
// token source. Tests either call send(), which skips the dispatcher, or app.invoke(), which goes
// through it with JSON arguments and a window label. The hooks `during` and `on_token` let a test
// change the owner or the draft between two steps of one send.
class Upload : public DevServiceTest {
 protected:
  void SetUp() override {
    DevServiceTest::SetUp();
    // An ASSERT in the base SetUp returns from that function alone, so without this check the
    // setup would go on with a service that never started.
    if (HasFatalFailure()) return;
    services->converter = fake;
    // The hook runs before the owner is compared, so a change it makes counts for this same
    // request. An error and an empty token are separate results: the first is a sign-in failure,
    // the second means the owner is no longer signed in.
    services->capture_token = [this](quorvi::shell::App&, const std::string& owner)
        -> quorvi::Result<std::optional<std::string>> {
      ++token_requests;
      if (on_token) on_token();
      if (token_error) return quorvi::Err(*token_error);
      // Sign-in's rule: a token only while that owner is still signed in.
      if (app.owner->get() != owner) return std::optional<std::string>();
      return std::optional<std::string>(token);
    };
    // The application has already started by now. Its invoke handler holds the same dispatcher and
    // consults it per call, so commands registered here are still found.
    capture::register_send_commands(*app.dispatcher);
  }
  // Runs while `folders` still exists, so it can look for temporary files after successful and
  // refused sends alike.
  void TearDown() override { EXPECT_EQ(folders.leftovers(), std::vector<std::string>{}); }

  // Calls the upload directly on the test's thread, without the check on which window asked.
  quorvi::Result<std::string> send(capture::NoteMode mode, std::uint64_t minutes, std::uint64_t max_bytes,
                                   const std::string& id = kDraftId) {
    capture::UploadArgs args{id, mode, minutes, max_bytes};
    return capture::capture_upload(*app.app, *app.capture, *services, args);
  }
  fs::path dir() const { return folders.owner_dir(kOwner); }
  // Reads draft.json from disk on each call, so it shows what was saved and not what is held in
  // memory. It is null until a mode has been fixed.
  Json locked_mode() const { return draft_record(dir())["lockedMode"]; }
  // The user reads `error`; nothing reached the service and the draft's mode is still open.
  void expect_nothing_sent(const quorvi::Result<std::string>& job, const std::string& error) {
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), error);
    EXPECT_EQ(service().uploads().size(), 0u);
    EXPECT_TRUE(locked_mode().is_null());
  }

  // Member order matters here. Folders sets XDG_DATA_HOME and TMPDIR before the application is
  // built, and `services` must exist before it is handed to `app`. Destruction runs in reverse, so
  // the folders outlive the application.
  Folders folders;
  std::shared_ptr<FakeConverter> fake = std::make_shared<FakeConverter>();
  std::shared_ptr<SendServices> services = std::make_shared<SendServices>();
  App app{service().base(), services};
  int token_requests = 0;
  std::function<void()> on_token;
  std::optional<std::string> token_error;
};

TEST_F(Upload, AWavOfExactlyTheLimitIsSentUnchangedAsTheServiceReceivesIt) {
  // 16,000 frames at 16 kHz are 1,000 ms, the duration the service is expected to receive below.
  put_draft(dir(), kOwner, 16'000);
  const std::string wav = read_file(dir() / "recording.wav");
  // The byte limit equals the file's size, which shows that the limit is inclusive: the WAV goes
  // out as it is and the converter is not called.
  const Json args = {{"id", kDraftId}, {"mode", "meeting"}, {"maxRecordingMinutes", 1}, {"audioMaxBytes", wav.size()}};
  const Json reply = app.invoke("main", "capture_upload", args);
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  const std::string job = reply["value"].get<std::string>();

  const Json uploads = service().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const Json& u = uploads[0];
  EXPECT_EQ(u["jobId"], job);
  EXPECT_EQ(u["parts"], Json::array({"mode", "audioDurationMs", "audio"}));
  EXPECT_EQ(u["mode"], "meeting");
  EXPECT_EQ(u["audioDurationMs"], "1000");
  EXPECT_EQ(u["filename"], "quorvi-recording.wav");
  EXPECT_EQ(u["contentType"], "audio/wav");
  EXPECT_EQ(u["size"], wav.size());
  // The key is the draft's id, so it stays the same across attempts and the service can recognise
  // a repeated send.
  EXPECT_EQ(u["idempotencyKey"], kDraftId);
  // A declared length, no chunked framing and no wait for "100 Continue".
  EXPECT_TRUE(u["contentLength"].is_string());
  EXPECT_TRUE(u["transferEncoding"].is_null());
  EXPECT_TRUE(u["expect"].is_null());
  EXPECT_EQ(fake->calls(), 0u);
  EXPECT_EQ(locked_mode(), "meeting");

  // The service holds exactly the draft's bytes.
  quorvi::http::Request get;
  get.url = service().base() + "/jobs/" + job + "/audio";
  get.headers = {{"Authorization", "Bearer " + token}};
  auto audio = quorvi::http::perform(get);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->body, wav);

  // A second send of the same draft is the same upload.
  const Json again = app.invoke("main", "capture_upload", args);
  // The same job id comes back, so the repeat did not create a second job.
  EXPECT_EQ(again["value"], job);
}

TEST_F(Upload, OneByteOverTheLimitIsConvertedAndSentAsAac) {
  put_draft(dir(), kOwner, 16'000);
  const auto size = fs::file_size(dir() / "recording.wav");
  // A limit one byte below the WAV's size is enough to force the conversion.
  auto job = send(capture::NoteMode::Study, 1, size - 1);
  ASSERT_TRUE(job) << job.error();
  ASSERT_EQ(fake->calls(), 1u);
  EXPECT_EQ(fake->inputs[0], dir() / "recording.wav");  // shorter than the plan: converted whole
  const Json u = service().uploads()[0];
  EXPECT_EQ(u["filename"], "quorvi-recording.m4a");
  EXPECT_EQ(u["contentType"], "audio/mp4");
  // The size is that of the converted file, while the duration below is still the recording's own
  // 1,000 ms.
  EXPECT_EQ(u["size"], fake->output_bytes);
  EXPECT_EQ(u["audioDurationMs"], "1000");
}

TEST(UploadLimits, SaturateAndCountTheCeiling) {
  // The caller's limit can lower the 95,000,000-byte ceiling but not raise it.
  EXPECT_EQ(capture::upload_byte_limit(UINT64_MAX), 95'000'000u);
  EXPECT_EQ(capture::upload_byte_limit(95'000'001), 95'000'000u);
  EXPECT_EQ(capture::upload_byte_limit(26'214'400), 26'214'400u);
  EXPECT_EQ(capture::plan_limit_ms(2), 120'000u);
  // The largest number of minutes whose product still fits in 64 bits. One minute more would wrap
  // to a limit of less than 60,000 ms and refuse nearly every recording, so the result stays at
  // UINT64_MAX instead.
  EXPECT_EQ(capture::plan_limit_ms(UINT64_MAX / 60'000), (UINT64_MAX / 60'000) * 60'000);
  EXPECT_EQ(capture::plan_limit_ms(UINT64_MAX / 60'000 + 1), UINT64_MAX);
  EXPECT_EQ(capture::plan_limit_ms(UINT64_MAX), UINT64_MAX);
}

TEST_F(Upload, ThePlanLengthIsEnforcedAgain) {
  struct Case {
    std::uint64_t frames;
    std::uint64_t minutes;
    const char* refusal;  // null: sent
  };
  // At 16 kHz, 16 frames make one millisecond, so 960,016 frames are just 1 ms over a one-minute
  // plan. The limit itself is allowed. A plan of 0 minutes refuses even a 1 ms recording.
  const Case cases[] = {
      {960'000, 1, nullptr},  // exactly 60,000 ms
      {960'016, 1, "Your plan allows up to 1 minutes per recording. Save the WAV to keep a copy."},  // 60,001 ms
      {16, 0, "Your plan allows up to 0 minutes per recording. Save the WAV to keep a copy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    // Clears the uploads of the previous row, so the counts below belong to this row alone. It
    // also fetches a new token.
    reset_service();
    token_requests = 0;
    put_draft(dir(), kOwner, c.frames);
    auto job = send(capture::NoteMode::General, c.minutes, 95'000'000);
    if (!c.refusal) {
      EXPECT_TRUE(job) << job.error();
      EXPECT_EQ(service().uploads().size(), 1u);
    } else {
      ASSERT_FALSE(job);
      EXPECT_EQ(job.error(), c.refusal);
      EXPECT_EQ(service().uploads().size(), 0u);
      EXPECT_TRUE(locked_mode().is_null());
      // The length is checked before a token is requested, so an overlong recording costs no
      // sign-in work.
      EXPECT_EQ(token_requests, 0);
    }
  }
}

TEST_F(Upload, TheModeOfTheFirstAttemptIsSentOnEveryRetry) {
  put_draft(dir(), kOwner, 16'000);
  // Makes the service answer the upload with a 500, after the request has been sent.
  service().scenario({{"fail", {{"POST /uploads", 500}}}});
  auto first = send(capture::NoteMode::Meeting, 5, 95'000'000);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "The service ran into a problem.");  // the service's own text
  // The mode is saved although the attempt failed. The service may have seen the first request, so
  // a retry under the same key must not carry a different mode.
  EXPECT_EQ(locked_mode(), "meeting");
  EXPECT_EQ(draft_record(dir())["durationMs"], 1000);

  // A null status lifts the failure, so the retry can succeed.
  service().scenario({{"fail", {{"POST /uploads", nullptr}}}});
  // The retry asks for Study, but the saved Meeting wins both in the request and in draft.json.
  auto retry = send(capture::NoteMode::Study, 5, 95'000'000);
  ASSERT_TRUE(retry) << retry.error();
  const Json uploads = service().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["mode"], "meeting");
  EXPECT_EQ(locked_mode(), "meeting");
}

TEST_F(Upload, TheServicesRefusalReachesTheUserUnchanged) {
  put_draft(dir(), kOwner, 16'000);
  // The service's own limit drops to 100 bytes while the caller still passes 95,000,000. The local
  // check therefore lets the draft through and the refusal comes from the service.
  service().scenario({{"uploadConfig", {{"limits", {{"audioMaxBytes", 100}}}}}});
  auto job = send(capture::NoteMode::General, 5, 95'000'000);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), "This recording is larger than the upload limit.");
}

TEST(UploadOutcome, ReplyTable) {
  auto reply = [](int status, std::string body) {
    return quorvi::http::Result<quorvi::http::Response>(quorvi::http::Response{status, {}, std::move(body)});
  };
  struct Case {
    quorvi::http::Result<quorvi::http::Response> reply;
    std::optional<std::string> job;
    std::string error;
  };
  // The status decides first. A 2xx reply needs a string at job.id, otherwise the user is told to
  // send again. Other statuses, 302 included, show error.message if it is a non-empty string and
  // fall back to the fixed sentence if not. A 404 carrying a valid job is still a failure, and
  // transport errors never show their technical description.
  const Case cases[] = {
      {reply(201, R"({"job":{"id":"job_1"}})"), "job_1", ""},
      {reply(299, R"({"job":{"id":"x","status":"uploaded"}})"), "x", ""},
      {reply(200, R"({})"), std::nullopt, "Try sending your recording again."},
      {reply(200, R"({"job":{"id":5}})"), std::nullopt, "Try sending your recording again."},
      {reply(200, R"({"job":"job_1"})"), std::nullopt, "Try sending your recording again."},
      {reply(200, "not json"), std::nullopt, "Try sending your recording again."},
      {reply(200, ""), std::nullopt, "Try sending your recording again."},
      {reply(413, R"({"error":{"code":"TOO_LARGE","message":"That’s too big."}})"), std::nullopt, "That’s too big."},
      {reply(302, R"({"error":{"message":"Moved."}})"), std::nullopt, "Moved."},
      {reply(500, "<html><body>Internal Server Error</body></html>"), std::nullopt, kSavedTryAgain},
      {reply(500, R"({"error":{"message":7}})"), std::nullopt, kSavedTryAgain},
      {reply(400, R"({"error":{"message":""}})"), std::nullopt, kSavedTryAgain},
      {reply(404, R"({"job":{"id":"job_1"}})"), std::nullopt, kSavedTryAgain},
      {std::unexpected(quorvi::http::Error{quorvi::http::Error::Kind::timeout, "POST x: timed out"}), std::nullopt,
       kSavedTryAgain},
      {std::unexpected(quorvi::http::Error{quorvi::http::Error::Kind::connect, "POST x: refused"}), std::nullopt,
       kSavedTryAgain},
  };
  for (const auto& c : cases) {
    const auto got = capture::upload_outcome(c.reply);
    // A transport error has no body, so its description labels the row instead.
    SCOPED_TRACE(c.reply ? c.reply->body : c.reply.error().description);
    if (c.job) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.job);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(Upload, NoReplyFromTheServiceLeavesTheDraftForARetry) {
  put_draft(dir(), kOwner, 16'000);
  // A second application whose API base is a local port where no service is expected to listen. It
  // shares the fixture's services, so the token source still compares against the owner of `app`,
  // who is signed in.
  App offline{"http://127.0.0.1:1", services};
  capture::UploadArgs args{kDraftId, capture::NoteMode::General, 5, 95'000'000};
  auto job = capture::capture_upload(*offline.app, *offline.capture, *services, args);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), kSavedTryAgain);
  // The WAV has to survive a failed send, because the sentence tells the user it is saved.
  EXPECT_TRUE(fs::exists(dir() / "recording.wav"));
}

TEST_F(Upload, TheRequestCarriesTheTokenTheKeyThePartsAndItsOwnTimeLimit) {
  put_draft(dir(), kOwner, 16'000);
  std::optional<quorvi::http::Request> seen;
  // Replaces the HTTP call and copies the request, which is inspected after the upload has
  // returned.
  services->perform = [&](const quorvi::http::Request& r) {
    seen = r;
    return quorvi::http::Result<quorvi::http::Response>(
        quorvi::http::Response{201, {}, R"({"job":{"id":"job_fake"}})"});
  };
  // The 2,000-byte limit is far below one second of WAV data, so the converted file of 1,234 bytes
  // is what gets sent.
  auto job = send(capture::NoteMode::Study, 5, 2000);  // converted
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(*job, "job_fake");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->url, service().base() + "/uploads");
  EXPECT_EQ(seen->total_timeout, std::chrono::seconds(600));
  EXPECT_EQ(seen->connect_timeout, std::chrono::seconds(10));
  const quorvi::http::Headers expected_headers = {{"Authorization", "Bearer " + token}, {"Idempotency-Key", kDraftId}};
  // Comparing the whole list also catches an extra header, not just a missing or wrong one.
  EXPECT_EQ(seen->headers, expected_headers);
  const auto& form = std::get<quorvi::http::Multipart>(seen->body);
  ASSERT_EQ(form.size(), 3u);
  // The order of the parts is fixed, and std::get throws if a part is of the wrong kind, so text
  // and file parts cannot be swapped unnoticed.
  EXPECT_EQ(std::get<quorvi::http::TextPart>(form[0]).name, "mode");
  EXPECT_EQ(std::get<quorvi::http::TextPart>(form[0]).value, "study");
  EXPECT_EQ(std::get<quorvi::http::TextPart>(form[1]).name, "audioDurationMs");
  EXPECT_EQ(std::get<quorvi::http::TextPart>(form[1]).value, "1000");
  const auto& file = std::get<quorvi::http::FilePart>(form[2]);
  EXPECT_EQ(file.name, "audio");
  EXPECT_EQ(file.filename, "quorvi-recording.m4a");
  EXPECT_EQ(file.content_type, "audio/mp4");
  EXPECT_EQ(file.length, fake->output_bytes);
  // The conversion writes to the temporary folder and not beside the draft.
  EXPECT_EQ(file.path.parent_path(), folders.tmp());
  // The converted file is gone once the command has answered.
  EXPECT_FALSE(fs::exists(file.path));
}

TEST_F(Upload, SigningOutDuringTheConversionSendsNothing) {
  put_draft(dir(), kOwner, 16'000);
  fake->during = [this] { app.owner->set(std::nullopt); };
  // The small limit makes the converter run, and the owner signs out inside it. The send must
  // notice this after the conversion, although the owner was signed in when it began.
  expect_nothing_sent(send(capture::NoteMode::Meeting, 5, 2000), "Sign in to send your recording.");
}

TEST_F(Upload, TheDraftIsCheckedAgainAfterTheTokenRequest) {
  put_draft(dir(), kOwner, 16'000);
  // Another draft took this one's place while the token was asked for.
  on_token = [this] { put_draft(dir(), kOwner, 16'000, "9d9d9d9d-1111-4222-8333-444455556666"); };
  // The replacement has the same owner and folder but another id. The mode read by the helper is
  // therefore that of the new draft, which must not be fixed by a send meant for the old one.
  expect_nothing_sent(send(capture::NoteMode::Meeting, 5, 95'000'000), "Couldn’t find this recording.");
}

TEST_F(Upload, ASignInFailurePassesUnchanged) {
  put_draft(dir(), kOwner, 16'000);
  // The text of a sign-in failure is shown as it is, not replaced by the general "Try again"
  // sentence.
  token_error = "Quorvi couldn’t complete sign-in. Try again.";
  auto job = send(capture::NoteMode::Meeting, 5, 95'000'000);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), "Quorvi couldn’t complete sign-in. Try again.");
  EXPECT_EQ(service().uploads().size(), 0u);
}

TEST_F(Upload, RefusalsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string id;
    std::uint64_t max_bytes;
    std::string sentence;
  };
  // Rows with a limit of 1,000 force a conversion; the others stay below the limit and never reach
  // the converter. The id must match the draft's text exactly, so the same UUID in capitals is not
  // found. The last row shows that the limit applies to the converted file as well: 1,001 bytes
  // against 1,000.
  const std::vector<Case> cases = {
      {"signed out", [this] { app.owner->set(std::nullopt); }, kDraftId, 95'000'000, "Sign in to send your recording."},
      {"no draft", [this] { fs::remove(dir() / "draft.json"); }, kDraftId, 95'000'000, "Couldn’t find this recording."},
      {"another id", [] {}, "00000000-0000-4000-8000-000000000000", 95'000'000, "Couldn’t find this recording."},
      {"the id in capitals", [] {}, "3F2B8C1E-5D4A-4B7E-9C2F-1A2B3C4D5E6F", 95'000'000, "Couldn’t find this recording."},
      {"another account's draft", [this] { put_draft(dir(), kOther); }, kDraftId, 95'000'000,
       "Sign in with the original account to use this recording."},
      {"a recording runs",
       [this] {
         std::lock_guard lk(app.capture->snapshot_handle->mutex);
         app.capture->snapshot_handle->value.recording = true;
       },
       kDraftId, 95'000'000, "Stop the recording first."},
      {"the converter fails", [this] { fake->fail = true; }, kDraftId, 1000,
       "Couldn’t prepare your recording for upload. Your WAV is still saved on this computer."},
      {"the converted file is too large", [this] { fake->output_bytes = 1001; }, kDraftId, 1000,
       "This recording is too large to upload. Save the WAV to keep a copy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh draft, a signed-in owner, no running recording and a working
    // converter, because the row before may have changed any of these.
    put_draft(dir(), kOwner, 16'000);
    app.owner->set(kOwner);
    {
      std::lock_guard lk(app.capture->snapshot_handle->mutex);
      app.capture->snapshot_handle->value.recording = false;
    }
    fake->fail = false;
    fake->output_bytes = 1234;
    c.arrange();
    auto job = send(capture::NoteMode::Meeting, 5, c.max_bytes, c.id);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), c.sentence);
    EXPECT_EQ(service().uploads().size(), 0u);
    // The "no draft" row deletes draft.json, so there is no mode to read in that case.
    if (fs::exists(dir() / "draft.json")) {
      EXPECT_TRUE(locked_mode().is_null());
    }
    // TearDown makes the same check, but here the trace names the row that left a file behind.
    EXPECT_EQ(folders.leftovers(), std::vector<std::string>{});
  }
}

TEST_F(Upload, TheCaptureLockIsHeldAcrossTheWholeRequest) {
  put_draft(dir(), kOwner, 16'000);
  // `entered` reports that the request is under way, and `release` lets it finish. Together they
  // hold the send at a known point without relying on sleeps.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  services->perform = [&](const quorvi::http::Request&) {
    entered.set_value();
    released.wait();
    return quorvi::http::Result<quorvi::http::Response>(quorvi::http::Response{201, {}, R"({"job":{"id":"j"}})"});
  };
  // The send blocks inside the fake request, so it needs a thread of its own while the test tries
  // the lock.
  auto running = std::async(std::launch::async, [&] { return send(capture::NoteMode::General, 5, 95'000'000); });
  // Without this wait the update could ask for the lock before the send has taken it, and succeed.
  entered.get_future().wait();
  auto update = app.capture->lock_for_update();
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "Let Quorvi finish working with your recording, then try again.");
  release.set_value();
  auto job = running.get();
  ASSERT_TRUE(job);
  // Once the send has answered, the lock can be taken again.
  EXPECT_TRUE(app.capture->operation_lock.try_lock().has_value());
}

TEST_F(Upload, OnlyTheMainWindowMaySend) {
  put_draft(dir(), kOwner, 16'000);
  // The one-byte limit would call for a conversion, so the zero converter calls below show that
  // the window is checked before any work on the draft.
  const Json reply = app.invoke("recorder", "capture_upload",
                                {{"id", kDraftId}, {"mode", "general"}, {"maxRecordingMinutes", 5}, {"audioMaxBytes", 1}});
  EXPECT_FALSE(reply["ok"].get<bool>());
  EXPECT_EQ(reply["error"], "Open Quorvi to manage this recording.");
  EXPECT_EQ(fake->calls(), 0u);
}

TEST_F(Upload, ALargeDraftIsConvertedByFfmpegAndAccepted) {
  const fs::path speech = speech_wav(folders.root(), 1);
  if (speech.empty()) GTEST_SKIP() << "espeak-ng and sox are needed to make speech";
  // The frame count is ignored when WAV bytes are given.
  put_draft(dir(), kOwner, 0, kDraftId, read_file(speech));
  fs::remove(speech);
  services->converter = nullptr;  // the system converter
  const auto size = fs::file_size(dir() / "recording.wav");
  auto job = send(capture::NoteMode::General, 5, size - 1);
  ASSERT_TRUE(job) << job.error();
  const Json u = service().uploads()[0];
  EXPECT_EQ(u["contentType"], "audio/mp4");
  EXPECT_GT(u["size"].get<std::uint64_t>(), 0u);
  // 16 kHz mono 16-bit audio takes 256 kbit/s, so a quarter is about 64 kbit/s. A WAV merely
  // renamed to .m4a would fail here.
  EXPECT_LT(u["size"].get<std::uint64_t>(), size / 4);
}
