// `cmake --install` lays the program out where it can run, find its icon and update itself,
// with a launcher entry that starts it; an update archive of the build is exactly that
// application directory.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "features/updates/archive.h"
#include "features/updates/install.h"
#include "features/updates/release.h"
#include "support.h"

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;

const fs::path kBuild = QUORVI_BUILD_DIR;
const fs::path kSource = QUORVI_SOURCE_ROOT;
// What the application directory holds, installed or unpacked from an update.
const std::vector<std::string> kAppFiles = {"bin/quorvi", "lib/web-extensions/quorvi-page-events.so",
                                            "share/icons/quorvi-tray.png", "share/runtime-packages"};

std::map<std::string, std::string> read_desktop_entry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::istringstream in(read_file(file));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line.starts_with('#')) continue;
    EXPECT_FALSE(keys.contains(line.substr(0, eq))) << "duplicate key in " << line;
    keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// The arguments of an Exec value as GLib's launcher reads them: the value's string escapes
// first, then %% for % (field codes expand before the quotes are parsed), then
// double-quoted arguments with their backslash escapes.
std::vector<std::string> exec_arguments(const std::string& value) {
  std::string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      s += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      s += value[i];
    }
  }
  for (auto p = s.find("%%"); p != std::string::npos; p = s.find("%%", p + 1)) s.replace(p, 2, "%");
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false, quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos) {
        arg += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        arg += c;
      }
    } else if (c == ' ') {
      if (in_arg) args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else if (c == '"') {
      quoted = in_arg = true;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  EXPECT_FALSE(quoted) << "unterminated quote in " << value;
  if (in_arg) args.push_back(arg);
  return args;
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(InstallLayout, PutsTheProgramItsIconAndItsLauncherEntryInPlace) {
  testing::TempDir dir;
  // Characters a launcher entry must quote or escape.
  const fs::path prefix = dir.path() / "Apps & tools 100%";
  const fs::path staged = dir.path() / "staged";
  ASSERT_EQ(run_program({"/usr/bin/env", "DESTDIR=" + staged.string(), QUORVI_CMAKE, "--install", kBuild.string(),
                         "--prefix", prefix.string()}),
            0);
  // DESTDIR moves the files, never what they name.
  const fs::path root = staged / prefix.relative_path();
  const fs::path app = root / "Quorvi.app";
  EXPECT_EQ(tree(app), kAppFiles);
  EXPECT_TRUE(read_file(app / "bin" / "quorvi") == read_file(kBuild / "quorvi")) << "bin/quorvi is not the build's program";
  EXPECT_TRUE((fs::status(app / "bin" / "quorvi").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(read_file(app / "share" / "icons" / "quorvi-tray.png"), read_file(kSource / "native" / "icons" / "icon.png"));
  // The updater accepts it as an installed application directory.
  auto found = app_dir_of(app / "bin" / "quorvi");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(app));

  auto entry = read_desktop_entry(root / "share" / "applications" / "app.quorvi.desktop.desktop");
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Quorvi");
  EXPECT_EQ(entry["MimeType"], "x-scheme-handler/quorvi-desktop;");
  EXPECT_EQ(exec_arguments(entry["Exec"]),
            (std::vector<std::string>{(prefix / "Quorvi.app" / "bin" / "quorvi").string(), "%u"}));
  EXPECT_EQ(entry["Icon"], (prefix / "Quorvi.app" / "share" / "icons" / "quorvi-tray.png").string());
}

TEST(InstallLayout, PlainPrefixGivesThePlainExecLine) {
  testing::TempDir dir;
  const fs::path prefix = dir.path() / "opt";
  ASSERT_EQ(run_program({QUORVI_CMAKE, "--install", kBuild.string(), "--component", "desktop-entry", "--prefix",
                         prefix.string()}),
            0);
  auto entry = read_desktop_entry(prefix / "share" / "applications" / "app.quorvi.desktop.desktop");
  EXPECT_EQ(entry["Exec"], (prefix / "Quorvi.app" / "bin" / "quorvi").string() + " %u");
  // The entry alone: the application directory is another component.
  EXPECT_FALSE(fs::exists(prefix / "Quorvi.app"));
}

TEST(InstallLayout, UpdateArchiveOfTheBuildIsItsApplicationDirectory) {
  testing::TempDir dir;
  auto key = testing::make_key(dir.path(), "release");
  std::string version = read_file(kBuild / "quorvi-version.txt");
  version = version.substr(0, version.find('\n'));
  const fs::path out = dir.path() / "out";
  const std::string script = (kSource / "scripts" / "package-update").string();
  ASSERT_EQ(run_program({script, "--key", key.secret.string(), "--out", out.string(), "--base",
                         "http://127.0.0.1:4000/downloads/desktop", "--build", kBuild.string()}),
            0);

  const std::string archive = read_file(out / archive_file_name(version));
  ASSERT_FALSE(archive.empty());
  const fs::path unpacked = dir.path() / "unpacked";
  fs::create_directories(unpacked);
  auto extracted = extract_app_archive(
      {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()}, unpacked);
  ASSERT_TRUE(extracted) << extracted.error();
  // No launcher entry: it names the install location, which the archive cannot know.
  EXPECT_EQ(tree(unpacked / "Quorvi.app"), kAppFiles);
  EXPECT_TRUE(read_file(unpacked / "Quorvi.app" / "bin" / "quorvi") == read_file(kBuild / "quorvi"));
  auto release = parse_release_document(read_file(out / "latest.json"), platform_key());
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version.to_string(), version);

  // An archive named for another version than the program reports would be offered to it
  // again after every install.
  EXPECT_NE(run_program({script, "--version", "999.0.0", "--key", key.secret.string(), "--out",
                         (dir.path() / "other").string(), "--base", "http://127.0.0.1:4000/downloads/desktop",
                         "--build", kBuild.string()}),
            0);
  EXPECT_FALSE(fs::exists(dir.path() / "other" / archive_file_name("999.0.0")));
}

}  // namespace
}  // namespace quorvi::features::updates
