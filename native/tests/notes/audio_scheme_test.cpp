// The note-audio scheme: the Range rule, the route table, the draft route under the capture
// lock, the relay of the service's recordings (against the development service), and the
// main-window-only entry.
#include <gtest/gtest.h>

#include <future>

#include "features/notes/audio_scheme.h"
#include "support.h"

using namespace send_test;
namespace notes = quorvi::features::notes;
using quorvi::shell::SchemeRequest;
using quorvi::shell::SchemeResponse;

namespace {

std::string header(const SchemeResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<none>";
}

SchemeRequest request(const std::string& url, std::optional<std::string> range = std::nullopt,
                      const std::string& label = "main") {
  SchemeRequest r;
  r.url = url;
  r.window_label = label;
  if (range) r.headers.emplace_back("Range", *range);
  return r;
}

struct Responder final : quorvi::shell::SchemeResponder {
  std::promise<SchemeResponse> promise;
  std::atomic<int> answers{0};
  void respond(SchemeResponse r) override {
    if (answers++ == 0) promise.set_value(std::move(r));
  }
};

const std::string kDraftUrl = "quorvi-audio://localhost/draft/" + kDraftId;

}  // namespace

TEST(RangeHeader, AlwaysOneRangeOfAtMostTwoMebibytes) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "bytes=0-2097151"},
      {"bytes=0-99", "bytes=0-99"},
      {"bytes=500-", "bytes=500-2097651"},
      {"bytes=100-50", "bytes=100-100"},
      {"bytes=0-9999999", "bytes=0-2097151"},
      {"bytes=-500", "bytes=-500"},
      {"bytes=-0", "bytes=-1"},
      {"bytes=-5000000", "bytes=-2097152"},
      {"bytes=-", "bytes=0-2097151"},
      {"bytes=", "bytes=0-2097151"},
      {"bytes=5", "bytes=0-2097151"},
      {"bytes=abc-10", "bytes=0-10"},
      {"bytes=10-abc", "bytes=10-2097161"},
      {"bytes=0-10,20-30", "bytes=0-2097151"},
      {"Bytes=0-10", "bytes=0-2097151"},
      {"bytes=+7-+9", "bytes=7-9"},
      {"bytes=-abc", "bytes=0-2097151"},
      // The limit saturates at the largest 64-bit value instead of wrapping round.
      {"bytes=18446744073709551615-", "bytes=18446744073709551615-18446744073709551615"},
      {"bytes=18446744073708551615-", "bytes=18446744073708551615-18446744073709551615"},
      {"bytes=18446744073708551615-18446744073709551615", "bytes=18446744073708551615-18446744073709551615"},
      {"bytes=18446744073709551616-5", "bytes=0-5"},  // past the largest value: not a number
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(notes::range_header(in), out) << in.value_or("<none>");
}

TEST(AudioIds, JobIdsAndShareTokens) {
  EXPECT_TRUE(notes::valid_job_id("a"));
  EXPECT_TRUE(notes::valid_job_id(std::string(128, 'Z')));
  EXPECT_TRUE(notes::valid_job_id("job_AZaz09-_"));
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a%20"),
                                std::string("a/b"), std::string("a b")})
    EXPECT_FALSE(notes::valid_job_id(bad)) << bad;
  EXPECT_TRUE(notes::valid_share_token(std::string(43, 'x')));
  EXPECT_FALSE(notes::valid_share_token(std::string(42, 'x')));
  EXPECT_FALSE(notes::valid_share_token(std::string(44, 'x')));
  EXPECT_FALSE(notes::valid_share_token(std::string(42, 'x') + "="));
}

// Routing with a stand-in for the service: every remote request is noted and answered 206.
class Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    services->token = [](quorvi::shell::App&) { return quorvi::Result<std::optional<std::string>>("tok"); };
    services->perform_streaming = [this](const quorvi::http::Request& r, const quorvi::http::OnHead& head,
                                         const quorvi::http::OnData& data) -> quorvi::http::Status {
      upstream.push_back(r);
      if (head(206, {{"Content-Length", "3"}, {"Content-Range", "bytes 0-2/3"}})) data("abc");
      return {};
    };
    put_draft(folders.owner_dir(kOwner), kOwner, 1000);
  }
  Folders folders;
  std::shared_ptr<notes::AudioServices> services = std::make_shared<notes::AudioServices>();
  App app{"https://api.example.test/", services};
  std::vector<quorvi::http::Request> upstream;
};

