/*
 * Installs archives over a small app tree in a temporary directory and compares the whole
 * directory before and after. Good archives must replace the tree and leave nothing beside it;
 * refused ones, and errors raised after the swap, must leave the snapshot unchanged. InstallHooks
 * lowers the size bound or injects an error between swap and finish. The last tests cover finding
 * the app directory from a program path and restarting into the installed program.
 */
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

// The span borrows the string's memory. A temporary archive passed inline is fine, because it
// lives until the whole install_archive call has ended.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Everything below `root`, as "path -> contents or link target", so that a test sees any
// change anywhere in the tree.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // The link test must come first: is_regular_file follows links, so a link to a file would
    // otherwise be recorded as that file's contents. The iterator does not descend into linked
    // directories by default.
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
    // The app sits one level down, so a snapshot of dir_ also covers the app's siblings, where a
    // leftover staging directory or old tree would show.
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
  // Reading through the link proves that its relative target resolves inside the new tree; the
  // next line proves that the target text was kept as written.
  EXPECT_EQ(testing::read_file(app_ / "lib" / "data-link"), "data");
  EXPECT_EQ(fs::read_symlink(app_ / "lib" / "data-link"), "../share/data.txt");
  EXPECT_FALSE(fs::exists(app_ / "share" / "old.txt"));
  EXPECT_TRUE((fs::status(app_ / "bin" / "quorvi").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The old tree and the staging directory are gone.
  std::vector<fs::path> beside;
  for (const auto& e : fs::directory_iterator(app_.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<fs::path>{"Quorvi.app"});
}

// Modes stay as in the archive, without set-id bits and write for others.
TEST_F(InstallTest, KeepsTheArchiveModesWithoutSetIdOrWorldWrite) {
  auto archive = testing::make_tar_gz({
      {"Quorvi.app/bin/quorvi", Type::file, "p", 04777},
      {"Quorvi.app/bin/helper", Type::file, "h", 02750},
      {"Quorvi.app/share/data", Type::file, "d", 0644},
      {"Quorvi.app/share/private", Type::file, "s", 0600},
      {"Quorvi.app/tmp/", Type::dir, "", 01777},
      {"Quorvi.app/ro/", Type::dir, "", 0555},
  });
  auto installed = install_archive(bytes_of(archive), app_);
  ASSERT_TRUE(installed) << installed.error();
  // 04777 loses set-user-id (04000) and write for others (0002), giving 0775; 02750 loses
  // set-group-id, giving 0750. The sticky bit survives, so 01777 becomes 01775. The read-only
  // directory 0555 gains owner write and ends as 0755.
  for (const auto& [path, mode] : std::vector<std::pair<std::string, unsigned>>{
           {"bin/quorvi", 0775}, {"bin/helper", 0750}, {"share/data", 0644}, {"share/private", 0600},
           {"tmp", 01775}, {"ro", 0755}}) {
    struct stat st {};
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so a surviving
    // set-id bit fails the comparison.
    ASSERT_EQ(lstat((app_ / path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
}

// An archive that expands past the bound is refused before the swap, and leaves nothing.
TEST_F(InstallTest, ArchivesThatExpandTooFarAreRefused) {
  InstallHooks small;
  // The bound is 4 MiB, low enough for the test to pass it with small archives.
  small.max_unpacked_bytes = 4u << 20;
  const TarEntry program{"Quorvi.app/bin/quorvi", Type::file, "new", 0755};
  std::vector<TarEntry> many{program};
  // These entries have no contents, so a bound on file data alone would let them through. Their
  // tar headers count: 9000 times 512 bytes is 4,608,000, above the bound of 4,194,304.
  for (int i = 0; i < 9000; ++i) many.push_back({"Quorvi.app/d/" + std::to_string(i), Type::file, ""});
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
  } cases[] = {
      // 8 MiB of zeros packs into a few kilobytes.
      {"one large file", {program, {"Quorvi.app/share/zeros", Type::file, std::string(8u << 20, '\0')}}},
      {"files that add up", {program, {"Quorvi.app/a", Type::file, std::string(3u << 20, 'a')},
                             {"Quorvi.app/b", Type::file, std::string(2u << 20, 'b')}}},
      {"a flood of empty entries", many},
  };
  // In the second case neither file passes 4 MiB alone; only the sum of 3 MiB and 2 MiB does, so
  // the bound must hold for the archive as a whole.
  for (const auto& c : cases) {
    const std::string archive = testing::make_tar_gz(c.entries);
    // The packed archive stays below 512 KiB, so the refusal cannot be due to the size of the
    // input itself.
    EXPECT_LT(archive.size(), small.max_unpacked_bytes / 8) << c.what;
    auto st = install_archive(bytes_of(archive), app_, small);
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().find("expands past"), std::string::npos) << st.error();
    EXPECT_EQ(snapshot(dir_.path()), before_) << c.what;
  }
  // Just under the bound goes in.
  auto fits = install_archive(
      bytes_of(testing::make_tar_gz({program, {"Quorvi.app/share/zeros", Type::file, std::string(3u << 20, '\0')}})),
      app_, small);
  EXPECT_TRUE(fits) << fits.error();
}

// Most cases pair a valid program with one bad entry, so the refusal is due to that entry; the
// last ones lack a usable program. Link targets are judged from the link's own directory:
// "x/../../../escaped" in Quorvi.app/bin goes through bin/x, bin and Quorvi.app and then leaves
// the tree, although it starts with a harmless name.
TEST_F(InstallTest, UnsafeArchivesLeaveEverythingUntouched) {
  // Serves as the absolute path in one case, and is where "../escaped" would land if unpacked in
  // the apps directory.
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
  // The second input begins as a genuine gzip stream and breaks off after 60 bytes, so the failure
  // comes while reading rather than at the first bytes.
  for (std::string garbage : {std::string("not an archive"), testing::app_archive("new").substr(0, 60)}) {
    EXPECT_FALSE(install_archive(bytes_of(garbage), app_));
    EXPECT_EQ(snapshot(dir_.path()), before_);
  }
}

TEST_F(InstallTest, ErrorAfterTheSwapRestoresTheOldTree) {
  InstallHooks hooks;
  bool saw_new = false;
  // The hook runs once the new tree is in place. saw_new records that, so the unchanged snapshot
  // below shows a restored tree and not a swap that never happened.
  hooks.after_swap = [&](const fs::path& app) -> Status {
    saw_new = testing::read_file(app / "bin" / "quorvi") == "new program";
    return Err("disk trouble");
  };
  auto st = install_archive(bytes_of(testing::app_archive("new program")), app_, hooks);
  ASSERT_FALSE(st);
  // The hook's own error reaches the caller unchanged.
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

  // The program is found through bin/quorvi under the app directory, directly or through a link
  // such as launcher. The copy in build is executable too, but has no such directory around it.
  auto found = app_dir_of(app / "bin" / "quorvi");
  ASSERT_TRUE(found) << found.error();
  // The result is canonical, so the expected path must be as well in case the temporary directory
  // is reached through a link.
  EXPECT_EQ(*found, fs::canonical(app));
  EXPECT_EQ(app_dir_of(dir.path() / "launcher"), found);
  EXPECT_FALSE(app_dir_of(dir.path() / "build" / "quorvi"));
  EXPECT_FALSE(app_dir_of(dir.path() / "missing"));
}

TEST(Restart, ExecutesTheInstalledProgram) {
  testing::TempDir dir;
  fs::path app = dir.path() / "Quorvi.app";
  fs::path marker = dir.path() / "marker";
  // The script writes its own path and argument count to the marker. EXPECT_EXIT runs the restart
  // in a child process, so the program replaces only the child, exit code 0 is the script's, and
  // the file carries the result back.
  testing::write_file(app / "bin" / "quorvi", "#!/bin/sh\necho \"$0 $#\" > '" + marker.string() + "'\n", 0755);
  EXPECT_EXIT(restart_installed(app), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::read_file(marker), (app / "bin" / "quorvi").string() + " 0\n");
}

TEST(Restart, FailureWritesOneLineAndEndsTheProcess) {
  // With no program to start, control comes back to restart_installed, which must report the full
  // program path and exit with 1.
  EXPECT_EXIT(restart_installed("/nonexistent/Quorvi.app"), ::testing::ExitedWithCode(1),
              "^Desktop update restart: starting /nonexistent/Quorvi.app/bin/quorvi failed: .*\n$");
}

}  // namespace
}  // namespace quorvi::features::updates
