// Build-time tool: compresses every file of the web client's build output with brotli (one raw
// stream per file) and writes the sources of the embedded asset table.
//
//   embed_assets <dist dir> <output dir> [--quality N]
//
// Output: <output dir>/blobs/<n>.br, one per file; embedded_blobs.cpp, which pulls the blobs in
// with .incbin (the assembler copies the bytes, so even megabytes compile in milliseconds);
// embedded_assets.cpp, the table sorted by path. A missing or empty dist dir gives an empty
// table, so builds without the web client still link.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/" + path relative to dist, '/'-separated
  fs::path source;
  std::string compressed;
  std::string error;
};

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

void compress(Entry& e, int quality) {
  std::string input;
  if (!read_file(e.source, input)) {
    e.error = "cannot read " + e.source.string();
    return;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;  // the bound is 0 only when it would overflow
  e.compressed.resize(size);
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  const auto ext = e.source.extension().string();
  if (ext == ".js" || ext == ".mjs" || ext == ".css" || ext == ".html" || ext == ".json" || ext == ".svg" ||
      ext == ".txt")
    mode = BROTLI_MODE_TEXT;
  else if (ext == ".ttf" || ext == ".woff")
    mode = BROTLI_MODE_FONT;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(e.compressed.data()))) {
    e.error = "cannot compress " + e.source.string();
    return;
  }
  e.compressed.resize(size);
}

// A C++ string literal for any bytes: octal escapes keep the next character from joining them.
std::string cpp_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// A quoted string for the assembler, written inside a C++ string literal: escaped twice.
std::string asm_string(const std::string& s) {
  std::string out = "\\\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  return out + "\\\"";
}

// Changes whenever any blob changes, so the .incbin file is rebuilt even though the compiler
// does not list blobs as dependencies.
std::uint64_t fnv1a(const std::vector<Entry>& entries) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const auto& e : entries) {
    for (unsigned char c : e.path) mix(c);
    mix(0);
    for (unsigned char c : e.compressed) mix(c);
  }
  return h;
}

int usage() {
  std::fprintf(stderr, "usage: embed_assets <dist dir> <output dir> [--quality 0-11]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return usage();
  const fs::path dist = argv[1];
  const fs::path out_dir = argv[2];
  int quality = 9;
  if (argc == 5) {
    if (std::string(argv[3]) != "--quality") return usage();
    char* end = nullptr;
    long q = std::strtol(argv[4], &end, 10);
    if (!end || *end || q < 0 || q > 11) return usage();
    quality = static_cast<int>(q);
  }

  std::vector<Entry> entries;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const fs::path rel = it->path().lexically_relative(dist);
      // The web build's stamp marks the folder as complete; it is not part of the page.
      if (rel == ".stamp") continue;
      entries.push_back({"/" + rel.generic_string(), it->path(), {}, {}});
    }
    if (ec) {
      std::fprintf(stderr, "embed_assets: cannot list %s: %s\n", dist.c_str(), ec.message().c_str());
      return 1;
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  // Brotli at high quality is slow per byte; the files are independent, so use the cores.
  std::atomic<std::size_t> next{0};
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i)
    pool.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < entries.size();) compress(entries[k], quality);
    });
  for (auto& t : pool) t.join();
  for (const auto& e : entries)
    if (!e.error.empty()) {
      std::fprintf(stderr, "embed_assets: %s\n", e.error.c_str());
      return 1;
    }

  const fs::path blob_dir = out_dir / "blobs";
  fs::remove_all(blob_dir, ec);
  fs::create_directories(blob_dir, ec);
  if (ec) {
    std::fprintf(stderr, "embed_assets: cannot create %s: %s\n", blob_dir.c_str(), ec.message().c_str());
    return 1;
  }

  std::ostringstream blobs, table;
  blobs << "// Generated by embed_assets. Brotli streams pulled in by the assembler.\n"
        << "// content digest " << std::hex << fnv1a(entries) << std::dec << "\n";
  table << "// Generated by embed_assets: the embedded web assets, sorted by path.\n"
        << "#include <cstddef>\n#include <string_view>\n\n#include \"platform/shell/context.h\"\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const fs::path blob = fs::absolute(blob_dir / (std::to_string(i) + ".br"));
    if (!write_file(blob, entries[i].compressed)) {
      std::fprintf(stderr, "embed_assets: cannot write %s\n", blob.c_str());
      return 1;
    }
    for (unsigned char c : blob.string())
      if (c < 0x20 || c == 0x7f) {
        std::fprintf(stderr, "embed_assets: the output folder's name holds a control character\n");
        return 1;
      }
    const std::string sym = "quorvi_embedded_asset_" + std::to_string(i);
    blobs << "__asm__(\".section .rodata\\n\"\n"
          << "        \".balign 16\\n\"\n"
          << "        \".global " << sym << "\\n\"\n"
          << "        \".hidden " << sym << "\\n\"\n"
          << "        \".type " << sym << ", @object\\n\"\n"
          << "        \"" << sym << ":\\n\"\n"
          << "        \".incbin " << asm_string(blob.string()) << "\\n\"\n"
          << "        \".size " << sym << ", . - " << sym << "\\n\"\n"
          << "        \".previous\\n\");\n";
    table << "extern \"C\" const unsigned char " << sym << "[];\n";
  }

  table << "\nnamespace quorvi::app {\n";
  if (entries.empty()) {
    table << "\nconst shell::Asset* embedded_assets() { return nullptr; }\n"
          << "std::size_t embedded_asset_count() { return 0; }\n";
  } else {
    table << "namespace {\nconstexpr shell::Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
      table << "    {std::string_view(" << cpp_literal(entries[i].path) << ", " << entries[i].path.size()
            << "u), quorvi_embedded_asset_" << i << ", "
            << entries[i].compressed.size() << "u},\n";
    table << "};\n}  // namespace\n\n"
          << "const shell::Asset* embedded_assets() { return kAssets; }\n"
          << "std::size_t embedded_asset_count() { return " << entries.size() << "u; }\n";
  }
  table << "\n}  // namespace quorvi::app\n";

  if (!write_file(out_dir / "embedded_blobs.cpp", blobs.str()) ||
      !write_file(out_dir / "embedded_assets.cpp", table.str())) {
    std::fprintf(stderr, "embed_assets: cannot write into %s\n", out_dir.c_str());
    return 1;
  }
  std::size_t raw = 0, packed = 0;
  for (const auto& e : entries) {
    raw += fs::file_size(e.source, ec);
    packed += e.compressed.size();
  }
  std::printf("embed_assets: %zu files, %zu bytes, %zu compressed (quality %d)\n", entries.size(), raw, packed,
              quality);
  return 0;
}