TEST_F(Routes, EveryFormOfUrl) {
  const std::string id128(128, 'j'), id129(129, 'j'), token43 = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde";
  ASSERT_EQ(token43.size(), 43u);
  struct Case {
    std::string url;
    int status;
    std::string upstream;  // empty: none requested
  };
  const std::vector<Case> cases = {
      {kDraftUrl, 206, ""},
      {"quorvi-audio://localhost///draft/" + kDraftId, 206, ""},
      {kDraftUrl + "?t=1", 206, ""},
      {"quorvi-audio://LOCALHOST/draft/" + kDraftId, 404, ""},
      {"quorvi-audio://127.0.0.1/draft/" + kDraftId, 404, ""},
      {"quorvi-audio:///draft/" + kDraftId, 404, ""},
      {"quorvi-audio:draft/" + kDraftId, 404, ""},
      {"quorvi-audio://localhost/draft/not-a-uuid", 404, ""},
      {"quorvi-audio://localhost/draft/", 404, ""},
      {"quorvi-audio://localhost/owned/job_123", 206, "https://api.example.test/jobs/job_123/audio"},
      {"quorvi-audio://localhost//owned/job_123?x=1", 206, "https://api.example.test/jobs/job_123/audio"},
      {"quorvi-audio://localhost/owned/" + id128, 206, "https://api.example.test/jobs/" + id128 + "/audio"},
      {"quorvi-audio://localhost/owned/" + id129, 404, ""},
      {"quorvi-audio://localhost/owned/", 404, ""},
      {"quorvi-audio://localhost/owned/a.b", 404, ""},
      {"quorvi-audio://localhost/owned/a%2Fb", 404, ""},
      // 43 characters that begin with "owned/": a 37-character job id, never a share token.
      {"quorvi-audio://localhost/owned/" + std::string(37, 'k'), 206,
       "https://api.example.test/jobs/" + std::string(37, 'k') + "/audio"},
      {"quorvi-audio://localhost/" + token43, 206, "https://api.example.test/shared-notes/" + token43 + "/audio"},
      {"quorvi-audio://localhost/" + token43.substr(1), 404, ""},
      {"quorvi-audio://localhost/" + token43 + "x", 404, ""},
      {"quorvi-audio://localhost/" + token43.substr(1) + "=", 404, ""},
      {"quorvi-audio://localhost/", 404, ""},
      {"quorvi-audio://localhost", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    upstream.clear();
    const SchemeResponse r = notes::note_audio(*app.app, request(c.url));
    EXPECT_EQ(r.status, c.status);
    if (c.status == 404) {
      EXPECT_TRUE(r.headers.empty());
      EXPECT_TRUE(r.body.empty());
    }
    if (c.upstream.empty()) {
      EXPECT_TRUE(upstream.empty());
    } else {
      ASSERT_EQ(upstream.size(), 1u);
      EXPECT_EQ(upstream[0].method, "GET");
      EXPECT_EQ(upstream[0].url, c.upstream);
      const quorvi::http::Headers sent = {{"Range", "bytes=0-2097151"}, {"Authorization", "Bearer tok"}};
      EXPECT_EQ(upstream[0].headers, sent);
    }
  }
}

TEST_F(Routes, TheDraftRouteChecksTheOwnerAndTheDraft) {
  const fs::path dir = folders.owner_dir(kOwner);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string url;
    int status;
  };
  auto set_recording = [this](bool on) {
    std::lock_guard lk(app.capture->snapshot_handle->mutex);
    app.capture->snapshot_handle->value.recording = on;
  };
  const std::vector<Case> cases = {
      {"a recording runs", [&] { set_recording(true); }, kDraftUrl, 404},
      {"signed out", [this] { app.owner->set(std::nullopt); }, kDraftUrl, 401},
      {"another account is signed in", [this] { app.owner->set(kOther); }, kDraftUrl, 404},
      {"the draft belongs to another account", [&] { put_draft(dir, kOther, 1000); }, kDraftUrl, 404},
      {"the id in capitals", [] {}, "quorvi-audio://localhost/draft/3F2B8C1E-5D4A-4B7E-9C2F-1A2B3C4D5E6F", 404},
      {"another draft's id", [] {}, "quorvi-audio://localhost/draft/00000000-0000-4000-8000-000000000000", 404},
      {"no audio file", [&] { fs::remove(dir / "recording.wav"); }, kDraftUrl, 404},
      {"the draft as it is", [] {}, kDraftUrl, 206},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_draft(dir, kOwner, 1000);
    app.owner->set(kOwner);
    set_recording(false);
    c.arrange();
    const SchemeResponse r = notes::note_audio(*app.app, request(c.url));
    EXPECT_EQ(r.status, c.status);
    if (c.status != 206) {
      EXPECT_TRUE(r.headers.empty());
      EXPECT_TRUE(r.body.empty());
    }
  }
  EXPECT_TRUE(upstream.empty());
}

