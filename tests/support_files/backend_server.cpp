/*
 * Implements the scripted test backend: an httplib server on a loopback port whose catch-all
 * handler records each request. The handler then answers from the procedure's queue, its handler
 * or the default. Records and scripts share one mutex. The condition variable wakes request
 * waiters and cuts short held-back answers at teardown.
 */
#include "support_files/backend_server.hpp"

#include <httplib.h>

#include <csignal>
#include <stdexcept>

namespace mercavo::testing {
namespace {

constexpr std::string_view kRpcPrefix = "/rest/v1/rpc/";

// ASCII case-insensitive comparison; bytes are cast to unsigned char so tolower gets a valid
// argument for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

BackendServer::BackendServer() : server_(std::make_unique<httplib::Server>()) {
  // A client that gave up closes its end; writing the late answer must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  // Every GET and POST reaches this one handler on httplib's worker threads, so each access to
  // shared state takes mutex_.
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    if (req.path.starts_with(kRpcPrefix)) rec.procedure = req.path.substr(kRpcPrefix.size());
    for (const auto& [key, value] : req.headers) rec.headers.emplace_back(key, value);
    rec.body = req.body;
    ScriptedAnswer answer;
    // Only a POST to an rpc path is scripted; anything else is still recorded but answers 404
    // without consulting queues or handlers.
    if (req.method != "POST" || rec.procedure.empty()) {
      answer = {.status = 404, .body = R"({"message":"no existe"})"};
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
    }
    // Notified after the record is stored and the lock released, waking wait_for_requests callers.
    changed_.notify_all();
    // The 404 set above marks requests that skip pick; a default ScriptedAnswer is 200, so every
    // other request goes through pick.
    if (answer.status != 404) answer = pick(rec);
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // The hold waits on the same condition variable, so the destructor's notify ends it early;
      // on stop the handler returns without filling the response.
      changed_.wait_for(lock, answer.delay, [this] { return stopping_; });
      if (stopping_) return;
    }
    res.status = answer.status;
    for (const auto& [key, value] : answer.headers) res.set_header(key.c_str(), value);
    res.set_content(answer.body, answer.content_type.c_str());
  };
  server_->Post(R"(.*)", serve);
  server_->Get(R"(.*)", serve);
  // Binding before listening gives the chosen port up front; a non-positive result means no port
  // was bound.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("el servidor de prueba no pudo abrir un puerto");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only ends a server that is already listening: wait for that before handing it out.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BackendServer::~BackendServer() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set and announced before stop(), so handlers holding a delayed answer return
    // and the listening thread can finish.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string BackendServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void BackendServer::answer(const std::string& procedure, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  queues_[procedure].push_back(std::move(answer));
}

void BackendServer::set_handler(const std::string& procedure, AnswerHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[procedure] = std::move(handler);
}

void BackendServer::set_default(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  default_ = std::move(answer);
}

ScriptedAnswer BackendServer::pick(const RecordedRequest& request) {
  AnswerHandler handler;
  {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty queue for a procedure seen for the first time, including the
    // empty name.
    auto& queue = queues_[request.procedure];
    if (!queue.empty()) {
      ScriptedAnswer next = std::move(queue.front());
      queue.pop_front();
      return next;
    }
    auto it = handlers_.find(request.procedure);
    if (it == handlers_.end()) return default_;
    // The handler is copied and called after the lock is released, so it may call back into the
    // server without deadlocking on mutex_.
    handler = it->second;
  }
  return handler(request);
}

std::vector<RecordedRequest> BackendServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> BackendServer::requests(const std::string& procedure) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.procedure == procedure) out.push_back(r);
  }
  return out;
}

// Caller must hold mutex_; an empty procedure counts every request.
std::size_t BackendServer::count_locked(const std::string& procedure) const {
  if (procedure.empty()) return requests_.size();
  std::size_t n = 0;
  for (const auto& r : requests_) n += r.procedure == procedure ? 1 : 0;
  return n;
}

bool BackendServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit,
                                      const std::string& procedure) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked at once, so requests already recorded count; returns false if the
  // limit passes first.
  return changed_.wait_for(lock, limit, [&] { return count_locked(procedure) >= count; });
}

void BackendServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace mercavo::testing
