/*
 * Drives a DesktopUpdater through check, download and install against an in-memory feed, with real
 * minisign keys and signatures but no network. The fixture supplies the updater's services as
 * callbacks that read and write its own fields, so a test scripts answers or failures there and
 * then looks at the request log, the counters and the error lines. The usual order is make,
 * publish, check, download, install: a check records an offer, a download verifies its archive,
 * and an install uses the bytes held from that download. Most tests probe what survives when one
 * of these steps fails or is repeated.
 */
#include "features/updates/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "features/updates/release.h"
#include "support.h"

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kBase = "http://127.0.0.1:4000/downloads/desktop";
// The updater is given kBase and has to work out this address itself. Answers are looked up by
// exact text, so a differently built address would get the 404 in fetch.
constexpr const char* kFeed = "http://127.0.0.1:4000/downloads/desktop/latest.json";

// Takes the address from the same function the updater's release code offers, so a published
// archive and the accepted address cannot drift apart.
std::string archive_url(const std::string& version) { return accepted_archive_url(kBase, version); }

// Answers by URL and records every request.
struct FakeFeed {
  // Guards both the scripted answers and the request log, since a fetch may run on another thread
  // than the test.
  std::mutex m;
  std::map<std::string, Result<FetchResponse>> answers;
  std::vector<FetchRequest> requests;

  void answer(const std::string& url, int status, std::string body) {
    std::lock_guard lk(m);
    // Replaces an earlier answer for the same address, which lets a test change what the feed says
    // between two checks.
    answers.insert_or_assign(url, FetchResponse{status, std::move(body)});
  }
  void fail(const std::string& url, std::string why) {
    std::lock_guard lk(m);
    answers.insert_or_assign(url, Err(std::move(why)));
  }
  Result<FetchResponse> fetch(const FetchRequest& r) {
    std::lock_guard lk(m);
    // Logged before the lookup, so requests that end in a 404 or a scripted failure count too.
    requests.push_back(r);
    auto it = answers.find(r.url);
    if (it == answers.end()) return FetchResponse{404, "{}"};
    return it->second;
  }
  std::size_t count() {
    std::lock_guard lk(m);
    return requests.size();
  }
};

// The platform key has to equal settings_.platform for the release to be found; one failed-check
// case passes another key for that reason.
std::string document(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& platform = "linux-x86_64") {
  Json doc;
  doc["version"] = version;
  doc["notes"] = "Notes.";
  doc["pub_date"] = "2025-01-02T03:04:05Z";
  doc["platforms"][platform] = {{"url", url}, {"signature", signature}};
  return doc.dump();
}

// Callbacks made by make() capture the fixture, so changes to feed_, install_result_ or
// capture_refusal_ take effect on an existing updater. Settings are handed over at construction,
// so the tests change those before calling make().
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = testing::make_key(dir_.path(), "release");
    settings_.pubkey = key_.public_base64();
    settings_.download_base = kBase;
    settings_.current_version = "0.1.2";
    settings_.platform = "linux-x86_64";
  }

  std::unique_ptr<DesktopUpdater> make() {
    UpdaterServices s;
    s.fetch = [this](const FetchRequest& r) { return feed_.fetch(r); };
    // Stands in for the recorder's side: a refusal text wins, otherwise the lock is tried without
    // waiting. On success the guard moves to the updater, and the capture lock stays taken for as
    // long as the updater keeps it.
    s.lock_for_update = [this]() -> Result<runtime::AsyncLock::Guard> {
      if (!capture_refusal_.empty()) return Err(capture_refusal_);
      auto g = capture_lock_.try_lock();
      if (!g) return Err("Let Quorvi finish working with your recording, then try again.");
      return std::move(*g);
    };
    s.install = [this](const UpdateDescriptor& d, const Bytes& b) -> Status {
      // Counted and recorded before the throw and the result below, so failed and throwing
      // attempts show up in installs_ as well.
      ++installs_;
      installed_version_ = d.version;
      installed_bytes_ = b ? *b : "";
      if (install_throws_) throw std::runtime_error("boom");
      return install_result_;
    };
    s.restart = [this] { ++restarts_; };
    s.error_line = [this](const std::string& line) { lines_.push_back(line); };
    return std::make_unique<DesktopUpdater>(settings_, std::move(s));
  }

  // A release `version` whose archive (`contents`) is signed as `signed_name`.
  void publish(const std::string& version, const std::string& contents, const std::string& signed_name = "",
               const testing::MinisignKey* key = nullptr) {
    // minisign writes the name of the signed file into its trusted comment. Signing the same bytes
    // under another name therefore gives a signature that matches the contents but names a
    // different release.
    fs::path file = dir_.path() / (signed_name.empty() ? archive_file_name(version) : signed_name);
    testing::write_file(file, contents);
    std::string sig = testing::sign_file(key ? *key : key_, file);
    // The feed carries the whole .minisig text in Base64. Publishing again replaces this document,
    // while archives of other versions stay available at their own addresses.
    feed_.answer(kFeed, 200, document(version, archive_url(version), testing::base64(sig)));
    feed_.answer(archive_url(version), 200, contents);
  }

  testing::TempDir dir_;
  testing::MinisignKey key_;
  UpdaterSettings settings_;
  FakeFeed feed_;
  runtime::AsyncLock capture_lock_;
  std::string capture_refusal_;
  int installs_ = 0, restarts_ = 0;
  std::string installed_version_, installed_bytes_;
  bool install_throws_ = false;
  Status install_result_ = Ok();
  std::vector<std::string> lines_;
};

