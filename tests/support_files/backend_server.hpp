#pragma once
// A stand-in for the hosted backend: an HTTP server on 127.0.0.1 (a free port) that answers
// POST /rest/v1/rpc/<procedure> with scripted answers and records every request it receives.
// Start it in a fixture; it stops when destroyed, cutting short any answer it holds back.
//
//   BackendServer server;
//   server.answer("connector_push", {.status = 200, .body = R"({"ok":true})"});
//   ... point the client at server.base_url() ...
//   EXPECT_EQ(server.requests("connector_push").size(), 1u);

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace mercavo::testing {

struct RecordedRequest {
  std::string method;
  std::string path;       // as sent, e.g. "/rest/v1/rpc/connector_push"
  std::string procedure;  // the part after "/rest/v1/rpc/", empty for any other path
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared without regard to case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};  // extra answer headers
  // Held back this long before answering (longer than the client's limit: a silent server).
  std::chrono::milliseconds delay{0};

  static ScriptedAnswer json(std::string body, int status = 200) {
    return {.status = status, .body = std::move(body)};
  }
  static ScriptedAnswer silent(std::chrono::milliseconds hold = std::chrono::minutes(5)) {
    return {.delay = hold};
  }
};

using AnswerHandler = std::function<ScriptedAnswer(const RecordedRequest&)>;

class BackendServer {
 public:
  BackendServer();
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", to use as the backend's base URL.
  std::string base_url() const;

  // Queues one answer for the procedure; queued answers are used in order, one per request.
  void answer(const std::string& procedure, ScriptedAnswer answer);
  // Answers the procedure's requests once its queue is empty.
  void set_handler(const std::string& procedure, AnswerHandler handler);
  // Answers every request that has nothing else scripted (at first 200 with "{}").
  void set_default(ScriptedAnswer answer);

  // Every request received so far, in arrival order; or those of one procedure.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& procedure) const;
  // Waits in real time until at least `count` requests (of the procedure, when given) arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit,
                         const std::string& procedure = {}) const;
  void clear_requests();

 private:
  ScriptedAnswer pick(const RecordedRequest& request);
  std::size_t count_locked(const std::string& procedure) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::deque<ScriptedAnswer>> queues_;
  std::map<std::string, AnswerHandler> handlers_;
  ScriptedAnswer default_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace mercavo::testing
