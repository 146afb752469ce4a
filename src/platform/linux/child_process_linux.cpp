// Child processes through posix_spawn: three pipes, both outputs read to their end with poll,
// the end of the child seen through a pidfd (or by asking waitpid), and SIGKILL by process id
// once the time limit has passed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "platform/linux/process_lifetime.hpp"

extern char** environ;

namespace mercavo::platform {
namespace {

using Steady = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string start_failure(const std::string& program, int err) {
  return fmt::format("No se pudo ejecutar {}: {} (os error {})", program, std::strerror(err), err);
}

// SIGPIPE blocked on the calling thread while it writes to a child that may have ended; a
// signal raised meanwhile is taken back before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec zero{};
      while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child starts with no blocked signal and SIGPIPE at its default, whatever this thread has
// set; `flags` adds to that.
void start_with_clean_signals(SpawnSetup& setup, short flags) {
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(
      &setup.attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

// Starts `request`'s program with its arguments (looked up on PATH when it names no folder);
// the error number of posix_spawn, or 0.
int spawn_request(const ChildRequest& request, SpawnSetup& setup, pid_t& pid) {
  std::vector<std::string> words;
  words.reserve(request.args.size() + 1);
  words.push_back(request.program);
  words.insert(words.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const bool search_path = request.program.find('/') == std::string::npos;
  return search_path ? ::posix_spawnp(&pid, request.program.c_str(), &setup.actions, &setup.attr,
                                      argv.data(), environ)
                     : ::posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr,
                                     argv.data(), environ);
}

// Reads what is there; false once the stream has ended (or failed).
bool drain(int fd, std::string& into, std::size_t limit) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = limit > into.size() ? limit - into.size() : 0;
      into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void fill_status(int status, ChildResult& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Reaps the children that were started and left: one thread, started with the first of them,
// waits for all of them (through their pidfds, or by looking every second where there are none)
// so that none stays a zombie. Only the pids handed to it are waited for, never another child.
// The thread shares the reaper's state, so it outlives the runner at the process's end.
class DetachedReaper {
 public:
  void adopt(pid_t pid) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->started) {
      shared_->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      std::thread([shared = shared_] { loop(*shared); }).detach();
      shared_->started = true;
    }
    shared_->children.push_back(
        Child{pid, Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))});
    if (shared_->wake.open()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(shared_->wake.get(), &one, sizeof one);
    }
  }

 private:
  struct Child {
    pid_t pid;
    Fd pidfd;
  };
  struct Shared {
    std::mutex mutex;
    bool started = false;
    Fd wake;
    std::vector<Child> children;
  };

