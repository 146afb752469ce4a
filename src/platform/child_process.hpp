#pragma once
// Running another program as a child process and collecting what it prints. One runner serves
// every child the program starts (the POS program's Java runtime, the firewall commands...), so
// that each has a time limit and no child can hang the caller.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mercavo::platform {

struct ChildRequest {
  // The program: a path, or a bare name looked up in PATH.
  std::string program;
  // The arguments after the program's own name.
  std::vector<std::string> args;
  // Bytes written to the child's standard input, which is then closed; none: the child's
  // standard input is empty.
  std::optional<std::string> input;
  // After this time the child is killed (by its process id) and the run fails.
  std::chrono::milliseconds time_limit{10'000};
  // At most this many bytes are kept of each output stream; the rest is read and dropped.
  std::size_t output_limit = 1 << 20;
};

struct ChildResult {
  // The exit status; none when the child was ended by a signal.
  std::optional<int> exit_code;
  std::optional<int> signal;
  std::string out;  // standard output as printed, cut at output_limit
  std::string err;  // standard error as printed, cut at output_limit
};

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;

  // Starts the program with its own standard input, output and error pipes and no window,
  // reads both outputs to their end and waits for the child to end, all within the time limit.
  // A child that ends with any exit code is a result. Fails with a Spanish text when the
  // program cannot be started ("No se pudo ejecutar {program}: {message} (os error {errno})")
  // or does not end in time ("{program} no terminó en {ms} ms; se detuvo."); a child past its
  // limit is killed and reaped before the call returns. Any thread may call; calls are
  // independent.
  virtual std::expected<ChildResult, std::string> run(const ChildRequest& request) = 0;

  // Starts the program and returns at once, without waiting for it or reading what it prints
  // (a program that opens a window of its own, such as the desktop's file manager). Its standard
  // streams are empty; `input`, `time_limit` and `output_limit` are not used. The runner reaps it
  // whenever it ends. Fails with the same start text as run(). Any thread may call.
  virtual std::expected<void, std::string> start_detached(const ChildRequest& request);
};

// The text of a run that passed its time limit.
std::string child_time_out_text(const std::string& program, std::chrono::milliseconds limit);

// The system's runner (posix_spawn on Linux).
ChildProcesses& system_child_processes();

}  // namespace mercavo::platform
