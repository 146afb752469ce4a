// EMF playback in the mercavo-emf-render helper: the EMF goes to its standard input, the pixels
// come back on its standard output. The helper limits its own memory and processor time; this
// side limits the wall time and kills the helper by its pid when it runs over.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/emf_player.hpp"

extern char** environ;

namespace mercavo::platform {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(20);
constexpr int kMemoryLimitMiB = 1024;
constexpr std::string_view kFailed = "PlayEnhMetaFile falló";

std::filesystem::path helper_path() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / "mercavo-emf-render";
    if (std::filesystem::exists(beside, ec)) return beside;
  }
#ifdef MERCAVO_EMF_RENDER_PATH
  return MERCAVO_EMF_RENDER_PATH;
#else
  return "mercavo-emf-render";
#endif
}

class ChildPlayer final : public EmfPlayer {
 public:
  std::expected<std::vector<std::uint8_t>, std::string> play(std::string_view emf,
                                                             std::uint32_t width,
                                                             std::uint32_t height) override {
    const std::size_t expected = std::size_t{width} * height * 4;
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail_errno();
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      const auto error = fail_errno();
      ::close(in_pipe[0]);
      ::close(in_pipe[1]);
      return error;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    const std::string path = helper_path().string();
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string mem = std::to_string(kMemoryLimitMiB);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(w.c_str()),
                    const_cast<char*>(h.c_str()), const_cast<char*>(mem.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (spawned != 0) {
      ::close(in_pipe[1]);
      ::close(out_pipe[0]);
      return std::unexpected(fmt::format("{}: {}", kFailed, std::strerror(spawned)));
    }
    // A helper that ends early must give a write error, not a SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    std::vector<std::uint8_t> pixels(expected);
    std::size_t received = 0;
    std::size_t sent = 0;
    int in_fd = in_pipe[1];
    int out_fd = out_pipe[0];
    if (emf.empty()) {
      ::close(in_fd);
      in_fd = -1;
    }
    bool timed_out = false;
    bool too_much = false;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (out_fd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      pollfd fds[2] = {{out_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
      const int ready = ::poll(fds, in_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (in_fd >= 0 && fds[1].revents != 0) {
        const ssize_t n = ::write(in_fd, emf.data() + sent, emf.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == emf.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      }
      if (fds[0].revents != 0) {
        std::uint8_t sink[4096];
        std::uint8_t* target = received < expected ? pixels.data() + received : sink;
        const std::size_t room = received < expected ? expected - received : sizeof sink;
        const ssize_t n = ::read(out_fd, target, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ::close(out_fd);
          out_fd = -1;
        } else if (received < expected) {
          received += static_cast<std::size_t>(n);
        } else {
          too_much = true;
        }
      }
    }
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) {
      return std::unexpected(fmt::format("{}: tardó más de {} s", kFailed, kTimeLimit.count()));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received != expected || too_much) {
      return std::unexpected(std::string(kFailed));
    }
    return pixels;
  }

 private:
  static std::unexpected<std::string> fail_errno() {
    return std::unexpected(fmt::format("{}: {}", kFailed, std::strerror(errno)));
  }
};

}  // namespace

EmfPlayer& system_emf_player() {
  static ChildPlayer player;
  return player;
}

}  // namespace mercavo::platform
