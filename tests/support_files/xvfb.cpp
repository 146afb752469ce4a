/*
 * Runs and talks to the child processes of the X tests. ChildProcess forks a program with pipes on
 * its standard input and output; Xvfb uses it to run the server and the window manager and waits
 * for each one's readiness output; FakePosWindow runs the simulated POS on a JSON sale file and
 * speaks its line protocol of commands and "ok"/"error" answers. read_line keeps bytes past a
 * newline in buffered_ between calls, so every read of a child's output has to go through it.
 * wait_until polls a condition and FileSizeLimit lowers this process's file size limit while it
 * lives.
 */
#include "support_files/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "support_files/screen_fixtures.hpp"

namespace mercavo::test {
namespace {

using namespace std::chrono_literals;

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(
    const std::vector<std::string>& argv, std::optional<std::string> display, int pass_fd) {
  // A child that ended early must give a write error, not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps these ends out of other programs this process starts; the dup2 copies in the
  // child do not carry the flag, so its standard input and output survive execve.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return std::unexpected(std::strerror(errno));
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  // The child gets this process's environment, with DISPLAY dropped only when a new one is given.
  for (char** e = environ; *e != nullptr; ++e) {
    if (display && std::string_view(*e).starts_with("DISPLAY=")) continue;
    env_strings.emplace_back(*e);
  }
  if (display) env_strings.push_back("DISPLAY=" + *display);
  env_strings.push_back("NO_AT_BRIDGE=1");  // GTK: no accessibility bus on a private server
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  // Taken before fork so the child can tell whether it was already orphaned when its death signal
  // was set.
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(std::strerror(errno));
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended between fork and prctl, the death signal would never come, so the child
    // ends at once.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    // Only this one descriptor (Xvfb's -displayfd end) loses close-on-exec, and only in the child,
    // so it alone survives execve.
    if (pass_fd >= 0) {
      const int flags = ::fcntl(pass_fd, F_GETFD);
      ::fcntl(pass_fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The constructor is private, hence new.
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->in_fd_ = in_pipe[1];
  child->out_fd_ = out_pipe[0];
  return child;
}

ChildProcess::~ChildProcess() {
  stop(0ms);
}

bool ChildProcess::write_line(const std::string& line) {
  // After stop has closed the input, writes fail at once.
  if (in_fd_ < 0) return false;
  const std::string data = line + "\n";
  std::string_view rest = data;
  while (!rest.empty()) {
    // write may take only part of the line, so the rest is written in a loop, retrying on EINTR;
    // with SIGPIPE ignored a child that has ended gives an error and false.
    const ssize_t n = ::write(in_fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string ChildProcess::read_rest(std::chrono::milliseconds limit) {
  std::string out;
  while (auto line = read_line(limit)) out += *line + "\n";
  return out;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A line already buffered by an earlier read is returned without waiting; bytes after its
    // newline stay for the next call.
    if (const std::size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    // Once output has ended, buffered text without a newline is never returned.
    if (out_fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // The time left is recomputed each pass and truncated to whole milliseconds, so with 0.9 ms
    // left the call gives up.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    // End of output or a read error closes the pipe, and the loop goes back to hand out any
    // complete line still buffered before returning none.
    if (n <= 0) {
      ::close(out_fd_);
      out_fd_ = -1;
      continue;
    }
    buffered_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polled with WNOHANG every 5 ms; once reaped, pid_ becomes -1 so stop and the destructor do not
  // wait on it again.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  pid_ = -1;
  // Exit code 3 gives 3; a child ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::stop(std::chrono::milliseconds limit) {
  // Closing standard input first lets a child that reads it see end of file before the wait.
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  if (pid_ > 0) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool reaped = false;
    // With a zero limit, as the destructor passes, the wait ends at once and the child is killed.
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    // The blocking waitpid after SIGKILL is what makes stop return only once the child is reaped.
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

std::expected<std::unique_ptr<Xvfb>, std::string> Xvfb::start(bool window_manager,
                                                              const std::string& screen) {
  // The server writes its display number to fds[1], passed to it as -displayfd.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  auto server =
      ChildProcess::start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                           screen, "+extension", "Composite", "-nolisten", "tcp", "-noreset"},
                          std::nullopt, fds[1]);
  ::close(fds[1]);
  if (!server) {
    ::close(fds[0]);
    return std::unexpected("Xvfb: " + server.error());
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // Only the server holds the write end, closed here after the start, so end of file means it
    // has gone.
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) return std::unexpected("Xvfb did not start");
  // "7\n" becomes the display ":7".
  number.resize(number.find('\n'));

  std::unique_ptr<Xvfb> x(new Xvfb());
  x->server_ = std::move(*server);
  x->display_ = ":" + number;
  if (window_manager) {
    const std::string wm = std::string(MERCAVO_TEST_TOOLS) + "/mini_wm/mini-wm";
    auto started = ChildProcess::start({wm}, x->display_);
    // Returning here drops x, whose destructor stops the server already started.
    if (!started) return std::unexpected("mini-wm: " + started.error());
    auto line = (*started)->read_line(20s);
    if (!line || *line != "ready") return std::unexpected("mini-wm did not start");
    x->window_manager_ = std::move(*started);
  }
  return x;
}

Xvfb::~Xvfb() {
  // The window manager is stopped first, while the server it runs on is still up.
  window_manager_.reset();
  if (server_) {
    ::kill(server_->pid(), SIGTERM);
    server_->stop(5s);
  }
}

std::string fake_sale_json(const FakeSale& sale) {
  std::string items;
  for (const auto& item : sale.items) {
    // Rows are joined with a comma and an indented new line, so the first row has none before it.
    if (!items.empty()) items += ",\n    ";
    items +=
        fmt::format(R"({{"qty": {}, "name": {}, "price": {}, "amount": {}}})", json_text(item.qty),
                    json_text(item.name), json_text(item.price), json_text(item.amount));
  }
  // An unset article count is written as null; every other field, quantities and money included,
  // is a quoted string.
  return fmt::format(
      "{{\n  \"title\": {},\n  \"items\": [\n    {}\n  ],\n  \"total\": {},\n  \"articles\": {},\n"
      "  \"cover_title\": {}\n}}\n",
      json_text(sale.title), items, json_text(sale.total),
      sale.articles ? std::to_string(*sale.articles) : "null", json_text(sale.cover_title));
}

FakeSale sample_sale() {
  FakeSale sale;
  sale.items = {
      {"2", "Refresco de cola 600 ml", "$18.50", "$37.00"},
      {"1", "Pan blanco grande", "$45.00", "$45.00"},
      {"1",
       "Detergente en polvo multiusos aroma lavanda con suavizante bolsa económica de 5 "
       "kilogramos",
       "$128.00", "$128.00"},
      {"2", "Jabón de tocador", "$15.25", "$30.50"},
      {"1", "Leche entera 1 L", "$22.00", "$22.00"},
  };
  sale.total = "$262.50";
  sale.articles = 7;
  return sale;
}

FakeSale sample_sale_with_milk_price(std::int64_t cents) {
  FakeSale sale = sample_sale();
  // Row 4 is the milk row of sample_sale.
  sale.items[4] = {"1", "Leche entera 1 L", fixtures::money_text(cents),
                   fixtures::money_text(cents)};
  // The sample total of 26250 cents less the milk's 2200 plus the new price: 2500 cents gives
  // 26550.
  sale.total = fixtures::money_text(26250 - 2200 + cents);
  return sale;
}

std::expected<std::unique_ptr<FakePosWindow>, std::string> FakePosWindow::start(
    const Xvfb& server, const std::filesystem::path& sale_file, const FakeSale& sale,
    std::vector<std::string> extra_args, std::optional<std::filesystem::path> program) {
  {
    // The inner scope closes the stream, so the file is complete before the program reads it.
    std::ofstream out(sale_file, std::ios::binary | std::ios::trunc);
    out << fake_sale_json(sale);
    if (!out) return std::unexpected("cannot write " + sale_file.string());
  }
  return start_file(server, sale_file, std::move(extra_args), std::move(program));
}

std::expected<std::unique_ptr<FakePosWindow>, std::string> FakePosWindow::start_file(
    const Xvfb& server, const std::filesystem::path& sale_file, std::vector<std::string> extra_args,
    std::optional<std::filesystem::path> program) {
  // The built program unless `program` is given; the sale file is its first argument and any extra
  // arguments follow.
  std::vector<std::string> argv{program.value_or(fake_pos_program()).string(), sale_file.string()};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  auto process = ChildProcess::start(argv, server.display());
  if (!process) return std::unexpected("sicar-simulado: " + process.error());
  auto line = (*process)->read_line(30s);
  unsigned long long window = 0;
  int pid = 0;
  // The ready line must carry both numbers: "ready 4194305 1234" gives window 4194305; the pid is
  // parsed but not kept.
  if (!line || std::sscanf(line->c_str(), "ready %llu %d", &window, &pid) != 2) {
    return std::unexpected("sicar-simulado did not show its window");
  }
  std::unique_ptr<FakePosWindow> pos(new FakePosWindow());
  pos->process_ = std::move(*process);
  pos->sale_file_ = sale_file;
  pos->window_ = window;
  return pos;
}

FakePosWindow::~FakePosWindow() {
  stop();
}

std::expected<void, std::string> FakePosWindow::command(const std::string& line) {
  if (!process_ || !process_->write_line(line)) return std::unexpected("the POS window is gone");
  // The verb is the text up to the first space: "cover 10 20 30 40" waits for "ok cover"; a line
  // without a space is its own verb.
  const std::string verb = line.substr(0, line.find(' '));
  for (;;) {
    auto answer = process_->read_line(20s);
    if (!answer) return std::unexpected("no answer to " + line);
    if (*answer == "ok " + verb) return {};
    // Any other line is skipped, and each one is waited for up to 20 s.
    if (answer->starts_with("error")) return std::unexpected(*answer);
  }
}

std::expected<void, std::string> FakePosWindow::show_sale(const FakeSale& sale) {
  {
    std::ofstream out(sale_file_, std::ios::binary | std::ios::trunc);
    out << fake_sale_json(sale);
    if (!out) return std::unexpected("cannot write " + sale_file_.string());
  }
  return command("reload");
}

void FakePosWindow::stop() {
  if (!process_) return;
  // The program is asked to quit first; stop then closes its input, waits up to 5 s and kills it
  // if it is still there.
  process_->write_line("quit");
  process_->stop(5s);
  process_.reset();
}

std::filesystem::path fake_pos_program() {
  return std::filesystem::path(MERCAVO_TEST_TOOLS) / "fake_pos" / "sicar-simulado";
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it runs at least once even with a zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is saved and changed; the hard limit stays as it was, and the destructor
  // puts the saved soft value back.
  previous_soft_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace mercavo::test
