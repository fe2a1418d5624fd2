// The command channel's argument decoding: any JSON text against every command; what is
// accepted holds exactly the command's keys, of their declared types.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/dispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvi::app;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Passing false turns off the parser's exceptions, so malformed text comes back as a discarded
  // value and ends the run early.
  Json args = Json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;
  for (const auto& spec : command_table()) {
    // Compares addresses, so a second table entry with the same name aborts here.
    if (find_command(spec.name) != &spec) std::abort();
    auto out = decode_args(spec, args);
    if (!out) continue;
    // Equal size plus a successful at() for each declared key leaves no room for an undeclared
    // one.
    if (!out->is_object() || out->size() != spec.args.size()) std::abort();
    for (const auto& a : spec.args) {
      const Json& v = out->at(a.key);
      bool ok = true;
      switch (a.type) {
        case ArgType::String: ok = v.is_string(); break;
        case ArgType::Boolean: ok = v.is_boolean(); break;
        case ArgType::Integer: ok = v.is_number_unsigned(); break;
        // The text 5 parses as an unsigned integer, so it passes as Number only if decoding stored
        // it as floating point.
        case ArgType::Number: ok = v.is_number_float(); break;
        case ArgType::StringOrNull: ok = v.is_string() || v.is_null(); break;
        case ArgType::Source:
        case ArgType::NoteMode: ok = v.is_string(); break;
      }
      if (!ok) std::abort();
    }
  }
  return 0;
}