// A check with nothing to offer succeeds with JSON null; it is not an error.
const Json kNull = Json(nullptr);
// For example, status("0.1.3", false) gives {"version":"0.1.3","ready":false}. Key order counts
// when ordered_json values are compared.
Json status(const std::string& v, bool ready) { return Json::parse(R"({"version":")" + v + R"(","ready":)" + (ready ? "true" : "false") + "}"); }

TEST_F(UpdaterTest, OnlyTheMainWindowManagesUpdates) {
  auto u = make();
  publish("0.1.3", "archive");
  // "Main" shows that the label is compared with its case. The zero request count below shows that
  // the refusal comes before any fetch.
  for (const char* label : {"recorder", "", "Main"}) {
    EXPECT_EQ(u->check(label).error(), kWrongWindow);
    EXPECT_EQ(u->download(label, "0.1.3").error(), kWrongWindow);
    EXPECT_EQ(u->install(label).error(), kWrongWindow);
  }
  EXPECT_EQ(feed_.count(), 0u);
}

TEST_F(UpdaterTest, NoPublicKeyMeansNoCheck) {
  settings_.pubkey = "";
  auto u = make();
  // A newer release is available, so the null and the zero count come from the updater stopping
  // before it asks the feed.
  publish("0.1.3", "archive");
  EXPECT_EQ(*u->check("main"), kNull);
  EXPECT_EQ(feed_.count(), 0u);
}

TEST_F(UpdaterTest, NewerReleaseAtTheExactAddressIsOffered) {
  auto u = make();
  publish("0.1.3", "archive");
  auto r = u->check("main");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"version":"0.1.3","ready":false})");
  ASSERT_EQ(feed_.count(), 1u);
  const auto& req = feed_.requests[0];
  EXPECT_EQ(req.url, kFeed);
  EXPECT_EQ(req.accept, "application/json");
  EXPECT_EQ(req.timeout, std::chrono::seconds(15));
}

TEST_F(UpdaterTest, NothingNewerMeansNull) {
  auto u = make();
  // Against the current 0.1.2, build metadata has no weight, so 0.1.2+build.7 is equal, and the
  // pre-release 0.1.2-rc.1 sorts before 0.1.2.
  for (const char* v : {"0.1.2", "0.1.1", "0.1.2+build.7", "0.1.2-rc.1", "0.0.9"}) {
    feed_.answer(kFeed, 200, document(v, archive_url(v), "c2ln"));
    EXPECT_EQ(*u->check("main"), kNull) << v;
  }
}