TEST_F(Routes, TheDraftRouteAnswersTheWindowAsked) {
  const std::string wav = read_file(folders.owner_dir(kOwner) / "recording.wav");
  SchemeResponse r = notes::note_audio(*app.app, request(kDraftUrl, "bytes=10-19"));
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(header(r, "Content-Range"), "bytes 10-19/" + std::to_string(wav.size()));
  EXPECT_EQ(r.body, wav.substr(10, 10));
  // A header that is not visible text counts as none: the first window.
  r = notes::note_audio(*app.app, request(kDraftUrl, "bytes=10-19\n"));
  EXPECT_EQ(header(r, "Content-Range"), "bytes 0-" + std::to_string(wav.size() - 1) + "/" + std::to_string(wav.size()));
  r = notes::note_audio(*app.app, request(kDraftUrl, "bytes=999999-"));
  EXPECT_EQ(r.status, 416);
}

TEST_F(Routes, ASignOutWhileTheChunkIsReadWithholdsIt) {
  // The owner is asked at the start, by the draft check, and once more after the read.
  auto asked = std::make_shared<std::atomic<int>>(0);
  app.capture->owner_source = [asked]() -> std::optional<std::string> {
    if (++*asked <= 2) return kOwner;
    return std::nullopt;
  };
  const SchemeResponse r = notes::note_audio(*app.app, request(kDraftUrl));
  EXPECT_EQ(r.status, 401);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(asked->load(), 3);
}

TEST_F(Routes, OnlyTheMainWindowIsServed) {
  for (const char* label : {"recorder", "", "Main"}) {
    auto responder = std::make_shared<Responder>();
    auto answer = responder->promise.get_future();
    notes::serve_audio_scheme(*app.app, request(kDraftUrl, std::nullopt, label), responder);
    // Answered at once, before any task.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << label;
    const SchemeResponse r = answer.get();
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(Routes, TheDraftIsReadUnderTheCaptureLock) {
  auto held = app.capture->operation_lock.lock();
  auto responder = std::make_shared<Responder>();
  auto answer = responder->promise.get_future();
  notes::serve_audio_scheme(*app.app, request(kDraftUrl), responder);
  // The entry returned without waiting; the task waits for the lock.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.release();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get().status, 206);
  EXPECT_EQ(responder->answers.load(), 1);
}

// ---- the relay against the development service --------------------------------------------

class Relay : public DevServiceTest {
 protected:
  void SetUp() override {
    DevServiceTest::SetUp();
    if (HasFatalFailure()) return;
    services->token = [this](quorvi::shell::App&) -> quorvi::Result<std::optional<std::string>> {
      if (token_error) return quorvi::Err(*token_error);
      if (!signed_in) return std::optional<std::string>();
      return std::optional<std::string>(token);
    };
  }
  // A recording of `size` deterministic bytes owned by `user`.
  Json seed(std::uint64_t size, const std::string& user = kOwner, bool shared = false) {
    return service().json("POST", "/__test/audio",
                          {{"userId", user}, {"size", size}, {"seed", 3}, {"contentType", "audio/mp4"}, {"shared", shared}});
  }
  // The same bytes the service holds, from its byte test endpoint.
  std::string expected(std::uint64_t size) {
    return service().call("GET", "/__test/bytes?size=" + std::to_string(size) + "&seed=3").body;
  }
  SchemeResponse get(const std::string& route, std::optional<std::string> range = std::nullopt) {
    return notes::note_audio(*app.app, request("quorvi-audio://localhost/" + route, std::move(range)));
  }
  std::vector<std::string> upstream_ranges() {
    std::vector<std::string> out;
    for (const auto& r : service().requests())
      if (r["path"].get<std::string>().ends_with("/audio")) out.push_back(r["headers"].value("range", "<none>"));
    return out;
  }

  Folders folders;
  std::shared_ptr<notes::AudioServices> services = std::make_shared<notes::AudioServices>();
  App app{service().base(), services};
  bool signed_in = true;
  std::optional<std::string> token_error;
};

TEST_F(Relay, AWindowOfTheRecordingWithTheServicesHeaders) {
  const std::string job = seed(3'000'000)["jobId"];
  const std::string bytes = expected(3'000'000);
  const SchemeResponse r = get("owned/" + job, "bytes=1000-1999");
  ASSERT_EQ(r.status, 206);
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"cache-control", "no-store"},
      {"content-type", "audio/mp4"},
      {"content-length", "1000"},
      {"content-range", "bytes 1000-1999/3000000"},
      {"accept-ranges", "bytes"}};
  EXPECT_EQ(r.headers, headers);
  EXPECT_TRUE(r.body == bytes.substr(1000, 1000));
  EXPECT_EQ(upstream_ranges(), std::vector<std::string>{"bytes=1000-1999"});
}

