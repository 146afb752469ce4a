#pragma once
// What every command is given besides its arguments, and the shapes of their results: the answer
// of an event-loop command, and the description of a background command's work that the
// dispatcher runs on its pool.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_services.hpp"
#include "commands/dispatcher.hpp"

namespace mercavo {

// A command's answer: its JSON text, or the failure text the page shows.
using CommandResult = std::expected<std::string, std::string>;

inline constexpr std::string_view kJsonNull = "null";

struct CommandContext {
  const CommandStates& states;
  CommandServices& services;
};

// The managed states by their parameter names; a state the setup has not registered fails the
// call with a text naming the state and the command.
std::expected<std::shared_ptr<SupportState>, std::string> take_support_state(
    const CommandContext& context, std::string_view command);
std::expected<std::shared_ptr<LiveShared>, std::string> take_live_state(
    const CommandContext& context, std::string_view command);

// How a background body ended when it gave no outcome of its own.
enum class BodyFailure {
  Crashed,   // it threw: the text is the task's crash text
  TimedOut,  // it passed its time limit: the text is the command's time-out text
};

// A background command once its arguments and states are taken: what runs before its body, the
// body itself, and what its outcome becomes.
struct BackgroundWork {
  std::chrono::milliseconds limit{0};
  // The answer's failure text when the body passes its limit.
  std::string time_out_text;
  // The before-work (a log line), on the task's thread; may be empty.
  std::function<void()> before;
  // Runs the body on the pool; gives the after-work that turns its outcome into the answer.
  std::function<std::function<CommandResult()>()> body;
  // The after-work and answer when the body crashed or passed its limit.
  std::function<CommandResult(const std::string& text, BodyFailure failure)> failed;
};

// The failure answer of a body that crashed or passed its limit: its text unchanged.
CommandResult text_of_failure(const std::string& text, BodyFailure failure);

// The text quoted as a debugging view writes it: in double quotes, a backslash before a double
// quote or a backslash, "\t", "\r", "\n" and "\u{…}" for the other control characters.
std::string debug_quoted(std::string_view text);

// "Some(\"…\")" for a text, "None" without one.
std::string debug_optional(const std::optional<std::string>& text);

}  // namespace mercavo
