#include <sys/stat.h>

#include <gtest/gtest.h>

#include "features/updates/archive.h"
#include "features/updates/install.h"
#include "support.h"

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;
using Type = TarEntry::Type;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Everything below `root`, as "path -> contents or link target", so that a test sees any
// change anywhere in the tree.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = testing::read_file(it->path());
    else
      out[rel] = "<dir>";
  }
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.path() / "apps" / "Quorvi.app";
    testing::write_file(app_ / "bin" / "quorvi", "old program", 0755);
    testing::write_file(app_ / "share" / "old.txt", "old data");
    before_ = snapshot(dir_.path());
  }
  testing::TempDir dir_;
  fs::path app_;
  std::map<std::string, std::string> before_;
};

TEST_F(InstallTest, ReplacesTheInstalledTree) {
  auto st = install_archive(bytes_of(testing::app_archive("new program")), app_);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(testing::read_file(app_ / "bin" / "quorvi"), "new program");
  EXPECT_EQ(testing::read_file(app_ / "lib" / "data-link"), "data");
  EXPECT_EQ(fs::read_symlink(app_ / "lib" / "data-link"), "../share/data.txt");
  EXPECT_FALSE(fs::exists(app_ / "share" / "old.txt"));
  EXPECT_TRUE((fs::status(app_ / "bin" / "quorvi").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The old tree and the staging directory are gone.
  std::vector<fs::path> beside;
  for (const auto& e : fs::directory_iterator(app_.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<fs::path>{"Quorvi.app"});
}

TEST_F(InstallTest, DropsSetIdBitsAndWorldWrite) {
  auto archive = testing::make_tar_gz({
      {"Quorvi.app/bin/quorvi", Type::file, "p", 06777},
      {"Quorvi.app/tmp/", Type::dir, "", 01777},
  });
  ASSERT_TRUE(install_archive(bytes_of(archive), app_));
  struct stat st {};
  ASSERT_EQ(lstat((app_ / "bin" / "quorvi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  ASSERT_EQ(lstat((app_ / "tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
}

TEST_F(InstallTest, UnsafeArchivesLeaveEverythingUntouched) {
  const std::string outside = (dir_.path() / "escaped").string();
  const TarEntry program{"Quorvi.app/bin/quorvi", Type::file, "new", 0755};
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"dot-dot at the top", {program, {"../escaped", Type::file, "x"}}},
      {"dot-dot inside", {program, {"Quorvi.app/../../escaped", Type::file, "x"}}},
      {"absolute path", {program, {outside, Type::file, "x"}}},
      {"second top directory", {program, {"Other.app/bin/quorvi", Type::file, "x"}}},
      {"top-level file", {program, {"README", Type::file, "x"}}},
      {"top is a link", {{"Quorvi.app", Type::symlink, "../apps/Quorvi.app"}}},
      {"absolute link", {program, {"Quorvi.app/etc", Type::symlink, "/etc"}}},
      {"link climbing out", {program, {"Quorvi.app/bin/up", Type::symlink, "../../escaped"}}},
      {"link climbing out in the middle", {program, {"Quorvi.app/bin/up", Type::symlink, "x/../../../escaped"}}},
      {"write through a link", {program, {"Quorvi.app/l", Type::symlink, "bin"}, {"Quorvi.app/l/evil", Type::file, "x"}}},
      {"hard link", {program, {"Quorvi.app/bin/copy", Type::hardlink, "Quorvi.app/bin/quorvi"}}},
      {"device", {program, {"Quorvi.app/null", Type::chardev, ""}}},
      {"fifo", {program, {"Quorvi.app/pipe", Type::fifo, ""}}},
      {"duplicate entry", {program, {"Quorvi.app/bin/quorvi", Type::file, "again", 0755}}},
      {"no program", {{"Quorvi.app/share/data", Type::file, "x"}}},
      {"program not executable", {{"Quorvi.app/bin/quorvi", Type::file, "x", 0644}}},
      {"program is a directory", {{"Quorvi.app/bin/quorvi/", Type::dir, "", 0755}}},
      {"empty archive", {}},
  };
  for (const auto& c : cases) {
    auto st = install_archive(bytes_of(testing::make_tar_gz(c.entries)), app_);
    EXPECT_FALSE(st) << c.what;
    EXPECT_EQ(snapshot(dir_.path()), before_) << c.what;
    EXPECT_FALSE(fs::exists(outside)) << c.what;
  }
  for (std::string garbage : {std::string("not an archive"), testing::app_archive("new").substr(0, 60)}) {
    EXPECT_FALSE(install_archive(bytes_of(garbage), app_));
    EXPECT_EQ(snapshot(dir_.path()), before_);
  }
}

TEST_F(InstallTest, ErrorAfterTheSwapRestoresTheOldTree) {
  InstallHooks hooks;
  bool saw_new = false;
  hooks.after_swap = [&](const fs::path& app) -> Status {
    saw_new = testing::read_file(app / "bin" / "quorvi") == "new program";
    return Err("disk trouble");
  };
  auto st = install_archive(bytes_of(testing::app_archive("new program")), app_, hooks);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "disk trouble");
  EXPECT_TRUE(saw_new);
  EXPECT_EQ(snapshot(dir_.path()), before_);
}

TEST_F(InstallTest, MissingInstalledTreeIsAnError) {
  EXPECT_FALSE(install_archive(bytes_of(testing::app_archive("new")), dir_.path() / "nowhere" / "Quorvi.app"));
}

TEST(AppDir, FoundOnlyFromAnInstalledProgram) {
  testing::TempDir dir;
  fs::path app = dir.path() / "opt" / "Quorvi.app";
  testing::write_file(app / "bin" / "quorvi", "#!/bin/sh\n", 0755);
  testing::write_file(dir.path() / "build" / "quorvi", "#!/bin/sh\n", 0755);
  fs::create_symlink(app / "bin" / "quorvi", dir.path() / "launcher");

  auto found = app_dir_of(app / "bin" / "quorvi");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(app));
  EXPECT_EQ(app_dir_of(dir.path() / "launcher"), found);
  EXPECT_FALSE(app_dir_of(dir.path() / "build" / "quorvi"));
  EXPECT_FALSE(app_dir_of(dir.path() / "missing"));
}

TEST(Restart, ExecutesTheInstalledProgram) {
  testing::TempDir dir;
  fs::path app = dir.path() / "Quorvi.app";
  fs::path marker = dir.path() / "marker";
  testing::write_file(app / "bin" / "quorvi", "#!/bin/sh\necho \"$0 $#\" > '" + marker.string() + "'\n", 0755);
  EXPECT_EXIT(restart_installed(app), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::read_file(marker), (app / "bin" / "quorvi").string() + " 0\n");
}

TEST(Restart, FailureWritesOneLineAndEndsTheProcess) {
  EXPECT_EXIT(restart_installed("/nonexistent/Quorvi.app"), ::testing::ExitedWithCode(1),
              "^Desktop update restart: starting /nonexistent/Quorvi.app/bin/quorvi failed: .*\n$");
}

}  // namespace
}  // namespace quorvi::features::updates
