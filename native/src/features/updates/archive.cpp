/*
 * Unpacks a gzipped tar archive held in memory into an existing directory, and accepts it only if
 * it holds a single application directory with an executable program inside. It works in one pass:
 * each entry's name, type and declared size are checked before that entry is written. The set of
 * names and the byte budget carry over from one entry to the next. An error return leaves the
 * entries already written in place, so clearing the directory is up to the caller.
 */
#include "features/updates/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;

// Frees the reader on every early return. The disk writer needs a different libarchive call, hence
// the second deleter.
struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Copies the message out of the handle, so the result outlives it. libarchive may have no message,
// and then only the given text is returned.
std::string archive_error(archive* a, std::string_view what) {
  const char* msg = archive_error_string(a);
  return std::string(what) + (msg ? std::string(": ") + msg : std::string());
}

// Splits an entry name into components, dropping "." and empty ones. nullopt for
// absolute names and ".." anywhere.
std::optional<std::vector<std::string>> components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    // "A/./b//c" gives A, b and c. A name made only of dots and slashes, such as "./", gives an
    // empty list, which the caller refuses.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return parts;
}

// A link's target stays inside the top directory. ".." is allowed only as leading
// components: resolved against the link's own directory, which extraction guarantees to
// be made of real directories, so later links along the target cannot change where the
// ".." steps end up.
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  // The caller has already refused a link that is itself the top directory, so link_parts has at
  // least two components and the subtraction below cannot wrap.
  if (target.empty() || target.front() == '/') return false;
  // Depth of the link's directory below the top directory.
  std::size_t depth = link_parts.size() - 2;
  bool leading = true;
  std::size_t up = 0;
  while (!target.empty()) {
    std::size_t slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (!leading) return false;
      // For a link at A/b/c/link the depth is 2: "../../x" still lands in A, while a third ".."
      // would leave it.
      if (++up > depth) return false;
    } else if (!part.empty() && part != ".") {
      leading = false;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

Status extract_app_archive(std::span<const std::uint8_t> bytes, const fs::path& dest, std::uint64_t max_bytes) {
  std::error_code ec;
  // libarchive refuses to write through any symbolic link on the way; the destination's
  // own ancestors may legitimately be links, so work below its canonical path.
  fs::path root = fs::canonical(dest, ec);
  if (ec) return Err("the staging directory is missing: " + ec.message());

  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return Err("the archive reader could not be created");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Restoring permissions bypasses the process umask, which is why each entry's mode is masked
  // before it is written.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return Err(archive_error(in.get(), "the update archive cannot be read"));

  std::set<std::string> seen;
  bool any = false;
  std::uint64_t budget = max_bytes;
  // Compares before subtracting, so the unsigned budget cannot wrap below zero.
  const auto spend = [&budget](std::uint64_t n) {
    if (n > budget) return false;
    budget -= n;
    return true;
  };
  const std::string too_large = "the update archive expands past " + std::to_string(max_bytes) + " bytes";
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return Err(archive_error(in.get(), "the update archive is damaged"));

    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    auto parts = components(name);
    if (!parts || parts->empty()) return Err("the update archive holds an unsafe path: " + name);
    if ((*parts)[0] != kAppDirName)
      return Err("the update archive holds something besides " + std::string(kAppDirName) + ": " + name);
    std::string relative;
    for (const auto& p : *parts) relative += (relative.empty() ? "" : "/") + p;
    // The cleaned name is compared, so "A/./b" and "A/b" count as the same entry.
    if (!seen.insert(relative).second) return Err("the update archive holds " + relative + " twice");

    // The file type checks below would not single out a hard link, so it is tested separately.
    if (archive_entry_hardlink(entry)) return Err("the update archive holds a hard link: " + relative);
    mode_t type = archive_entry_filetype(entry);
    if (parts->size() == 1 && type != AE_IFDIR)
      return Err(std::string(kAppDirName) + " in the update archive is not a directory");
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*parts, target))
        return Err("the update archive holds a link leading outside the application: " + relative);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return Err("the update archive holds a special file: " + relative);
    }

    const la_int64_t declared = type == AE_IFREG ? archive_entry_size(entry) : 0;
    // The sign is tested first, since the cast would turn a negative size into a huge one. The
    // fixed charge per entry makes an archive of countless empty files run out of budget too.
    if (declared < 0 || !spend(kEntryOverheadBytes) || !spend(static_cast<std::uint64_t>(declared)))
      return Err(too_large);

    // Drops set-user-id, set-group-id and write access for others: 04777 becomes 0775.
    mode_t perm = archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID | S_IWOTH) & 07777;
    if (type == AE_IFDIR) perm |= 0700;  // we must be able to fill and later remove it
    archive_entry_set_perm(entry, perm);
    // The checked relative name is put below the canonical root, so the writer does not depend on
    // the current directory.
    archive_entry_set_pathname(entry, (root / relative).c_str());

    r = archive_write_header(out.get(), entry);
    if (r != ARCHIVE_OK) return Err(archive_error(out.get(), "extracting " + relative + " failed"));
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      // Ends normally only with ARCHIVE_EOF; any other result is reported as damage after the
      // loop. With 100 bytes declared, a block of 20 at offset 90 is refused.
      while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
        // The data may not run past the size the entry declared (and was counted with).
        if (offset < 0 || static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(declared))
          return Err(too_large);
        if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
          return Err(archive_error(out.get(), "writing " + relative + " failed"));
      }
      if (r != ARCHIVE_EOF) return Err(archive_error(in.get(), "the update archive is damaged"));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return Err(archive_error(out.get(), "extracting " + relative + " failed"));
    any = true;
  }
  // libarchive puts off some directory permissions and times until the close, so it must succeed
  // before the program is looked at.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return Err(archive_error(out.get(), "finishing the extraction failed"));
  if (!any) return Err("the update archive is empty");

  fs::path binary = root / kAppDirName / kAppBinary;
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the program's place is refused. The
  // regular-file test is needed because a directory can pass the X_OK check as well.
  if (lstat(binary.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(binary.c_str(), X_OK) != 0)
    return Err("the update archive holds no program at " + std::string(kAppDirName) + "/" +
               std::string(kAppBinary));
  return Ok();
}

}  // namespace quorvi::features::updates
