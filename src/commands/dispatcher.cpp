/*
 * Routes each named command call either to a handler run on the calling thread or to a background
 * task on the blocking pool. A background call moves through `start`, which checks the in-flight
 * cap, then `run`, which prepares the work, checks for hung earlier calls and runs the body under
 * a deadline timer. It ends in either the body's own end or `time_out`. The atomic `settled` flag
 * picks which of those two answers the call, and `Task::answer` hands the answer channel out only
 * once. `counts_mutex` guards the in-flight count and the per-command count of overdue bodies.
 * That count goes up on a time-out and down only when the late body returns.
 */
#include "commands/dispatcher.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "commands/blocking_pool.hpp"
#include "commands/calibration_command_family.hpp"
#include "commands/capture_command_family.hpp"
#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "commands/command_names.hpp"
#include "commands/config_command_family.hpp"
#include "commands/diagnosis_command_family.hpp"
#include "commands/firewall_command_family.hpp"
#include "commands/live_command_family.hpp"
#include "commands/printer_command_family.hpp"
#include "commands/support_command_family.hpp"

namespace mercavo {
namespace {

// Rethrows the stored exception to recover its message. An exception not derived from
// std::exception gives text with no message.
std::string crash_text(std::uint64_t task, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fmt::format("task {} panicked with message {}", task, debug_quoted(e.what()));
  } catch (...) {
    return fmt::format("task {} panicked", task);
  }
}

std::string cancelled_text(std::uint64_t task) {
  return fmt::format("task {} was cancelled", task);
}

// What a call of the command is about, for the text that refuses a new one while earlier ones
// hang.
std::string_view work_name(CommandId id) {
  // Only the background command ids have their own wording, and any other id gets the generic "La
  // tarea".
  switch (id) {
    case CommandId::DiagnoseProgram:
      return "El diagnóstico";
    case CommandId::PrintTest:
      return "La impresión de prueba";
    case CommandId::LinkConnect:
      return "La vinculación";
    case CommandId::ListPrinters:
      return "La búsqueda de impresoras";
    case CommandId::LinkDisconnect:
      return "La desvinculación";
    case CommandId::SaveCapture:
      return "La captura";
    case CommandId::Calibrate:
      return "La calibración";
    case CommandId::SpoolReport:
      return "La revisión de la impresora";
    case CommandId::TicketProbe:
      return "La prueba de ticket";
    case CommandId::FirewallStatus:
      return "La revisión del firewall";
    case CommandId::FirewallAllow:
      return "El permiso del firewall";
    default:
      return "La tarea";
  }
}

// Moves the value or the error into the channel, so `result` is spent afterwards.
void give_answer(AnswerChannel& channel, CommandResult result) {
  if (result) {
    channel.succeed(std::move(*result));
  } else {
    channel.fail(std::move(result.error()));
  }
}

// Handles the commands that answer on the calling thread; an id not listed here is answered
// "Command {name} not found".
CommandResult run_event_loop_command(CommandId id, const CommandArgs& args,
                                     const CommandContext& context) {
  switch (id) {
    case CommandId::SupportLog:
      return run_support_log(args, context);
    case CommandId::SupportFail:
      return run_support_fail(args, context);
    case CommandId::SupportResolve:
      return run_support_resolve(args, context);
    case CommandId::SupportIncidents:
      return run_support_incidents(args, context);
    case CommandId::SupportInfo:
      return run_support_info(args, context);
    case CommandId::LoadConfig:
      return run_load_config(args, context);
    case CommandId::SaveConfig:
      return run_save_config(args, context);
    case CommandId::LinkStatus:
      return run_link_status(args, context);
    case CommandId::LiveSnapshot:
      return run_live_snapshot(args, context);
    case CommandId::LiveTestSale:
      return run_live_test_sale(args, context);
    case CommandId::OpenCaptures:
      return run_open_captures(args, context);
    case CommandId::CalibratePreview:
      return run_calibrate_preview(args, context);
    default:
      return std::unexpected(fmt::format("Command {} not found", args.command()));
  }
}

// Builds the work of a background command without running it. Errors returned here answer the call
// before any body starts.
std::expected<BackgroundWork, std::string> prepare_background_command(
    CommandId id, const CommandArgs& args, const CommandContext& context) {
  switch (id) {
    case CommandId::DiagnoseProgram:
      return prepare_diagnose_program(args, context);
    case CommandId::PrintTest:
      return prepare_print_test(args, context);
    case CommandId::LinkConnect:
      return prepare_link_connect(args, context);
    case CommandId::ListPrinters:
      return prepare_list_printers(args, context);
    case CommandId::LinkDisconnect:
      return prepare_link_disconnect(args, context);
    case CommandId::SaveCapture:
      return prepare_save_capture(args, context);
    case CommandId::Calibrate:
      return prepare_calibrate(args, context);
    case CommandId::SpoolReport:
      return prepare_spool_report(args, context);
    case CommandId::TicketProbe:
      return prepare_ticket_probe(args, context);
    case CommandId::FirewallStatus:
      return prepare_firewall_status(args, context);
    case CommandId::FirewallAllow:
      return prepare_firewall_allow(args, context);
    default:
      return std::unexpected(fmt::format("Command {} not found", args.command()));
  }
}

// Fills the bodies the caller left empty with the system's.
CommandServices with_system_bodies(CommandServices services) {
  // The system bodies are built on each call, but each one is used only where the caller's slot is
  // empty. A test can therefore replace a single body and keep the rest.
  const BackgroundBodies system =
      system_background_bodies(*services.clock, *services.env, *services.files);
  BackgroundBodies& b = services.bodies;
  if (!b.diagnose_program) b.diagnose_program = system.diagnose_program;
  if (!b.print_test) b.print_test = system.print_test;
  if (!b.link_connect) b.link_connect = system.link_connect;
  if (!b.list_printers) b.list_printers = system.list_printers;
  if (!b.link_disconnect) b.link_disconnect = system.link_disconnect;
  if (!b.save_capture) b.save_capture = system.save_capture;
  if (!b.calibrate) b.calibrate = system.calibrate;
  if (!b.spool_report) b.spool_report = system.spool_report;
  if (!b.ticket_probe) b.ticket_probe = system.ticket_probe;
  if (!b.firewall_status) b.firewall_status = system.firewall_status;
  if (!b.firewall_allow) b.firewall_allow = system.firewall_allow;
  return services;
}

}  // namespace

