#pragma once
// A call of the web interface's command channel, as the desktop shell hands it to the command
// dispatcher: a command name, its arguments and the one answer it is owed. Nothing here knows
// GTK or WebKit; the shell and the tests each implement the answer channel.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace mercavo {

// Takes exactly one answer, from any thread. The shell's channel carries the answer back to the
// page on the desktop's main loop; a test's channel keeps it.
class AnswerChannel {
 public:
  virtual ~AnswerChannel() = default;
  // Success: the answer as JSON text, written as the command wrote it (key order kept).
  virtual void succeed(std::string json_text) = 0;
  // Failure: a text the page shows unchanged.
  virtual void fail(std::string text) = 0;
};

// The arguments: the JSON text of the object the page sent, or a payload of raw bytes, which no
// command accepts.
using CommandPayload = std::variant<std::string, std::vector<std::uint8_t>>;

struct CommandCall {
  std::string name;
  CommandPayload payload;
  std::unique_ptr<AnswerChannel> answer;
};

}  // namespace mercavo
