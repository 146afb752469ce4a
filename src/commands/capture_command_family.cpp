/*
 * Answers the capture commands. One opens the captures folder in the file manager, creating the
 * folder first; the other packages a window capture as background work whose saved result is
 * answered as a JSON string.
 */
#include "commands/capture_command_family.hpp"

#include <fmt/format.h>

#include "records/data_folder.hpp"
#include "records/json_writer.hpp"

namespace mercavo {

CommandResult run_open_captures(const CommandArgs&, const CommandContext& context) {
  auto folder = get_captures_dir(*context.services.env);
  if (!folder) return std::unexpected(folder.error());
  // The folder is created first so the file manager is always handed a path that exists.
  if (auto made = context.services.files->create_directories(*folder); !made) {
    return std::unexpected(made.error());
  }
  // The folder is the program's single argument, never part of a command line a shell reads.
  platform::ChildRequest request;
  request.program = context.services.file_manager;
  request.args = {folder->native()};
  if (auto started = context.services.children->start_detached(request); !started) {
    return std::unexpected(started.error());
  }
  // Success carries no value, so the answer is JSON null.
  return std::string(kJsonNull);
}

std::expected<BackgroundWork, std::string> prepare_save_capture(const CommandArgs& args,
                                                                const CommandContext& context) {
  auto program = args.optional_text("program");
  if (!program) return std::unexpected(program.error());
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  BackgroundWork work;
  work.limit = context.services.limits.save_capture;
  work.time_out_text =
      fmt::format("La captura de la ventana no terminó en {} s. Vuelve a intentarlo.",
                  work.limit.count() / 1000);
  work.body = [body = context.services.bodies.save_capture, program = std::move(*program),
               live = std::move(*live)]() mutable -> std::function<CommandResult()> {
    auto saved = body(program, std::move(live));
    return [saved = std::move(saved)]() -> CommandResult {
      if (!saved) return std::unexpected(saved.error());
      std::string out;
      // The saved result is quoted and escaped as a JSON string.
      append_json_string(out, *saved);
      return out;
    };
  };
  // Each body failure is answered with its text alone; the BodyFailure kind is not used.
  work.failed = [](const std::string& text, BodyFailure) -> CommandResult {
    return std::unexpected(text);
  };
  return work;
}

}  // namespace mercavo