TEST_F(UpdaterTest, VersionWithBuildMetadataKeepsItsWrittenForm) {
  auto u = make();
  // 0.2.0-beta.1 is newer than 0.1.2 because the minor number decides first. The +7 plays no part
  // in that, yet must survive in the address and in the status. A check does not verify the
  // signature; that waits for the download.
  feed_.answer(kFeed, 200, document("0.2.0-beta.1+7", archive_url("0.2.0-beta.1+7"), "c2ln"));
  EXPECT_EQ(*u->check("main"), status("0.2.0-beta.1+7", false));
}

TEST_F(UpdaterTest, AnyOtherAddressIsNoUpdateAndClearsTheOfferedOne) {
  auto u = make();
  // These differ from the accepted address in version, file name, path, host or an added query, or
  // are no URL at all. The document still says 0.1.3, so the address alone causes the rejection.
  for (std::string url : {archive_url("0.1.2"), std::string(kBase) + "/Quorvi-0.1.3-x86_64.app.tar.gz",
                          std::string("http://127.0.0.1:4000/elsewhere/Quorvi-0.1.3-arm64.app.tar.gz"),
                          std::string("https://evil.example/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz"),
                          archive_url("0.1.3") + "?x", std::string("not a url")}) {
    // Puts a good offer in place each round; without one, the refused download below would prove
    // nothing about clearing.
    publish("0.1.3", "archive");
    ASSERT_EQ(*u->check("main"), status("0.1.3", false));
    feed_.answer(kFeed, 200, document("0.1.3", url, "c2ln"));
    EXPECT_EQ(*u->check("main"), kNull) << url;
    EXPECT_EQ(u->download("main", "0.1.3").error(), kUpdateChanged) << url;
  }
}

TEST_F(UpdaterTest, NoContentClearsTheOfferedUpdate) {
  auto u = make();
  publish("0.1.3", "archive");
  ASSERT_EQ(*u->check("main"), status("0.1.3", false));
  // 204 is a valid answer meaning no release, so it withdraws the offer, unlike the failures in
  // the next test.
  feed_.answer(kFeed, 204, "");
  EXPECT_EQ(*u->check("main"), kNull);
  EXPECT_EQ(u->download("main", "0.1.3").error(), kUpdateChanged);
}

TEST_F(UpdaterTest, FailedCheckLeavesTheOfferedUpdate) {
  auto u = make();
  struct Case {
    const char* what;
    std::function<void()> script;
  } cases[] = {
      {"redirect", [&] { feed_.answer(kFeed, 302, ""); }},
      {"server error", [&] { feed_.answer(kFeed, 500, "{}"); }},
      {"not found", [&] { feed_.answer(kFeed, 404, "{}"); }},
      {"bad JSON", [&] { feed_.answer(kFeed, 200, "{\"version\":"); }},
      {"missing platform", [&] { feed_.answer(kFeed, 200, document("0.1.4", archive_url("0.1.4"), "s", "darwin-aarch64")); }},
      {"bad version", [&] { feed_.answer(kFeed, 200, document("v0.1.4", archive_url("0.1.4"), "s")); }},
      {"time-out", [&] { feed_.fail(kFeed, "timed out"); }},
  };
  for (const auto& c : cases) {
    publish("0.1.3", "archive");
    ASSERT_EQ(*u->check("main"), status("0.1.3", false));
    // Replaces the feed document alone. The 0.1.3 archive keeps its answer, so the download below
    // can succeed from the remembered offer.
    c.script();
    EXPECT_EQ(u->check("main").error(), kCheckFailed) << c.what;
    // Still offered: a download of it goes ahead.
    EXPECT_EQ(*u->download("main", "0.1.3"), status("0.1.3", true)) << c.what;
    // The downloaded update would make the next check answer from memory and never reach the
    // scripted failure, so the next case needs a new updater.
    u = make();
  }
}

TEST_F(UpdaterTest, UnusableCheckerFailsWithoutARequest) {
  for (auto change : std::vector<std::function<void()>>{
           [&] { settings_.current_version = "0.1"; },
           [&] { settings_.download_base = "not a url"; },
           [&] { settings_.pubkey = "bm90IGEga2V5"; },
       }) {
    // Restores every setting a previous case may have broken, so that each round has a single bad
    // value.
    SetUp();
    change();
    auto u = make();
    EXPECT_EQ(u->check("main").error(), kCheckFailed);
    EXPECT_EQ(feed_.count(), 0u);
  }
}

