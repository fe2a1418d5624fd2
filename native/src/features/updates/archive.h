#pragma once
// Unpacking a verified update archive (.tar.gz) into a staging directory.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace quorvi::features::updates {

// The one top directory an update archive holds; the program is its bin/quorvi.
inline constexpr std::string_view kAppDirName = "Quorvi.app";
inline constexpr std::string_view kAppBinary = "bin/quorvi";

// What an archive may expand to: a gzip stream can unpack to a thousand times its size, and
// the largest archive a feed may offer (512 MiB) is far above any real build.
inline constexpr std::uint64_t kMaxUnpackedBytes = 1ull << 30;
// Each entry counts at least this much, so that a flood of empty entries is bounded too.
inline constexpr std::uint64_t kEntryOverheadBytes = 512;

// Extracts `archive` into the existing, empty directory `dest`, which then holds
// `dest`/Quorvi.app. Refused, with nothing outside `dest` touched: absolute paths, ".."
// components, entries outside the top directory, a second top directory, duplicate
// entries, hard links, devices, fifos and sockets, symbolic links that are absolute or
// lead out of the top directory, an archive that expands past `max_bytes` (the files'
// sizes plus kEntryOverheadBytes per entry), and an archive without an executable
// bin/quorvi.
// Mode rule: each entry keeps its permission bits from the archive, except set-user-id and
// set-group-id (never wanted on a program we start) and write for others (no other local
// user may change the program); directories also get read, write and search for the owner.
// So 04777 becomes 0775, 0644 stays 0644, a 01777 directory becomes 01775.
Status extract_app_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dest,
                           std::uint64_t max_bytes = kMaxUnpackedBytes);

}  // namespace quorvi::features::updates