// One background call from its start to its answer. The body's end and its deadline race to
// settle it; whichever comes first makes the answer, exactly once.
struct Task {
  // `number` comes from the dispatcher's counter, which starts at 1.
  Task(std::uint64_t n, const CommandInfo& i, CommandCall c)
      : number(n), info(i), call(std::move(c)) {}

  // The channel is moved out under the lock, so only the first caller gets it. Later callers find
  // it empty and their result is dropped. The answer is given after the lock is released.
  void answer(CommandResult result) {
    std::unique_ptr<AnswerChannel> channel;
    {
      std::lock_guard lock(mutex);
      channel = std::move(call.answer);
    }
    if (channel) give_answer(*channel, std::move(result));
  }

  const std::uint64_t number;
  const CommandInfo& info;
  CommandCall call;
  std::mutex mutex;  // guards call.answer
  // Set by whichever comes first, the body's return in `run` or the deadline in `time_out`. The
  // one that finds it already set does not answer.
  std::atomic<bool> settled{false};
  BackgroundWork work;
  // Steady-clock milliseconds taken just before the body ran; `late_finish` uses it to work out
  // how far past its limit the body ended.
  std::int64_t body_started_ms = 0;
};

// `services` is initialised through `with_system_bodies` before `pool` and `timer` read it. This
// holds because the members are declared in that order.
struct CommandDispatcher::Impl {
  Impl(CommandStates s, CommandServices svc)
      : states(std::move(s)),
        services(with_system_bodies(std::move(svc))),
        pool(services.idle_threads),
        timer(*services.clock) {}

  CommandContext context() { return CommandContext{states, services}; }

  // Does nothing when no support state was registered.
  void log(std::string_view level, const std::string& text) {
    if (states.support) write_log_line(*states.support, level, text);
  }

  // Runs `f`, turning a throw into the crash text of the task.
  template <class F>
  CommandResult guarded(std::uint64_t task, F&& f) {
    // Any throw from `f` becomes the task's crash text, so callers always get a result.
    try {
      return f();
    } catch (...) {
      return std::unexpected(crash_text(task, std::current_exception()));
    }
  }