TEST_F(UpdaterTest, DownloadVerifiesAndIsNotRepeated) {
  auto u = make();
  publish("0.1.3", "the archive");
  ASSERT_TRUE(u->check("main"));
  auto r = u->download("main", "0.1.3");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"version":"0.1.3","ready":true})");
  ASSERT_EQ(feed_.count(), 2u);
  // Index 0 is the check. The fake feed does not enforce the time-out or the size limit; the test
  // confirms that they are passed along.
  const auto& req = feed_.requests[1];
  EXPECT_EQ(req.url, archive_url("0.1.3"));
  EXPECT_EQ(req.accept, "application/octet-stream");
  EXPECT_EQ(req.timeout, std::chrono::seconds(900));
  EXPECT_EQ(req.max_body_bytes, kMaxArchiveBytes);
  EXPECT_TRUE(lines_.empty());

  // A second download and a later check answer from memory, even with a newer release out.
  publish("0.1.4", "newer");
  EXPECT_EQ(*u->download("main", "0.1.3"), status("0.1.3", true));
  EXPECT_EQ(*u->check("main"), status("0.1.3", true));
  EXPECT_EQ(feed_.count(), 2u);
}

TEST_F(UpdaterTest, DownloadOfAnotherVersionIsRefused) {
  auto u = make();
  EXPECT_EQ(u->download("main", "0.1.3").error(), kUpdateChanged);  // nothing offered
  publish("0.1.3", "archive");
  ASSERT_TRUE(u->check("main"));
  // Versions are matched as written: 0.1.3+0 has the same precedence as 0.1.3 but is still
  // refused.
  for (const char* v : {"0.1.4", "0.1.2", "v0.1.3", "0.1.3+0", " 0.1.3", ""})
    EXPECT_EQ(u->download("main", v).error(), kUpdateChanged) << v;
  // The one request is the check; refused downloads fetch nothing.
  EXPECT_EQ(feed_.count(), 1u);
}

TEST_F(UpdaterTest, FailedDownloadWritesOneLineAndKeepsTheOffer) {
  testing::MinisignKey other = testing::make_key(dir_.path(), "other");
  // `signature_at_check`: the signature was taken from the feed at the check, so only a
  // new check can bring a good one.
  struct Case {
    const char* what;
    std::function<void()> script;
    bool signature_at_check = false;
  } cases[] = {
      {"flipped byte", [&] { feed_.answer(archive_url("0.1.3"), 200, "the archivE"); }},
      {"redirect", [&] { feed_.answer(archive_url("0.1.3"), 302, ""); }},
      {"server error", [&] { feed_.answer(archive_url("0.1.3"), 500, "the archive"); }},
      {"transfer error", [&] { feed_.fail(archive_url("0.1.3"), "connection reset"); }},
      // A genuine older archive replayed as this release: its signature names another file.
      {"signed for another file", [&] { publish("0.1.3", "the archive", "Quorvi-0.1.1-arm64.app.tar.gz"); }, true},
      {"another key", [&] { publish("0.1.3", "the archive", "", &other); }, true},
      {"signature not Base64", [&] {
         feed_.answer(kFeed, 200, document("0.1.3", archive_url("0.1.3"), "untrusted comment: x"));
       }, true},
  };
  for (const auto& c : cases) {
    auto u = make();
    // Lines left by the previous case would break the count of one below.
    lines_.clear();
    publish("0.1.3", "the archive");
    // Runs before the check so that a bad signature in the feed becomes part of the offer. Cases
    // that spoil the archive leave the feed alone, so the check succeeds for them too.
    c.script();
    ASSERT_EQ(*u->check("main"), status("0.1.3", false)) << c.what;
    EXPECT_EQ(u->download("main", "0.1.3").error(), kDownloadFailed) << c.what;
    ASSERT_EQ(lines_.size(), 1u) << c.what;
    EXPECT_TRUE(lines_[0].starts_with("Desktop update download: ")) << lines_[0];
    // Bytes that failed to arrive or to verify are not kept for installing.
    EXPECT_EQ(u->install("main").error(), kDownloadFirst) << c.what;
    // The offer stays: a retry downloads again.
    publish("0.1.3", "the archive");
    if (c.signature_at_check) {
      // The feed is good again, but the download still uses the signature remembered from the
      // earlier check.
      EXPECT_EQ(u->download("main", "0.1.3").error(), kDownloadFailed) << c.what;
      ASSERT_EQ(*u->check("main"), status("0.1.3", false)) << c.what;
    }
    EXPECT_EQ(*u->download("main", "0.1.3"), status("0.1.3", true)) << c.what;
  }
}

