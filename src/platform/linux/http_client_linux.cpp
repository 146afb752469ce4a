/*
 * Sends HTTP POST requests through libcurl's easy interface, with a fresh handle for each call and
 * the answer collected into a capped buffer by a write callback. post initialises curl's global
 * state once, builds the header list, sets the options and runs the transfer. An answer over the
 * cap, whether the callback or curl's own size check catches it, is reported as too long before
 * any other failure. Other curl failures become a short Spanish text followed by curl's detail.
 * system_http hands out the one client kept for the process's life.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/http_client.hpp"
#include "platform/linux/process_lifetime.hpp"

namespace mercavo::platform {
namespace {

// Where on_data collects the answer: body grows until a chunk would take it past cap, and too_long
// records that the transfer was stopped for that reason.
struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_long = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // A chunk that does not fit is refused whole. Example: with cap 1000 and 900 bytes held, a
  // 200-byte chunk is rejected, so body never exceeds cap.
  if (sink->body.size() + n > sink->cap) {
    sink->too_long = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

std::string describe(CURLcode code, const char* detail) {
  std::string_view what;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      what = "se agotó el tiempo de espera";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      what = "no se encontró el servidor";
      break;
    case CURLE_COULDNT_CONNECT:
      what = "no se pudo conectar";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      what = "falló la conexión segura";
      break;
    case CURLE_GOT_NOTHING:
      what = "el servidor cerró la conexión sin responder";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      what = "dirección no válida";
      break;
    default:
      what = "falló la comunicación";
      break;
  }
  // The error buffer that curl filled during the transfer is usually more specific than the
  // generic text for the code, so it is used whenever it is not empty.
  if (detail != nullptr && detail[0] != '\0') return fmt::format("{}: {}", what, detail);
  return fmt::format("{}: {}", what, curl_easy_strerror(code));
}

class CurlHttp final : public HttpClient {
 public:
  std::expected<HttpResponse, std::string> post(const HttpRequest& request) override {
    static std::once_flag once;
    // call_once keeps concurrent first calls from running curl_global_init twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL* raw = curl_easy_init();
    if (raw == nullptr) return std::unexpected(std::string("no se pudo preparar la conexión"));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(raw, &curl_easy_cleanup);

    // An empty "Expect:" stops curl from waiting for a "100 Continue" before large bodies.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.headers) {
      list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    }
    // Owning the list frees it on every return path; it has to outlive curl_easy_perform, which
    // reads it through CURLOPT_HTTPHEADER.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    Sink sink;
    sink.cap = request.max_answer_bytes;
    char error[CURL_ERROR_SIZE] = {};
    const long timeout_ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout).count());

    curl_easy_setopt(raw, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(raw, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx status is returned to the caller as it is.
    curl_easy_setopt(raw, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(raw, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(raw, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its timeouts, which a process with several threads
    // requires.
    curl_easy_setopt(raw, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(raw, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(raw, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(raw, CURLOPT_POST, 1L);
    // curl reads the body from this pointer without copying it, so request.body must stay alive
    // until perform returns; it does, because request is held for the whole call.
    curl_easy_setopt(raw, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(raw, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(raw, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(raw, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(raw, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(raw, CURLOPT_ERRORBUFFER, error);
    // Lets curl refuse an answer whose announced length is already over the cap before any of it
    // is read; that refusal surfaces as CURLE_FILESIZE_EXCEEDED.
    curl_easy_setopt(raw, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.max_answer_bytes));

    const CURLcode code = curl_easy_perform(raw);
    // When the callback refuses a chunk, curl reports a write error, so too_long is checked first
    // to give the precise reason.
    if (sink.too_long || code == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(fmt::format("la respuesta supera {} bytes", request.max_answer_bytes));
    }
    if (code != CURLE_OK) return std::unexpected(describe(code, error));
    long status = 0;
    // status stays 0 if no response code was received.
    curl_easy_getinfo(raw, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(sink.body)};
  }
};

}  // namespace

HttpClient& system_http() {
  static ProcessLifetime<CurlHttp> client;
  return client.get();
}

}  // namespace mercavo::platform
