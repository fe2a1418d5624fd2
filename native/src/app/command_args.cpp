// The command table and the strict decoding of each command's arguments.
#include <limits>

#include "app/dispatcher.h"

namespace quorvi::app {

namespace {
constexpr const char* kAuthRefusal = "Action unavailable here.";
constexpr const char* kCaptureRefusal = "Open Quorvi to manage this recording.";
constexpr const char* kUpdateRefusal = "Open Quorvi to manage updates.";
constexpr const char* kMoveRefusal = "Move the recorder from its grip.";
}  // namespace

// The table is a function-local static, built on the first call and kept until the process ends,
// so pointers to its rows stay valid. The dispatcher relies on that when it hands such a pointer
// to work that may run later on a worker. A row with rule Main or Recorder needs a refusal text,
// because the dispatcher passes it on as a std::string; null is left to rows with rule Any, where
// it is not read.
const std::vector<CommandSpec>& command_table() {
  using A = ArgType;
  using W = WindowRule;
  static const std::vector<CommandSpec> table = {
      {"auth_configure", {{"publishableKey", A::String}, {"testMode", A::Boolean}}, W::Main, kAuthRefusal, false},
      {"auth_begin", {}, W::Main, kAuthRefusal, false},
      {"auth_token", {}, W::Main, kAuthRefusal, false},
      {"auth_dev_sign_in", {{"email", A::String}, {"password", A::String}}, W::Main, kAuthRefusal, false},
      {"auth_sign_out", {}, W::Main, kAuthRefusal, false},
      {"open_account_link", {{"destination", A::String}}, W::Main, kAuthRefusal, true},
      {"capture_state", {}, W::Any, nullptr, true},
      {"capture_start",
       {{"source", A::Source},
        {"microphoneId", A::StringOrNull},
        {"maxRecordingMinutes", A::Integer},
        {"audioMaxBytes", A::Integer}},
       W::Main,
       kCaptureRefusal,
       false},
      {"capture_pause", {}, W::Any, nullptr, true},
      {"capture_stop", {}, W::Any, nullptr, true},
      {"capture_draft", {}, W::Main, kCaptureRefusal, false},
      {"capture_clear", {{"id", A::String}}, W::Main, kCaptureRefusal, false},
      {"capture_export", {{"id", A::String}}, W::Main, kCaptureRefusal, false},
      {"capture_upload",
       {{"id", A::String}, {"mode", A::NoteMode}, {"maxRecordingMinutes", A::Integer}, {"audioMaxBytes", A::Integer}},
       W::Main,
       kCaptureRefusal,
       false},
      {"capture_list_microphones", {}, W::Main, kCaptureRefusal, false},
      {"capture_overlay", {{"expanded", A::Boolean}}, W::Any, nullptr, false},
      {"capture_move_overlay", {{"dx", A::Number}, {"dy", A::Number}}, W::Recorder, kMoveRefusal, true},
      {"desktop_update_check", {}, W::Main, kUpdateRefusal, false},
      {"desktop_update_download", {{"version", A::String}}, W::Main, kUpdateRefusal, false},
      {"desktop_update_install", {}, W::Main, kUpdateRefusal, false},
  };
  return table;
}

// Names match exactly, case included, and the first matching row wins. The result points into the
// static table, so the caller does not own it; null means the name is not a command.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : command_table())
    if (name == c.name) return &c;
  return nullptr;
}

namespace {

// For example, `capture_clear` called without its key gives: invalid args `id` for command
// `capture_clear`: missing required key.
std::string arg_error(const CommandSpec& spec, const char* key, const std::string& why) {
  return std::string("invalid args `") + key + "` for command `" + spec.name + "`: " + why;
}

const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::String: return "a string";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Integer: return "a non-negative whole number";
    case ArgType::Number: return "a number";
    case ArgType::StringOrNull: return "a string or null";
    case ArgType::Source: return "one of \"microphone\", \"system\", \"both\"";
    case ArgType::NoteMode: return "one of \"general\", \"meeting\", \"study\"";
  }
  return "a value";
}

bool one_of(const Json& v, std::initializer_list<const char*> names) {
  // This test has to come first, because taking a string reference from a value of another type
  // throws.
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

// Walks the row's arguments, not the caller's object, and builds a new object, which is how
// unlisted keys fall away. It stops at the first bad argument in table order, so an empty object
// for `capture_upload` reports only `id`.
Result<Json> decode_args(const CommandSpec& spec, const Json& args) {
  Json out = Json::object();
  const bool is_object = args.is_object();
  for (const auto& a : spec.args) {
    // Arguments that are not an object count as having no keys. A command without arguments still
    // accepts them, while the others fail at their first required key.
    const bool present = is_object && args.contains(a.key);
    if (!present) {
      if (a.type == ArgType::StringOrNull) {
        out[a.key] = nullptr;
        continue;
      }
      return Err(arg_error(spec, a.key, "missing required key"));
    }
    const Json& v = args.at(a.key);
    bool ok = false;
    switch (a.type) {
      case ArgType::String: ok = v.is_string(); break;
      case ArgType::Boolean: ok = v.is_boolean(); break;
      case ArgType::Integer:
        // The unsigned test comes first because reading a value of 2^63 or more as int64 would
        // turn it negative and refuse it. The second test takes values held as signed, so 5 passes
        // and -1 does not. 5.0 is held as floating point and is refused, as is a parsed whole
        // number too large for 64 bits.
        ok = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
        break;
      case ArgType::Number: ok = v.is_number(); break;
      case ArgType::StringOrNull: ok = v.is_string() || v.is_null(); break;
      case ArgType::Source: ok = one_of(v, {"microphone", "system", "both"}); break;
      case ArgType::NoteMode: ok = one_of(v, {"general", "meeting", "study"}); break;
    }
    if (!ok) return Err(arg_error(spec, a.key, std::string("expected ") + type_name(a.type)));
    if (a.type == ArgType::Integer) {
      out[a.key] = v.get<std::uint64_t>();
    } else if (a.type == ArgType::Number) {
      // Whole numbers are accepted too and become doubles here, so a `dx` of 3 reaches the body as
      // 3.0.
      out[a.key] = v.get<double>();
    } else {
      out[a.key] = v;
    }
  }
  return out;
}

}  // namespace quorvi::app