TEST_F(Relay, EveryRequestUpstreamAsksForAtMostTwoMebibytes) {
  const std::string job = seed(3'000'000)["jobId"];
  const std::string bytes = expected(3'000'000);
  SchemeResponse first = get("owned/" + job);
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.body.size(), 2'097'152u);
  SchemeResponse rest = get("owned/" + job, "bytes=2097152-");
  EXPECT_EQ(header(rest, "content-range"), "bytes 2097152-2999999/3000000");
  EXPECT_TRUE(first.body + rest.body == bytes);
  SchemeResponse tail = get("owned/" + job, "bytes=-5000000");
  EXPECT_EQ(tail.body.size(), 2'097'152u);
  const std::vector<std::string> ranges = {"bytes=0-2097151", "bytes=2097152-4194303", "bytes=-2097152"};
  EXPECT_EQ(upstream_ranges(), ranges);
}

TEST_F(Relay, AThousandByteRecordingAndASharedOne) {
  const Json seeded = seed(1000, kOwner, true);
  SchemeResponse r = get("owned/" + seeded["jobId"].get<std::string>(), "bytes=0-999");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(header(r, "content-length"), "1000");
  EXPECT_TRUE(r.body == expected(1000));
  // A Note shared by another account plays for this one.
  const Json other = seed(1000, kOther, true);
  r = get(other["shareToken"].get<std::string>(), "bytes=0-9");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, expected(1000).substr(0, 10));
}

TEST_F(Relay, UpstreamAnswersOtherThanAWindow) {
  const std::string job = seed(3'000'000)["jobId"];
  const std::string others = seed(1000, kOther)["jobId"];
  struct Case {
    const char* name;
    Json scenario;
    std::string route;
    std::optional<std::string> range;
    int status;
  };
  const std::vector<Case> cases = {
      {"a range past the end", Json::object(), "owned/" + job, "bytes=5000000-", 416},
      {"another account's recording", Json::object(), "owned/" + others, std::nullopt, 404},
      {"an unknown job", Json::object(), "owned/job_unknown", std::nullopt, 404},
      {"an unknown share token", Json::object(), std::string(43, 'A'), std::nullopt, 404},
      {"a service failure", {{"fail", {{"GET /jobs/:id/audio", 503}}}}, "owned/" + job, std::nullopt, 503},
      {"the whole file with 200", {{"audio", {{"answer", "full"}}}}, "owned/" + job, "bytes=0-99", 200},
      {"a window without a length", {{"audio", {{"answer", "chunked"}}}}, "owned/" + job, "bytes=0-999", 502},
      {"a window larger than 2 MiB", {{"audio", {{"answer", "unbounded"}}}}, "owned/" + job, "bytes=0-99", 502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().scenario({{"fail", nullptr}, {"audio", nullptr}});
    if (!c.scenario.empty()) service().scenario(c.scenario);
    const SchemeResponse r = get(c.route, c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.headers.empty());  // not even content-range or cache-control
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(Relay, NoSessionMeansNoRequest) {
  const Json seeded = seed(1000, kOwner, true);
  struct Case {
    const char* name;
    bool signed_in;
    std::optional<std::string> error;
  };
  for (const Case& c : {Case{"signed out", false, std::nullopt},
                        Case{"the token request failed", true, "Quorvi couldn’t complete sign-in. Try again."}}) {
    SCOPED_TRACE(c.name);
    signed_in = c.signed_in;
    token_error = c.error;
    // Shared Notes need a session here too, although the service would serve them without one.
    for (const std::string& route : {"owned/" + seeded["jobId"].get<std::string>(), seeded["shareToken"].get<std::string>()}) {
      const SchemeResponse r = get(route);
      EXPECT_EQ(r.status, 401);
      EXPECT_TRUE(r.body.empty());
    }
  }
  EXPECT_TRUE(upstream_ranges().empty());
}

TEST_F(Relay, AnUnreachableServiceIs502) {
  App offline{"http://127.0.0.1:1", services};
  const SchemeResponse r =
      notes::note_audio(*offline.app, request("quorvi-audio://localhost/owned/job_1", "bytes=0-1"));
  EXPECT_EQ(r.status, 502);
  EXPECT_TRUE(r.headers.empty());
}

TEST_F(Relay, TheSchemeEntryAnswersFromATask) {
  const std::string job = seed(1000)["jobId"];
  auto responder = std::make_shared<Responder>();
  auto answer = responder->promise.get_future();
  notes::serve_audio_scheme(*app.app, request("quorvi-audio://localhost/owned/" + job, "bytes=0-9"), responder);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const SchemeResponse r = answer.get();
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, expected(1000).substr(0, 10));
  EXPECT_EQ(responder->answers.load(), 1);
}