  [[noreturn]] static void loop(Shared& s) {
    std::vector<pollfd> fds;
    for (;;) {
      int timeout_ms = -1;
      {
        std::lock_guard lock(s.mutex);
        std::erase_if(s.children, [](const Child& c) {
          int status = 0;
          const pid_t got = ::waitpid(c.pid, &status, WNOHANG);
          return got == c.pid || (got < 0 && errno == ECHILD);
        });
        fds.clear();
        if (s.wake.open()) fds.push_back(pollfd{s.wake.get(), POLLIN, 0});
        for (const Child& c : s.children) {
          if (c.pidfd.open()) {
            fds.push_back(pollfd{c.pidfd.get(), POLLIN, 0});
          } else {
            timeout_ms = 1000;  // no pidfd for this one: look again soon
          }
        }
      }
      if (fds.empty()) {
        // No wake-up descriptor either: look every second.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      ::poll(fds.data(), fds.size(), timeout_ms);
      if (s.wake.open() && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(s.wake.get(), &count, sizeof count);
      }
    }
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class SystemChildProcesses final : public ChildProcesses {
 public:
  std::expected<void, std::string> start_detached(const ChildRequest& request) override {
    SpawnSetup setup;
    for (int fd = 0; fd < 3; ++fd) {
      posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                       fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // A session of its own: the program it starts outlives this one and keeps no terminal of ours.
    start_with_clean_signals(setup, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = spawn_request(request, setup, pid);
    if (rc != 0) return std::unexpected(start_failure(request.program, rc));
    reaper_.adopt(pid);
    return {};
  }

  std::expected<ChildResult, std::string> run(const ChildRequest& request) override {
    const auto deadline = Steady::now() + request.time_limit;
    auto out_pipe = make_pipe();
    auto err_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(start_failure(request.program, out_pipe.error()));
    if (!err_pipe) return std::unexpected(start_failure(request.program, err_pipe.error()));
    std::optional<Pipe> in_pipe;
    if (request.input) {
      auto made = make_pipe();
      if (!made) return std::unexpected(start_failure(request.program, made.error()));
      in_pipe = std::move(*made);
    }

    SpawnSetup setup;
    if (in_pipe) {
      posix_spawn_file_actions_adddup2(&setup.actions, in_pipe->read_end.get(), 0);
    } else {
      posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write_end.get(), 2);
    // The child gets its three streams and nothing else of ours (sockets, files, pipes of other
    // children), whether or not they were opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    start_with_clean_signals(setup, 0);

    SigpipeBlock sigpipe_block;
    pid_t pid = 0;
    const int rc = spawn_request(request, setup, pid);
    if (rc != 0) return std::unexpected(start_failure(request.program, rc));

    // Only the child keeps its ends.
    out_pipe->write_end.close();
    err_pipe->write_end.close();
    Fd out = std::move(out_pipe->read_end);
    Fd err = std::move(err_pipe->read_end);
    Fd in;
    if (in_pipe) {
      in_pipe->read_end.close();
      in = std::move(in_pipe->write_end);
      set_nonblocking(in.get());
    }
    set_nonblocking(out.get());
    set_nonblocking(err.get());
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    ChildResult result;
    std::size_t written = 0;
    bool ended = false;
    const auto reap = [&](int flags) {
      int status = 0;
      const pid_t got = ::waitpid(pid, &status, flags);
      if (got == pid) {
        fill_status(status, result);
        ended = true;
      } else if (got < 0 && errno != EINTR) {
        ended = true;  // already reaped elsewhere (SIGCHLD ignored): nothing more to learn
      }
    };

    for (;;) {
      if (!ended) reap(WNOHANG);
      if (ended && !out.open() && !err.open()) break;
      const auto now = Steady::now();
      if (now >= deadline) {
        if (ended) break;  // the child ended; only something it left behind holds the pipes
        ::kill(pid, SIGKILL);
        while (!ended) reap(0);
        return std::unexpected(child_time_out_text(request.program, request.time_limit));
      }
      auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd fds[4];
      nfds_t count = 0;
      const auto watch = [&](const Fd& fd, short events) {
        if (fd.open()) fds[count++] = pollfd{fd.get(), events, 0};
      };
      watch(out, POLLIN);
      watch(err, POLLIN);
      watch(in, POLLOUT);
      if (!ended && pidfd.open()) {
        watch(pidfd, POLLIN);
      } else if (!ended) {
        wait_ms = std::min<std::int64_t>(wait_ms, 5);  // no pidfd: look again soon
      }
      const int ready =
          ::poll(fds, count, static_cast<int>(std::min<std::int64_t>(wait_ms, 60'000)));
      if (ready < 0 && errno != EINTR) {
        wait_ms = 1;
      }
      if (out.open() && !drain(out.get(), result.out, request.output_limit)) out.close();
      if (err.open() && !drain(err.get(), result.err, request.output_limit)) err.close();
      if (in.open()) {
        const std::string& data = *request.input;
        while (written < data.size()) {
          const ssize_t n = ::write(in.get(), data.data() + written, data.size() - written);
          if (n > 0) {
            written += static_cast<std::size_t>(n);
          } else if (n < 0 && errno == EINTR) {
            continue;
          } else {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            written = data.size();  // the child closed its input: nothing more goes in
          }
        }
        if (written >= data.size()) in.close();
      }
    }
    return result;
  }

 private:
  DetachedReaper reaper_;
};

}  // namespace

ChildProcesses& system_child_processes() {
  static ProcessLifetime<SystemChildProcesses> runner;
  return runner.get();
}

}  // namespace mercavo::platform
