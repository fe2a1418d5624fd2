#pragma once
// A private application-data folder and drafts written into it, for the suites that keep
// recordings on disk.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "features/capture/drafts.h"
#include "tests/support/files.h"

namespace quorvi::testing {

inline namespace common {
inline const std::string kOwner = "user_2abcOWNER";
inline const std::string kOther = "user_2xyzOTHER";
inline const std::string kDraftId = "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f";
}  // namespace common

// The program's data folder when $XDG_DATA_HOME is `data_home`.
inline std::filesystem::path app_data_in(const std::filesystem::path& data_home) {
  return data_home / "app.quorvi.desktop";
}

// Where `owner`'s draft lives when $XDG_DATA_HOME is `data_home`.
inline std::filesystem::path owner_dir_in(const std::filesystem::path& data_home, const std::string& owner) {
  return app_data_in(data_home) / "capture-drafts" / features::capture::owner_folder_name(owner);
}

// A fresh folder used as $XDG_DATA_HOME; removed at the end.
class DataHome {
 public:
  explicit DataHome(const std::string& prefix) : folder_(prefix) {
    ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
  }
  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path app_data() const { return app_data_in(root()); }
  std::filesystem::path owner_dir(const std::string& owner) const { return owner_dir_in(root(), owner); }

 private:
  TempFolder folder_;
};

// A draft as the program leaves it before its first send: the record and the recording.
inline void write_draft(const std::filesystem::path& dir, const std::string& owner, const std::string& id,
                        const std::string& wav) {
  write_file(dir / "draft.json",
             R"({"id":")" + id + R"(","owner":")" + owner + R"(","durationMs":0,"lockedMode":null})");
  write_file(dir / "recording.wav", wav);
}

}  // namespace quorvi::testing
