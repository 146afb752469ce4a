/*
 * Builds and sends POST requests to the backend's RPC endpoint and classifies the answers. Both
 * calls share build_request, which puts the key in the apikey and Authorization headers, and
 * read_answer, which rejects an empty body and parses the rest within fixed bounds. They differ in
 * how statuses are handled. call_backend_rpc parses the body first and sorts errors into Offline
 * or Rejected. call_support_rpc fails on any status of 400 or more before reading the body, and
 * also refuses an answer carrying an error text.
 */
#include "support/backend_client.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "records/bounded_json.hpp"

namespace mercavo {
namespace {

// Per-procedure limits in seconds, found by exact name in a linear scan; each name appears once,
// so order does not matter.
constexpr std::array<std::pair<std::string_view, int>, 8> kTimeLimits = {{
    {"connector_push", 6},
    {"connector_rtc_poll", 8},
    {"connector_rtc_answer", 8},
    {"connector_link_status", 10},
    {"connector_lan", 10},
    {"connector_link", 15},
    {"connector_heartbeat", 15},
    {"connector_report_incident", 15},
}};

constexpr std::chrono::seconds kSupportTimeLimit{15};

// Trailing slashes of the base are dropped, so "x//" and "x" both give "x/rest/v1/rpc/p" for
// procedure "p".
std::string rpc_url(std::string_view base, std::string_view procedure) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return fmt::format("{}/rest/v1/rpc/{}", base, procedure);
}

platform::HttpRequest build_request(const Backend& backend, std::string_view procedure,
                                    std::string_view body_json, std::chrono::seconds limit) {
  platform::HttpRequest request;
  request.url = rpc_url(backend.settings.base_url, procedure);
  add_apikey_header(request, backend.settings.key);
  add_bearer_header(request, fmt::format("Bearer {}", backend.settings.key));
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  request.body = std::string(body_json);
  request.timeout = limit;
  // The client is given the same byte cap that the bounded parse applies.
  request.max_answer_bytes = kMaxAnswerBytes;
  return request;
}

// The answer's body as one JSON value, or a Spanish text saying why it is not one. The parse is
// bounded: an answer nested or crowded past the limits costs no more than the limits.
std::expected<nlohmann::json, std::string> read_answer(const std::string& body) {
  // An empty body gets its own reason instead of the parser's invalid-JSON text.
  if (body.empty()) return std::unexpected(std::string("la respuesta llegó vacía"));
  auto value = read_backend_answer(body);
  if (!value) return std::unexpected(fmt::format("la respuesta {}", value.error()));
  return std::move(*value);
}

// Replaces the value of the first header with exactly this name (case-sensitive) or appends a new
// one, so setting the same header twice leaves one entry.
void set_header(platform::HttpRequest& request, std::string_view name, std::string_view value) {
  for (auto& [key, existing] : request.headers) {
    if (key == name) {
      existing = std::string(value);
      return;
    }
  }
  request.headers.emplace_back(std::string(name), std::string(value));
}

}  // namespace

std::expected<nlohmann::json, std::string> read_backend_answer(std::string_view body) {
  return parse_bounded_json(body, JsonLimits{.max_bytes = kMaxAnswerBytes});
}

std::string format_rpc_error(const RpcError& error) {
  if (error.kind == RpcError::Kind::Offline) {
    return fmt::format("sin conexión con Mercavo ({})", error.text);
  }
  return error.text;
}

std::chrono::seconds rpc_time_limit(std::string_view procedure) {
  for (const auto& [name, seconds] : kTimeLimits) {
    if (name == procedure) return std::chrono::seconds(seconds);
  }
  return kSupportTimeLimit;
}

void add_apikey_header(platform::HttpRequest& request, std::string_view key) {
  set_header(request, "apikey", key);
}

void add_bearer_header(platform::HttpRequest& request, std::string_view value) {
  set_header(request, "Authorization", value);
}

std::expected<nlohmann::json, RpcError> call_backend_rpc(const Backend& backend,
                                                         std::string_view procedure,
                                                         std::string_view body_json,
                                                         std::chrono::seconds time_limit) {
  if (backend.settings.base_url.empty()) {
    return std::unexpected(RpcError::offline(std::string(kNoBackendText)));
  }
  auto answer = backend.http->post(build_request(backend, procedure, body_json, time_limit));
  if (!answer) return std::unexpected(RpcError::offline(std::move(answer.error())));
  auto body = read_answer(answer->body);
  if (!body) return std::unexpected(RpcError::offline(std::move(body.error())));
  // The body is parsed before the status is looked at, so an error status whose body is not JSON
  // becomes Offline with the parse reason rather than Rejected.
  if (answer->status >= 400) {
    std::string message = "error del servidor";
    if (body->is_object()) {
      auto it = body->find("message");
      // Only a string member "message" replaces the generic text; any other answer shape keeps
      // "error del servidor".
      if (it != body->end() && it->is_string()) message = it->get<std::string>();
    }
    // 502, 503 and 504 count as Offline like a transport failure; every other status of 400 or
    // more, 500 and 501 included, is Rejected.
    if (answer->status >= 502 && answer->status <= 504) {
      return std::unexpected(RpcError::offline(std::move(message)));
    }
    return std::unexpected(RpcError::rejected(std::move(message)));
  }
  return std::move(*body);
}

std::expected<nlohmann::json, std::string> call_support_rpc(const Backend& backend,
                                                            std::string_view procedure,
                                                            std::string_view body_json) {
  if (backend.settings.base_url.empty()) return std::unexpected(std::string(kNoBackendText));
  auto answer = backend.http->post(build_request(backend, procedure, body_json, kSupportTimeLimit));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The status is checked before the body, so an error answer is never parsed and its text is
  // lost.
  if (answer->status >= 400) return std::unexpected(fmt::format("http status: {}", answer->status));
  auto body = read_answer(answer->body);
  if (!body) return std::unexpected(std::move(body.error()));
  // A status under 400 can still fail: an object whose "error" member is a string.
  if (body->is_object()) {
    auto it = body->find("error");
    if (it != body->end() && it->is_string()) {
      return std::unexpected(fmt::format("Mercavo no lo aceptó: {}", it->get<std::string>()));
    }
  }
  return std::move(*body);
}

}  // namespace mercavo