  void end_flight() {
    std::lock_guard lock(counts_mutex);
    --in_flight;
  }

  // Refuses the call at once when `in_flight` has reached `task_cap`; with a cap of 4 and 4 calls
  // in flight, the fifth is answered "demasiadas tareas" and is never counted.
  void start(const CommandInfo& info, CommandCall call) {
    auto task = std::make_shared<Task>(next_task.fetch_add(1), info, std::move(call));
    {
      std::lock_guard lock(counts_mutex);
      if (in_flight >= services.task_cap) {
        task->answer(std::unexpected(std::string(
            "Hay demasiadas tareas en curso; espera un momento y vuelve a intentarlo.")));
        return;
      }
      ++in_flight;
    }
    // Answers "task {n} was cancelled" and releases the in-flight slot taken above.
    const auto cancel = [this, task] {
      task->answer(std::unexpected(cancelled_text(task->number)));
      end_flight();
    };
    // When `pool.run` returns false, the cancel step runs here, so the call is still answered and
    // its slot freed.
    if (!pool.run([this, task] { run(task); }, cancel)) cancel();
  }

  // Runs on a pool thread. Preparation errors and refusals free the in-flight slot and answer at
  // once. Otherwise the body runs under the deadline and the result is settled against `time_out`.
  void run(const std::shared_ptr<Task>& task) {
    const std::uint64_t n = task->number;
    const CommandId id = task->info.id;
    std::optional<std::string> refused;
    // Argument decoding and preparation are guarded together, so a throw in either answers with
    // the crash text.
    auto prepared = [&]() -> std::expected<BackgroundWork, std::string> {
      try {
        CommandArgs args(task->call.name, task->call.payload);
        return prepare_background_command(id, args, context());
      } catch (...) {
        return std::unexpected(crash_text(n, std::current_exception()));
      }
    }();
    if (!prepared) {
      end_flight();
      task->answer(std::unexpected(prepared.error()));
      return;
    }
    {
      std::lock_guard lock(counts_mutex);
      // Counts this command's bodies that passed their limit and have not yet returned. With
      // `overdue_per_command` at 1 and one diagnosis still hung, a new diagnosis is refused with
      // "El diagnóstico anterior todavía no termina…".
      const std::size_t hung = overdue[static_cast<std::size_t>(id)];
      if (hung >= services.overdue_per_command) {
        refused =
            fmt::format("{} anterior todavía no termina; espera un momento y vuelve a intentarlo.",
                        work_name(id));
      }
    }
    if (refused) {
      end_flight();
      log("WARN", fmt::format("Tarea {} ({}) no se inició: {}", n, task->info.name, *refused));
      task->answer(std::unexpected(*refused));
      return;
    }
    task->work = std::move(*prepared);

    std::function<CommandResult()> after;
    std::optional<std::string> crash;
    try {
      // `before` runs ahead of the clock reading and the deadline, so its time is outside the
      // limit. A throw from it skips the body and is handled as a crash.
      if (task->work.before) task->work.before();
      task->body_started_ms = services.clock->steady_ms();
      // The deadline is cancelled only after the body returns. A body that never returns leaves
      // the time-out as the only answer.
      const auto deadline = timer.add(task->work.limit, [this, task] { time_out(task); });
      after = task->work.body();
      if (deadline) timer.cancel(*deadline);
    } catch (...) {
      crash = crash_text(n, std::current_exception());
    }
    // The slot is freed only when the body returns, even after a time-out, so hung bodies keep
    // counting toward `task_cap`.
    end_flight();
    // If the time-out already settled the call, this result is dropped and only the overdue count
    // is undone.
    if (task->settled.exchange(true)) {
      late_finish(*task);
      return;
    }
    // The after-work and `failed` run inside `guarded`, so a throw from either still answers with
    // crash text.
    task->answer(guarded(n, [&]() -> CommandResult {
      if (crash) return task->work.failed(*crash, BodyFailure::Crashed);
      return after();
    }));
  }

