#pragma once
// The command dispatcher: the one entry for the web interface's commands. It matches the name,
// decodes the arguments, and either answers at once on the calling thread (the event-loop
// commands) or hands the call to a background task that answers later from another thread.

#include <filesystem>
#include <memory>
#include <optional>

#include "commands/command_call.hpp"
#include "commands/command_services.hpp"
#include "live/live_shared.hpp"
#include "support/support_state.hpp"

namespace mercavo {

// The managed states the desktop setup registers, and the application data folder that the
// desktop resolves (none when it cannot: the configuration commands then have no folder).
struct CommandStates {
  std::shared_ptr<SupportState> support;
  std::shared_ptr<LiveShared> live;
  std::optional<std::filesystem::path> app_data_dir;
};

class CommandDispatcher {
 public:
  // On the system's services.
  explicit CommandDispatcher(CommandStates states);
  // On the given services (tests); empty bodies are the system's.
  CommandDispatcher(CommandStates states, CommandServices services);
  // Ends the background work as end_background_work() does, so it waits for running bodies: the
  // desktop program ends with _exit and never destroys its dispatcher.
  ~CommandDispatcher();
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // True when a command has `call.name`: the call has been taken (answered now, or later by a
  // background task). False when none has: `call` is left as it was, unanswered.
  bool handle_invoke(CommandCall& call);

  // What the desktop's command channel does with a call: the dispatcher's answer, or
  // "Command {name} not found".
  void deliver(CommandCall call);

  // Ends the background pool: calls not started yet are answered "task {n} was cancelled", and
  // this waits until every running body has returned (a body that never returns holds it). Later
  // background calls are answered the same way. The program never calls it; tests and the
  // dispatcher's end do.
  void end_background_work();

  // Threads of the background pool alive now (busy or idle).
  std::size_t background_threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mercavo
