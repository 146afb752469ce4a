#pragma once
// An HTTP client whose answers the test scripts: a queue of results consumed in order, then a
// handler for everything after; every request is recorded. For the failures a loopback server
// cannot produce (TLS, name resolution); ordinary answers are better tested against a real server.

#include <deque>
#include <functional>
#include <mutex>

#include "platform/http_client.hpp"

namespace mercavo::platform {

class FakeHttpClient final : public HttpClient {
 public:
  using Result = std::expected<HttpResponse, std::string>;

  void push(Result result) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(result));
  }
  // Answers every request once the queue is empty; by default a failure "sin respuesta".
  void set_handler(std::function<Result(const HttpRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  Result post(const HttpRequest& request) override {
    std::function<Result(const HttpRequest&)> handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (!queue_.empty()) {
        Result next = std::move(queue_.front());
        queue_.pop_front();
        return next;
      }
      handler = handler_;
    }
    if (handler) return handler(request);
    return std::unexpected(std::string("sin respuesta"));
  }

 private:
  std::mutex mutex_;
  std::deque<Result> queue_;
  std::function<Result(const HttpRequest&)> handler_;
  std::vector<HttpRequest> requests_;
};

}  // namespace mercavo::platform