  // On the timer's thread: the body passed its limit. The after-work goes to the pool.
  void time_out(const std::shared_ptr<Task>& task) {
    // Runs only if the body has not settled the call first.
    if (task->settled.exchange(true)) return;
    {
      std::lock_guard lock(counts_mutex);
      // Undone in `late_finish`; a body that never returns keeps this count up for good.
      ++overdue[static_cast<std::size_t>(task->info.id)];
    }
    log("WARN", fmt::format("Tarea {} ({}) sin terminar tras {} s", task->number, task->info.name,
                            task->work.limit.count() / 1000));
    const auto finish = [this, task] {
      task->answer(guarded(task->number, [&] {
        return task->work.failed(task->work.time_out_text, BodyFailure::TimedOut);
      }));
    };
    // The same `finish` is given as both the job and the cancel step, so the call is answered even
    // if the pool is shutting down. When the pool refuses it outright, it runs here on the timer's
    // thread.
    if (!pool.run(finish, finish)) finish();
  }

  // A body that passed its limit has returned: its thread is free again; its outcome is dropped
  // (the call was answered with the time-out).
  void late_finish(const Task& task) {
    {
      std::lock_guard lock(counts_mutex);
      --overdue[static_cast<std::size_t>(task.info.id)];
    }
    // For example, a start at 1000 ms, a limit of 5000 and a return at 8500 give 2500 ms, logged
    // as 2 s. A negative value is shown as 0.
    const std::int64_t late_ms =
        services.clock->steady_ms() - task.body_started_ms - task.work.limit.count();
    log("INFO", fmt::format("Tarea {} ({}) terminó {} s después de su límite", task.number,
                            task.info.name, std::max<std::int64_t>(late_ms, 0) / 1000));
  }

  // Shuts the pool down first, then the timer, as the header describes for `end_background_work`.
  void end() {
    pool.shutdown();
    timer.shutdown();
  }

  CommandStates states;
  CommandServices services;
  BlockingPool pool;
  DeadlineTimer timer;
  std::atomic<std::uint64_t> next_task{1};
  std::mutex counts_mutex;
  // Indexed by the numeric value of `CommandId`, so it has one slot for each of the
  // `kCommandCount` commands.
  std::array<std::size_t, kCommandCount> overdue{};  // by command: bodies past their limit
  std::size_t in_flight = 0;                         // background calls not yet settled
};

// Uses default services, whose empty bodies `with_system_bodies` fills with the system's.
CommandDispatcher::CommandDispatcher(CommandStates states)
    : CommandDispatcher(std::move(states), CommandServices{}) {}

CommandDispatcher::CommandDispatcher(CommandStates states, CommandServices services)
    : impl_(std::make_unique<Impl>(std::move(states), std::move(services))) {}

// Waits for running bodies as `end_background_work` does, so a body that never returns keeps the
// destructor waiting.
CommandDispatcher::~CommandDispatcher() {
  end_background_work();
}

// Background calls are moved into a task and answered later. Every other command runs here, with
// any throw turned into "command {name} panicked" text.
bool CommandDispatcher::handle_invoke(CommandCall& call) {
  const CommandInfo* info = find_command(call.name);
  if (info == nullptr) return false;
  if (info->background) {
    impl_->start(*info, std::move(call));
    return true;
  }
  CommandResult result = [&]() -> CommandResult {
    try {
      const CommandArgs args(call.name, call.payload);
      return run_event_loop_command(info->id, args, impl_->context());
    } catch (const std::exception& e) {
      return std::unexpected(
          fmt::format("command {} panicked with message {}", call.name, debug_quoted(e.what())));
    } catch (...) {
      return std::unexpected(fmt::format("command {} panicked", call.name));
    }
  }();
  // The call is released once answered.
  std::unique_ptr<AnswerChannel> channel = std::move(call.answer);
  // Clears the payload once the handler is done, so the call object the caller still holds keeps
  // no copy of it.
  call.payload = std::string();
  if (channel) give_answer(*channel, std::move(result));
  return true;
}

// `handle_invoke` leaves an unknown call untouched, so its answer channel is still here to be
// failed with "Command {name} not found".
void CommandDispatcher::deliver(CommandCall call) {
  if (handle_invoke(call)) return;
  if (call.answer) call.answer->fail(fmt::format("Command {} not found", call.name));
}

void CommandDispatcher::end_background_work() {
  impl_->end();
}

// Counts busy and idle threads alike, as reported by the pool.
std::size_t CommandDispatcher::background_threads() const {
  return impl_->pool.threads();
}

}  // namespace mercavo
