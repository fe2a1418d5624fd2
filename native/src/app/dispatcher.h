#pragma once
// The one command dispatcher: twenty named commands, their argument decoding, the window
// each one answers, and whether its body runs on the main thread or on a worker.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/shell/shell.h"

namespace quorvi::app {

using Json = nlohmann::ordered_json;

enum class ArgType { String, Boolean, Integer, Number, StringOrNull, Source, NoteMode };
enum class WindowRule { Main, Recorder, Any };

struct ArgSpec {
  const char* key;
  ArgType type;
};

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
  WindowRule rule;
  const char* refusal;  // null when the rule is Any
  bool sync;            // runs on the main thread, at once
};

const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Decodes the argument object strictly: integers are non-negative whole numbers that fit in
// 64 bits, enumerations exact, string-or-null keys may be absent. Keys the command does not
// take are dropped. The error names the command and the key.
Result<Json> decode_args(const CommandSpec& spec, const Json& args);

struct Invocation {
  shell::App& app;
  std::string window;  // the calling window's label
  Json args;           // decoded: only the command's keys, absent string-or-null as null
  // Set by a body whose success ends the process (an update restart): the call stays
  // unanswered instead of being answered with null.
  std::shared_ptr<bool> no_answer = std::make_shared<bool>(false);
  void suppress_answer() const { *no_answer = true; }
};

// A body answers with a JSON result (null for none) or one user-facing sentence.
using Body = std::function<Result<Json>(const Invocation&)>;

class Dispatcher {
 public:
  // Feature modules register their bodies; a command without a body is declined as unknown.
  void register_body(const std::string& name, Body body);
  // The shell's invoke handler: returns whether the call was taken.
  bool handle(shell::App& app, shell::CommandCall call) const;

 private:
  std::map<std::string, Body> bodies_;
};

}  // namespace quorvi::app
