// Writes a small distribution folder for the asset tests: text pages and routes, a binary file
// larger than the decoder's output buffer, an empty file, a name that needs percent-encoding,
// and the web build's stamp (which must not be embedded).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

static bool put(const fs::path& root, const std::string& rel, const std::string& data) {
  fs::path p = root / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixture_dist <dir>\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code ec;
  fs::remove_all(root, ec);

  // Every byte value, then pseudo-random bytes that brotli cannot shrink much.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::uint32_t x = 2463534242u;
  while (binary.size() < 300 * 1024) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    binary += static_cast<char>(x & 0xff);
  }
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "console.log(\"line " + std::to_string(i) + "\");\n";

  bool ok = put(root, "index.html",
                "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Quorvi</title></head>"
                "<body><div id=\"root\"></div></body></html>\n") &&
            put(root, "about.html", "<!doctype html><title>about</title>\n") &&
            put(root, "docs/index.html", "<!doctype html><title>docs</title>\n") &&
            put(root, "guide.html", "<!doctype html><title>guide page</title>\n") &&
            put(root, "guide/index.html", "<!doctype html><title>guide folder</title>\n") &&
            put(root, "assets/index-abc123.js", text) &&
            put(root, "assets/index-abc123.css", "body{margin:0}\n") &&
            put(root, "assets/KaTeX_Main-Regular-x1.woff2", binary.substr(0, 5000)) &&
            put(root, "quorvi-mark.png", binary) &&
            put(root, "assistant-visual.txt", "<!doctype html><p>visual host</p>\n") &&
            put(root, "with space.txt", "spaced\n") &&
            put(root, "odd\"name\\?.txt", "quoted\n") &&  // must survive as a C++ literal
            put(root, "caf\xc3\xa9.txt", "accent\n") &&
            put(root, "empty.json", "") &&
            put(root, ".stamp", "");
  if (!ok) {
    std::fprintf(stderr, "make_fixture_dist: cannot write into %s\n", root.c_str());
    return 1;
  }
  return 0;
}
