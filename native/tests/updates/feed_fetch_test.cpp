/*
 * Runs the updater's real HTTP fetch against a small server on 127.0.0.1. The fixture signs an
 * archive, serves a feed that names it, and builds a DesktopUpdater on top; the tests then call
 * check, then download, and compare the results with what the server saw. The handlers run on
 * server threads while the test body flips the redirect switches, so the switches and the hit
 * counter are atomic.
 */
#include "features/updates/feed_fetch.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "features/updates/release.h"
#include "support.h"

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;

// The feed on loopback, with the archive address answering a redirect to a good copy.
class LoopbackFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system picks a free port, so base_ can only be built after this call.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    base_ = "http://127.0.0.1:" + std::to_string(port_) + "/downloads/desktop";
    key_ = testing::make_key(dir_.path(), "release");
    fs::path file = dir_.path() / archive_file_name("0.1.3");
    testing::write_file(file, archive_);
    // The signed file holds the same archive_ bytes that the archive handler serves; otherwise the
    // download would not verify.
    signature_ = testing::base64(testing::sign_file(key_, file));

    server_.Get("/downloads/desktop/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      accept_ = req.get_header_value("Accept");
      if (redirect_feed_) {
        res.set_redirect(base_ + "/elsewhere.json");
        return;
      }
      nlohmann::json doc = {{"version", "0.1.3"},
                            {"platforms",
                             {{"linux-x86_64", {{"url", accepted_archive_url(base_, "0.1.3")}, {"signature", signature_}}}}}};
      res.set_content(doc.dump(), "application/json");
    });
    server_.Get("/downloads/desktop/" + archive_file_name("0.1.3"),
                [this](const httplib::Request&, httplib::Response& res) {
                  if (redirect_archive_) {
                    res.set_redirect(base_ + "/mirror.tar.gz");
                    return;
                  }
                  res.set_content(archive_, "application/octet-stream");
                });
    // Both redirect targets count their hits, so a client that follows a redirect is noticed
    // whatever it makes of the reply.
    auto followed = [this](const httplib::Request&, httplib::Response& res) {
      ++followed_;
      res.set_content(archive_, "application/octet-stream");
    };
    server_.Get("/downloads/desktop/mirror.tar.gz", followed);
    server_.Get("/downloads/desktop/elsewhere.json", followed);
    // Bound and listening already: early connections wait in the queue.
    thread_ = std::thread([this] { server_.listen_after_bind(); });

    // The settings name 0.1.2, below the feed's 0.1.3, and the platform key under which the feed
    // lists its entry.
    UpdaterSettings settings{key_.public_base64(), true, base_, "0.1.2", "linux-x86_64"};
    UpdaterServices services;
    services.fetch = http_feed_fetch();
    services.error_line = [this](const std::string& line) { lines_.push_back(line); };
    updater_ = std::make_unique<DesktopUpdater>(settings, std::move(services));
  }
  void TearDown() override {
    server_.stop();
    // The thread is not joinable when SetUp stopped at the port assertion, and joining it then
    // would throw.
    if (thread_.joinable()) thread_.join();
  }

  testing::TempDir dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string base_, signature_, accept_;
  std::string archive_ = "the archive bytes";
  testing::MinisignKey key_;
  std::atomic<bool> redirect_feed_{false}, redirect_archive_{false};
  std::atomic<int> followed_{0};
  std::vector<std::string> lines_;
  std::unique_ptr<DesktopUpdater> updater_;
};

TEST_F(LoopbackFeedTest, ChecksAndDownloadsOverHttp) {
  auto checked = updater_->check("main");
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->dump(), R"({"version":"0.1.3","ready":false})");
  EXPECT_EQ(accept_, "application/json");
  auto downloaded = updater_->download("main", "0.1.3");
  ASSERT_TRUE(downloaded) << downloaded.error() << (lines_.empty() ? "" : lines_[0]);
  EXPECT_EQ(downloaded->dump(), R"({"version":"0.1.3","ready":true})");
}

TEST_F(LoopbackFeedTest, RedirectsAreNotFollowed) {
  redirect_feed_ = true;
  EXPECT_EQ(updater_->check("main").error(), kCheckFailed);
  redirect_feed_ = false;
  // The feed answers normally again, so the download failure below comes from the archive's
  // redirect and not from a failed check.
  ASSERT_TRUE(updater_->check("main"));
  redirect_archive_ = true;
  EXPECT_EQ(updater_->download("main", "0.1.3").error(), kDownloadFailed);
  // One line in total: the refused check wrote none, the refused download wrote this one.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Desktop update download: the server answered HTTP 302");
  EXPECT_EQ(followed_, 0);
}

}  // namespace
}  // namespace quorvi::features::updates
