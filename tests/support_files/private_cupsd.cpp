#include "support_files/private_cupsd.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support_files/xvfb.hpp"

namespace mercavo::test {

using namespace std::chrono_literals;

namespace {

// Truncates any existing file. Failure is only detected after the write, through the stream state,
// and raises std::runtime_error.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A successful connect is taken to mean cupsd is listening. A missing socket file or a refused
// connection gives false.
bool socket_accepts(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address plus the `- 1` keeps sun_path NUL-terminated even when a long path is cut
  // short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// ---- LoopbackPrinter ----

LoopbackPrinter::LoopbackPrinter() {
  // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back into
  // `address`. The pipe's read end is what serve() polls to learn it must stop.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_fd_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("loopback printer: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  // The thread starts only after every descriptor and the port are ready, because serve() uses
  // them at once.
  thread_ = std::thread([this] { serve(); });
}

// The byte written to the pipe makes serve()'s poll return with the wake end readable, which ends
// the thread. It is joined before the descriptors are closed so the thread never polls a closed
// one.
LoopbackPrinter::~LoopbackPrinter() {
  const char stop = 'x';
  (void)::write(wake_fd_[1], &stop, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_[0]);
  ::close(wake_fd_[1]);
}

std::string LoopbackPrinter::device_uri() const {
  // No waiting for the printer's end of the connection, no SNMP queries, quick give-up.
  return "socket://127.0.0.1:" + std::to_string(port_) + "/?waiteof=false&snmp=false&contimeout=10";
}

std::optional<std::string> LoopbackPrinter::next_job(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate form returns at once when a job is already queued and ignores spurious wakeups.
  // It gives nullopt only when `limit` passes with the deque still empty.
  if (!received_.wait_for(lock, limit, [this] { return !jobs_.empty(); })) return std::nullopt;
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void LoopbackPrinter::serve() {
  // One connection at a time, as a receipt printer takes them; each is read to its end.
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    // Waits with no timeout. A signal interruption retries, and any other poll error ends the
    // thread silently.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked before accepting, so a stop request wins even when a connection is
    // waiting.
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string data;
    for (;;) {
      pollfd p[2] = {{client, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
      // A connection ends after 10 s without data, on a poll error, on a stop request, at end of
      // file or on a read error. Whatever arrived until then is still queued as one job, including
      // an empty string for a connection that sent nothing.
      if (::poll(p, 2, 10000) <= 0 || p[1].revents != 0) break;
      char buffer[65536];
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(data));
    }
    // Notification happens after the lock is released, so a woken next_job can take the lock at
    // once.
    received_.notify_all();
  }
}

// ---- PrivateCupsd ----

PrivateCupsd& PrivateCupsd::shared() {
  // A function-local static is built once on the first call. If its constructor throws, the next
  // call tries again. It is destroyed at program exit, which runs the destructor that stops cupsd.
  static PrivateCupsd server;
  return server;
}

PrivateCupsd::PrivateCupsd() {
  const auto& dir = folder_.path();
  // The backends run as the unprivileged "lp" user and must reach the request root.
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
  // Creates the directories cups-files.conf names, since cupsd expects them to exist.
  for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd"}) {
    std::filesystem::create_directories(dir / sub);
  }
  // cupsd listens only on the folder's Unix socket. The open policy with no authentication lets
  // lpadmin and lp from the test manage queues and jobs without credentials.
  write_text(dir / "cupsd.conf",
             "LogLevel warn\n"
             "Listen " +
                 socket_path().string() +
                 "\n"
                 "Browsing No\n"
                 "BrowseLocalProtocols none\n"
                 "DefaultAuthType None\n"
                 "WebInterface No\n"
                 "PreserveJobFiles Yes\n"
                 "PreserveJobHistory Yes\n"
                 "MaxJobs 0\n"
                 "MaxSubscriptions 0\n"
                 // One subscription a queue: a second watch of a queue meets the refusal that
                 // makes a watch list the queue instead.
                 "MaxSubscriptionsPerPrinter 1\n"
                 "DefaultPolicy open\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy open>\n"
                 "  JobPrivateAccess all\n  JobPrivateValues none\n"
                 "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                 "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                 "</Policy>\n");
  // Every root, log and cache path points inside the temp folder, so nothing is shared with the
  // machine's own CUPS installation.
  write_text(dir / "cups-files.conf", "ServerRoot " + dir.string() +
                                          "\n"
                                          "RequestRoot " +
                                          request_root().string() +
                                          "\n"
                                          "TempDir " +
                                          (dir / "spool/tmp").string() +
                                          "\n"
                                          "CacheDir " +
                                          (dir / "cache").string() +
                                          "\n"
                                          "StateDir " +
                                          (dir / "state").string() +
                                          "\n"
                                          "ErrorLog " +
                                          (dir / "log/error_log").string() +
                                          "\n"
                                          "AccessLog " +
                                          (dir / "log/access_log").string() +
                                          "\n"
                                          "PageLog " +
                                          (dir / "log/page_log").string() +
                                          "\n"
                                          "Printcap " +
                                          (dir / "printcap").string() +
                                          "\n"
                                          "FileDevice No\n"
                                          "Sandboxing Relaxed\n"
                                          "SystemGroup root\n"
                                          "User lp\n"
                                          "Group lp\n");
  ::setenv("CUPS_SERVER", socket_path().c_str(), 1);
  ::setenv("CUPS_SERVERROOT", dir.c_str(), 1);
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");

  // By this point CUPS_SERVER and CUPS_SERVERROOT point at this server. PRINTER and LPDEST are
  // cleared so the environment cannot name a default destination. `-f` keeps cupsd in the
  // foreground as this process's child, and `-c` and `-s` point it at the two files.
  auto server = ChildProcess::start(
      std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c", (dir / "cupsd.conf").string(), "-s",
                               (dir / "cups-files.conf").string()},
      std::nullopt);
  if (!server) throw std::runtime_error("cupsd: " + server.error());
  server_ = std::move(*server);
  // Polls every 20 ms for up to 20 s. A non-zero waitpid result means the child exited or can no
  // longer be waited for, so the error log is attached to the exception.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!socket_accepts(socket_path())) {
    int status = 0;
    if (std::chrono::steady_clock::now() > end ||
        ::waitpid(server_->pid(), &status, WNOHANG) != 0) {
      throw std::runtime_error("cupsd did not start: " + error_log());
    }
    std::this_thread::sleep_for(20ms);
  }
}

// SIGSTOP freezes the whole process. The kernel still queues new connections on its socket, but
// nothing reads them until the guard's destructor sends SIGCONT.
PrivateCupsd::Frozen::Frozen(int pid) : pid_(pid) {
  if (::kill(pid_, SIGSTOP) != 0) throw std::runtime_error("cupsd could not be stopped");
}

PrivateCupsd::Frozen::~Frozen() {
  ::kill(pid_, SIGCONT);
}

// Uses the pid of the child stored by the constructor.
std::unique_ptr<PrivateCupsd::Frozen> PrivateCupsd::freeze() {
  return std::make_unique<Frozen>(server_->pid());
}

// SIGTERM asks cupsd to shut down, and stop() is given up to 5 s for it.
PrivateCupsd::~PrivateCupsd() {
  if (server_) {
    ::kill(server_->pid(), SIGTERM);
    server_->stop(5s);
  }
}

namespace {

// A file that cannot be opened yields an empty string rather than an exception.
std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string PrivateCupsd::error_log() const {
  return whole_file(folder_ / "log/error_log");
}

std::string PrivateCupsd::access_log() const {
  return whole_file(folder_ / "log/access_log");
}

std::size_t PrivateCupsd::subscriptions_granted() const {
  constexpr std::string_view kGranted = "Create-Printer-Subscriptions successful-ok";
  const std::string log = access_log();
  std::size_t count = 0;
  // Each search resumes one character past the last match, so every occurrence of the phrase is
  // counted. Two granted requests in the access log give 2.
  for (auto at = log.find(kGranted); at != std::string::npos; at = log.find(kGranted, at + 1)) {
    ++count;
  }
  return count;
}

// Polls the count every 10 ms and returns false once 20 s pass without reaching `count`.
bool PrivateCupsd::wait_for_subscriptions(std::size_t count) const {
  // The server writes a request's log line after it has answered.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (subscriptions_granted() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Each argument is wrapped in single quotes and any embedded quote becomes `'\''`, so `it's`
// reaches the shell as `'it'\''s'`.
std::string PrivateCupsd::run_tool(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& a : argv) {
    command += "'";
    for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "' ";
  }
  // Merging stderr into stdout and then echoing `exit=$?` makes the tool's status the last line
  // read. A zero status becomes exactly `exit=0`.
  command += "2>&1; echo \"exit=$?\"";
  auto child =
      ChildProcess::start(std::vector<std::string>{"/bin/sh", "-c", command}, std::nullopt);
  if (!child) throw std::runtime_error(argv.front() + ": " + child.error());
  std::string output;
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error(argv.front() + " ran too long: " + output);
    // Each read gets only the time left of the shared 20 s budget. A missing line, from end of
    // output or timeout, means no status ever came.
    auto line = (*child)->read_line(left);
    if (!line) throw std::runtime_error(argv.front() + " gave no exit status: " + output);
    // Lines before the status line are collected as the output returned to the caller or quoted in
    // the exception.
    if (line->starts_with("exit=")) {
      (*child)->stop(5s);
      if (*line != "exit=0") throw std::runtime_error(argv.front() + " failed: " + output);
      return output;
    }
    output += *line + "\n";
  }
}

void PrivateCupsd::add_raw_queue(const std::string& name, const std::string& device_uri) {
  run_tool({"/usr/sbin/lpadmin", "-p", name, "-v", device_uri, "-E"});
}

void PrivateCupsd::set_default(const std::string& name) {
  run_tool({"/usr/sbin/lpadmin", "-d", name});
}

void PrivateCupsd::set_paused(const std::string& name, bool paused) {
  run_tool({paused ? "/usr/sbin/cupsdisable" : "/usr/sbin/cupsenable", name});
}

// The bytes go through a scratch file because lp is given a file name. `-o raw` passes them to the
// queue unchanged.
std::uint32_t PrivateCupsd::lp_raw(const std::string& queue, std::string_view data,
                                   const std::string& title) {
  testing::TempFolder scratch;
  const auto file = scratch / "job.bin";
  write_text(file, std::string(data));
  const auto output = run_tool(std::vector<std::string>{"/usr/bin/lp", "-d", queue, "-o", "raw",
                                                        "-t", title, file.string()});
  std::smatch match;
  // The greedy `.*` makes the digits after the last hyphen the job number. For example, "request
  // id is Caja-1-17 (1 file(s))" gives 17.
  static const std::regex kRequestId(R"(request id is .*-([0-9]+))");
  if (!std::regex_search(output, match, kRequestId)) {
    throw std::runtime_error("lp gave no job id: " + output);
  }
  return static_cast<std::uint32_t>(std::stoul(match[1].str()));
}

}  // namespace mercavo::test
