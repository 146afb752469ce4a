#pragma once
// One HTTP exchange per call: a POST with headers and a body, bounded by a time limit, the
// answer read whole into memory up to a size cap. Nothing is kept between calls (no connection
// reuse, no cookies), so calls from different threads share nothing and may run at once.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace mercavo::platform {

struct HttpRequest {
  std::string url;  // http:// or https:// only
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::seconds timeout{15};          // bounds the whole exchange, connection included
  std::size_t max_answer_bytes = 10u << 20;  // a longer answer fails the call
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and returns the answer whatever its status, or a Spanish text saying why
  // no whole answer arrived (no connection, name not found, TLS, time limit, answer too long).
  // Redirects are not followed (a 3xx comes back as an answer); for https the server's
  // certificate and name are always checked. Blocks the calling thread for at most the limit.
  virtual std::expected<HttpResponse, std::string> post(const HttpRequest& request) = 0;
};

// libcurl.
HttpClient& system_http();

}  // namespace mercavo::platform
