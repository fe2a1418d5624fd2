// The release packager and the updater must agree: what scripts/package-update makes is
// accepted, verified and installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/updates/release.h"
#include "features/updates/updater.h"
#include "support.h"

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;

// Runs the real packaging script, then feeds its output through check, download and install. Only
// the network, the lock and the restart are replaced, so a disagreement about names, addresses,
// signature or archive layout fails here.
TEST(PackageUpdate, ProducesWhatTheUpdaterInstalls) {
  testing::TempDir dir;
  const std::string base = "http://127.0.0.1:4000/downloads/desktop";
  auto key = testing::make_key(dir.path(), "release");
  fs::path source = dir.path() / "src" / "Quorvi.app";
  testing::write_file(source / "bin" / "quorvi", "#!/bin/sh\necho new\n", 0755);
  testing::write_file(source / "share" / "data.txt", "data");
  fs::create_directories(source / "lib");
  fs::create_symlink("../share/data.txt", source / "lib" / "data-link");
  fs::path out = dir.path() / "out";
  // run_program gives the script's exit status, or -1 if it could not be run or was killed, so 0
  // means that it finished normally.
  ASSERT_EQ(testing::run_program({std::string(QUORVI_SOURCE_ROOT) + "/scripts/package-update", "--version",
                                  "0.1.3", "--key", key.secret.string(), "--out", out.string(), "--base",
                                  base, "--notes", "Line \"one\"\nand two", "--app", source.string()}),
            0);

  std::string doc = testing::read_file(out / "latest.json");
  // The entry is looked up under this build's own platform key, so the script has to write the
  // same key.
  auto release = parse_release_document(doc, platform_key());
  ASSERT_TRUE(release) << release.error();
  // The quotes and the line break must survive the JSON escaping done by the script.
  EXPECT_EQ(release->notes, "Line \"one\"\nand two");

  fs::path app = dir.path() / "opt" / "Quorvi.app";
  testing::write_file(app / "bin" / "quorvi", "old", 0755);
  std::string archive = testing::read_file(out / archive_file_name("0.1.3"));
  runtime::AsyncLock capture;
  UpdaterServices s;
  // Addresses are compared exactly and anything else gets 404, so a request built differently from
  // the published address fails. No server is needed at the base address.
  s.fetch = [&](const FetchRequest& r) -> Result<FetchResponse> {
    if (r.url == release_document_url(base)) return FetchResponse{200, doc};
    if (r.url == accepted_archive_url(base, "0.1.3")) return FetchResponse{200, archive};
    return FetchResponse{404, ""};
  };
  // Nothing else holds this lock, so try_lock gives a guard, which is moved out to the updater.
  s.lock_for_update = [&]() -> Result<runtime::AsyncLock::Guard> { return std::move(*capture.try_lock()); };
  // The real installer, pointed at the temporary app tree.
  s.install = app_dir_installer(app);
  std::vector<std::string> lines;
  s.error_line = [&](const std::string& line) { lines.push_back(line); };
  int restarts = 0;
  // Counting stands in for the restart, which would otherwise replace the test process.
  s.restart = [&] { ++restarts; };
  DesktopUpdater updater({key.public_base64(), true, base, "0.1.2", std::string(platform_key())}, std::move(s));

  // The order matters: check finds the version, download fetches and verifies it, install puts it
  // in place.
  ASSERT_EQ(updater.check("main")->dump(), R"({"version":"0.1.3","ready":false})");
  auto downloaded = updater.download("main", "0.1.3");
  ASSERT_TRUE(downloaded) << downloaded.error() << (lines.empty() ? "" : lines[0]);
  auto installed = updater.install("main");
  ASSERT_TRUE(installed) << installed.error() << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(testing::read_file(app / "bin" / "quorvi"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(testing::read_file(app / "lib" / "data-link"), "data");
}

TEST(PackageUpdate, RefusesWhatTheUpdaterWouldRefuse) {
  testing::TempDir dir;
  auto key = testing::make_key(dir.path(), "release");
  // Each tree holds an executable program, so the refusals below are due to the version text, the
  // absolute link or the directory name alone.
  fs::path good = dir.path() / "good" / "Quorvi.app";
  testing::write_file(good / "bin" / "quorvi", "#!/bin/sh\n", 0755);
  fs::path absolute_link = dir.path() / "abs" / "Quorvi.app";
  testing::write_file(absolute_link / "bin" / "quorvi", "#!/bin/sh\n", 0755);
  fs::create_symlink("/etc/passwd", absolute_link / "passwd");
  fs::path misnamed = dir.path() / "misnamed" / "Other.app";
  testing::write_file(misnamed / "bin" / "quorvi", "#!/bin/sh\n", 0755);

  // Every run shares one output directory, so the single check at the end shows that none of the
  // four left a feed document behind.
  auto run = [&](const std::string& version, const fs::path& app) {
    return testing::run_program({std::string(QUORVI_SOURCE_ROOT) + "/scripts/package-update", "--version",
                                 version, "--key", key.secret.string(), "--out", (dir.path() / "out").string(),
                                 "--base", "http://127.0.0.1:4000/downloads/desktop", "--app", app.string()});
  };
  // The first version has a leading "v", the second lacks its third number; parse_release_document
  // refuses the same two forms.
  EXPECT_NE(run("v0.1.3", good), 0);
  EXPECT_NE(run("0.1", good), 0);
  EXPECT_NE(run("0.1.3", absolute_link), 0);
  EXPECT_NE(run("0.1.3", misnamed), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "latest.json"));
}

}  // namespace
}  // namespace quorvi::features::updates
