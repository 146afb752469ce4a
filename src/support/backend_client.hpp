#pragma once
// The client of the hosted backend's remote procedures: one JSON POST per call to
// "{base}/rest/v1/rpc/{procedure}", carrying the publishable key in two headers. Neither call
// retries or logs; each makes its own exchange, so threads may call at the same time.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/environment.hpp"
#include "platform/http_client.hpp"

namespace mercavo {

// Where the backend is. Both come from the build and may be replaced at installation by the
// environment variables MERCAVO_BACKEND_URL and MERCAVO_BACKEND_KEY. The key is a secret in
// practice: it goes only into the request headers, never into a text the program shows or logs.
struct BackendSettings {
  std::string base_url;  // empty: no backend configured, every call fails as Offline
  std::string key;
};

BackendSettings backend_settings(platform::Environment& env = platform::system_environment());

// What a call needs: the settings and the HTTP client to send through.
struct Backend {
  BackendSettings settings;
  platform::HttpClient* http = &platform::system_http();
};

// Why call_backend_rpc failed. Offline: no whole answer (transport, time limit, a body that is
// not JSON) or a 502/503/504; Rejected: any other status of 400 or more.
struct RpcError {
  enum class Kind { Offline, Rejected };
  Kind kind = Kind::Offline;
  std::string text;

  static RpcError offline(std::string text) { return {Kind::Offline, std::move(text)}; }
  static RpcError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
  bool operator==(const RpcError&) const = default;
};

// Offline: "sin conexión con Mercavo ({text})"; Rejected: the text alone.
std::string format_rpc_error(const RpcError& error);

// The time limit each procedure's caller passes (15 s for a name not in the table).
std::chrono::seconds rpc_time_limit(std::string_view procedure);

// The most bytes of an answer that are read; a longer one fails the call.
inline constexpr std::size_t kMaxAnswerBytes = 10u << 20;

// A backend answer's body as one JSON value, parsed within bounds (at most kMaxAnswerBytes of
// text, 64 levels, 100000 values: an answer past them would cost far more than its size once
// parsed), or the reason it is refused ("no es JSON válido", "anida más de 64
// niveles", ...). Every reader of a backend answer goes through here.
std::expected<nlohmann::json, std::string> read_backend_answer(std::string_view body);

// The text of every call made without a configured base URL.
inline constexpr std::string_view kNoBackendText =
    "esta instalación no tiene configurada la dirección de Mercavo";

// Sets the header "apikey" to the key.
void add_apikey_header(platform::HttpRequest& request, std::string_view key);
// Sets the header "Authorization" to `value` (callers pass "Bearer {key}").
void add_bearer_header(platform::HttpRequest& request, std::string_view value);

// Calls a procedure with a body already written as compact JSON. The answer's JSON value is
// returned whatever its members; error statuses become RpcError as described above.
std::expected<nlohmann::json, RpcError> call_backend_rpc(const Backend& backend,
                                                         std::string_view procedure,
                                                         std::string_view body_json,
                                                         std::chrono::seconds time_limit);

// The support thread's call: 15 s limit; a status of 400 or more fails with "http status: N"
// (body unread); an object answer whose member "error" is a text fails with
// "Mercavo no lo aceptó: {error}".
std::expected<nlohmann::json, std::string> call_support_rpc(const Backend& backend,
                                                            std::string_view procedure,
                                                            std::string_view body_json);

}  // namespace mercavo