TEST_F(UpdaterTest, ReleaseBindingCanBeSwitchedOff) {
  // The archive is signed under the 0.1.1 file name, which the previous test sees refused. With
  // the binding off, the same mismatch is accepted.
  settings_.require_signed_version = false;
  auto u = make();
  publish("0.1.3", "the archive", "Quorvi-0.1.1-arm64.app.tar.gz");
  ASSERT_TRUE(u->check("main"));
  EXPECT_EQ(*u->download("main", "0.1.3"), status("0.1.3", true));
}

TEST_F(UpdaterTest, LegacySignaturesVerify) {
  auto u = make();
  fs::path file = dir_.path() / archive_file_name("0.1.3");
  testing::write_file(file, "legacy archive");
  // Built by hand because publish() signs in minisign's default form, which signs a hash of the
  // file; the legacy form signs the contents directly.
  std::string sig = testing::sign_file(key_, file, /*legacy=*/true);
  feed_.answer(kFeed, 200, document("0.1.3", archive_url("0.1.3"), testing::base64(sig)));
  feed_.answer(archive_url("0.1.3"), 200, "legacy archive");
  ASSERT_TRUE(u->check("main"));
  EXPECT_EQ(*u->download("main", "0.1.3"), status("0.1.3", true));
}

class InstallFlowTest : public UpdaterTest {
 protected:
  std::unique_ptr<DesktopUpdater> ready() {
    auto u = make();
    publish("0.1.3", "the archive");
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function returns the updater.
    EXPECT_TRUE(u->check("main"));
    EXPECT_EQ(*u->download("main", "0.1.3"), status("0.1.3", true));
    return u;
  }
};

TEST_F(InstallFlowTest, NothingDownloadedYet) {
  auto u = make();
  EXPECT_EQ(u->install("main").error(), kDownloadFirst);
  publish("0.1.3", "the archive");
  ASSERT_TRUE(u->check("main"));
  // An offer alone is not enough; install needs bytes from a finished download.
  EXPECT_EQ(u->install("main").error(), kDownloadFirst);
  EXPECT_EQ(installs_, 0);
}

TEST_F(InstallFlowTest, RecordingRefusalIsPassedOnAndTheUpdateStaysReady) {
  auto u = ready();
  capture_refusal_ = "Stop the recording before restarting Quorvi.";
  EXPECT_EQ(u->install("main").error(), "Stop the recording before restarting Quorvi.");
  capture_refusal_.clear();
  // The second way to be refused: no message is set, but somebody holds the lock. It stays held to
  // the end of the test, so the check below also shows that checking does not need it.
  auto busy = capture_lock_.try_lock();
  ASSERT_TRUE(busy);
  EXPECT_EQ(u->install("main").error(), "Let Quorvi finish working with your recording, then try again.");
  EXPECT_EQ(installs_, 0);
  EXPECT_EQ(*u->check("main"), status("0.1.3", true));
}

TEST_F(InstallFlowTest, InstallErrorReleasesBothLocksAndKeepsTheBytes) {
  auto u = ready();
  install_result_ = Err("disk full");
  EXPECT_EQ(u->install("main").error(), kInstallFailed);
  EXPECT_EQ(lines_, std::vector<std::string>{"Desktop update install: disk full"});
  EXPECT_EQ(installed_bytes_, "the archive");
  EXPECT_EQ(restarts_, 0);
  // The guard is a temporary and unlocks at the end of the statement, which leaves the lock free
  // for the second install.
  EXPECT_TRUE(capture_lock_.try_lock());  // released
  EXPECT_EQ(*u->check("main"), status("0.1.3", true));  // our own lock too, and still ready

  install_result_ = Ok();
  // Succeeds without another download, from the bytes kept after the failure.
  EXPECT_TRUE(u->install("main"));
  EXPECT_EQ(installs_, 2);
}

