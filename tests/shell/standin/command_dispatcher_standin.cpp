// A stand-in for the command dispatcher while the commands are built elsewhere: it answers
// link_status from the live engine, like the real command, and every other name as unknown.
// Linked into the program only when src/commands has no dispatcher of its own.

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "live/link_status.hpp"

namespace mercavo {

struct CommandDispatcher::Impl {
  CommandStates states;
};

CommandDispatcher::CommandDispatcher(CommandStates states)
    : impl_(std::make_unique<Impl>(Impl{std::move(states)})) {}

CommandDispatcher::~CommandDispatcher() = default;

bool CommandDispatcher::handle_invoke(CommandCall& call) {
  if (call.name != "link_status" || !impl_->states.live) return false;
  call.answer->succeed(serialize_link_status(get_link_status(*impl_->states.live)));
  return true;
}

void CommandDispatcher::deliver(CommandCall call) {
  if (!handle_invoke(call)) call.answer->fail(fmt::format("Command {} not found", call.name));
}

}  // namespace mercavo