TEST_F(InstallFlowTest, TaskWithoutResult) {
  auto u = ready();
  install_throws_ = true;  // runs on the real blocking pool
  // An installer that throws gives a different error from one that returns a failure, and writes
  // no error line. The locks and the ready update are kept intact in the same way.
  EXPECT_EQ(u->install("main").error(), kInstallNoResult);
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(capture_lock_.try_lock());
  EXPECT_EQ(*u->check("main"), status("0.1.3", true));
}

TEST_F(InstallFlowTest, SuccessRestartsAndKeepsBothLocks) {
  auto u = ready();
  ASSERT_TRUE(u->install("main"));
  EXPECT_EQ(installs_, 1);
  EXPECT_EQ(installed_version_, "0.1.3");
  EXPECT_EQ(installed_bytes_, "the archive");
  EXPECT_EQ(restarts_, 1);
  // The test's restart just counts, so the process lives on and the locks still held after a
  // successful install can be observed.
  EXPECT_FALSE(capture_lock_.try_lock());
  // Any further update command waits for good; leave it blocked (and the updater alive).
  DesktopUpdater* leaked = u.release();
  auto blocked = std::async(std::launch::async, [leaked] { return leaked->check("main").has_value(); });
  // A check of a ready update answers from memory, so still waiting after 100 ms points to the
  // updater's own lock.
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The destructor of a future from std::async waits for its task, which would hang the test here.
  // Moving it to the heap without deleting it keeps that destructor from running.
  new std::future<bool>(std::move(blocked));  // never joined: the thread stays blocked
}

TEST_F(UpdaterTest, EndToEndInstallReplacesTheApplication) {
  fs::path app = dir_.path() / "opt" / "Quorvi.app";
  testing::write_file(app / "bin" / "quorvi", "old", 0755);
  std::string archive = testing::app_archive("new program");

  UpdaterServices s;
  s.fetch = [this](const FetchRequest& r) { return feed_.fetch(r); };
  s.lock_for_update = [this]() -> Result<runtime::AsyncLock::Guard> {
    auto g = capture_lock_.try_lock();
    if (!g) return Err("busy");
    return std::move(*g);
  };
  // Uses the real directory installer, so the archive has to be a genuine tar.gz; the other
  // install tests get by with plain text because their installer just records it.
  s.install = app_dir_installer(app);
  s.restart = [this] { ++restarts_; };
  s.error_line = [this](const std::string& line) { lines_.push_back(line); };
  DesktopUpdater u(settings_, std::move(s));

  publish("0.1.3", archive);
  ASSERT_TRUE(u.check("main"));
  ASSERT_TRUE(u.download("main", "0.1.3"));
  auto r = u.install("main");
  // The returned error is a general message, so the first error line is added to show the actual
  // cause.
  ASSERT_TRUE(r) << r.error() << (lines_.empty() ? "" : lines_[0]);
  EXPECT_EQ(testing::read_file(app / "bin" / "quorvi"), "new program");
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterTest, NotInstalledFromAnAppDirectory) {
  UpdaterServices s;
  s.fetch = [this](const FetchRequest& r) { return feed_.fetch(r); };
  s.lock_for_update = [this]() -> Result<runtime::AsyncLock::Guard> { return std::move(*capture_lock_.try_lock()); };
  // Given an error in place of a directory, the installer holds it until install is called. Check
  // and download therefore still work, and the reason goes to the error line while the caller gets
  // the general failure.
  s.install = app_dir_installer(Err("this copy of Quorvi does not run from an installed Quorvi.app directory"));
  s.error_line = [this](const std::string& line) { lines_.push_back(line); };
  DesktopUpdater u(settings_, std::move(s));
  publish("0.1.3", "archive");
  ASSERT_TRUE(u.check("main"));
  ASSERT_TRUE(u.download("main", "0.1.3"));
  EXPECT_EQ(u.install("main").error(), kInstallFailed);
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "Desktop update install: this copy of Quorvi does not run from an installed Quorvi.app directory"});
}

}  // namespace
}  // namespace quorvi::features::updates
