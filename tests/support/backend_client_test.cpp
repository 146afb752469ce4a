#include "support/backend_client.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_http_client.hpp"
#include "support_files/backend_server.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::BackendServer;
using testing::ScriptedAnswer;

constexpr std::string_view kKey = "sb_publishable_0123456789abcdefghijklmnopqrstu";

class BackendClientTest : public ::testing::Test {
 protected:
  Backend backend() const { return Backend{{server.base_url(), std::string(kKey)}}; }
  BackendServer server;
};

struct StatusCase {
  std::string name;
  ScriptedAnswer answer;
  std::expected<std::string, RpcError> backend;  // the answer's compact text, or the error
  std::expected<std::string, std::string> support;
};

class BackendAnswers : public BackendClientTest,
                       public ::testing::WithParamInterface<StatusCase> {};

TEST_P(BackendAnswers, BothCallsReadTheAnswerAsTheirCallersExpect) {
  const StatusCase& c = GetParam();
  server.answer("connector_push", c.answer);
  server.answer("connector_heartbeat", c.answer);

  auto got = call_backend_rpc(backend(), "connector_push", R"({"p_token":"t"})", 5s);
  if (c.backend) {
    ASSERT_TRUE(got.has_value()) << format_rpc_error(got.error());
    EXPECT_EQ(got->dump(), *c.backend);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.backend.error());
  }

  auto support = call_support_rpc(backend(), "connector_heartbeat", R"({"p_install":"i"})");
  if (c.support) {
    ASSERT_TRUE(support.has_value()) << support.error();
    EXPECT_EQ(support->dump(), *c.support);
  } else {
    ASSERT_FALSE(support.has_value());
    EXPECT_EQ(support.error(), c.support.error());
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const RpcError kNotJson = RpcError::offline("la respuesta no es JSON válido");
const RpcError kEmpty = RpcError::offline("la respuesta llegó vacía");

INSTANTIATE_TEST_SUITE_P(
    Statuses, BackendAnswers,
    ::testing::Values(
        StatusCase{"Ok", ScriptedAnswer::json(R"({"ok":true})"), R"({"ok":true})",
                   R"({"ok":true})"},
        StatusCase{"ErrorMemberWithOk", ScriptedAnswer::json(R"({"error":"x"})"),
                   R"({"error":"x"})", std::unexpected("Mercavo no lo aceptó: x")},
        StatusCase{"ErrorMemberNotText", ScriptedAnswer::json(R"({"error":5})"), R"({"error":5})",
                   R"({"error":5})"},
        StatusCase{"ServerError500", ScriptedAnswer::json(R"({"message":"boom"})", 500),
                   std::unexpected(RpcError::rejected("boom")),
                   std::unexpected("http status: 500")},
        StatusCase{"Unavailable503", ScriptedAnswer::json(R"({"message":"boom"})", 503),
                   std::unexpected(RpcError::offline("boom")), std::unexpected("http status: 503")},
        StatusCase{"BadGateway502", ScriptedAnswer::json("{}", 502),
                   std::unexpected(RpcError::offline("error del servidor")),
                   std::unexpected("http status: 502")},
        StatusCase{"MessageNotText", ScriptedAnswer::json(R"({"message":42})", 400),
                   std::unexpected(RpcError::rejected("error del servidor")),
                   std::unexpected("http status: 400")},
        StatusCase{"ArrayBody400", ScriptedAnswer::json(R"(["a"])", 400),
                   std::unexpected(RpcError::rejected("error del servidor")),
                   std::unexpected("http status: 400")},
        StatusCase{"Html404",
                   {.status = 404,
                    .body = "<html><body>Not found</body></html>",
                    .content_type = "text/html"},
                   std::unexpected(kNotJson),
                   std::unexpected("http status: 404")},
        StatusCase{"Html200",
                   {.status = 200, .body = "<html>hola</html>", .content_type = "text/html"},
                   std::unexpected(kNotJson),
                   std::unexpected(kNotJson.text)},
        StatusCase{"Empty200", ScriptedAnswer::json(""), std::unexpected(kEmpty),
                   std::unexpected(kEmpty.text)},
        StatusCase{"Empty204",
                   {.status = 204, .body = ""},
                   std::unexpected(kEmpty),
                   std::unexpected(kEmpty.text)},
        StatusCase{"CutOffJson", ScriptedAnswer::json(R"({"ok":tr)"), std::unexpected(kNotJson),
                   std::unexpected(kNotJson.text)},
        StatusCase{"TrailingGarbage", ScriptedAnswer::json(R"({} x)"), std::unexpected(kNotJson),
                   std::unexpected(kNotJson.text)},
        StatusCase{"RedirectNotFollowed",
                   {.status = 302, .body = "", .content_type = "text/plain"},
                   std::unexpected(kEmpty),
                   std::unexpected(kEmpty.text)},
        StatusCase{"NullBody", ScriptedAnswer::json("null"), "null", "null"},
        // Answers within the transfer cap that would cost far more once parsed.
        StatusCase{"NestedTooDeep",
                   ScriptedAnswer::json(std::string(1'000'000, '[') + std::string(1'000'000, ']')),
                   std::unexpected(RpcError::offline("la respuesta anida más de 64 niveles")),
                   std::unexpected("la respuesta anida más de 64 niveles")},
        StatusCase{"TooManyValues", ScriptedAnswer::json("[" + repeated("{},", 1'000'000) + "{}]"),
                   std::unexpected(RpcError::offline("la respuesta tiene más de 100000 valores")),
                   std::unexpected("la respuesta tiene más de 100000 valores")},
        StatusCase{"NestedToTheLimit",
                   ScriptedAnswer::json(std::string(64, '[') + std::string(64, ']')),
                   std::string(64, '[') + std::string(64, ']'),
                   std::string(64, '[') + std::string(64, ']')}),
    [](const auto& p) { return p.param.name; });

TEST_F(BackendClientTest, SendsOnePostWithKeyHeadersAndCompactBody) {
  auto got = call_backend_rpc(backend(), "connector_link", R"({"p_code":"ABC123"})", 15s);
  ASSERT_TRUE(got.has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/rest/v1/rpc/connector_link");
  EXPECT_EQ(r.procedure, "connector_link");
  EXPECT_EQ(r.header("apikey"), std::string(kKey));
  EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body, R"({"p_code":"ABC123"})");
}

TEST_F(BackendClientTest, TrailingSlashesOfTheBaseGiveOneSlash) {
  Backend b = backend();
  b.settings.base_url += "///";
  ASSERT_TRUE(call_support_rpc(b, "connector_heartbeat", "{}").has_value());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/rest/v1/rpc/connector_heartbeat");
}

TEST_F(BackendClientTest, RedirectIsNotFollowed) {
  server.answer("connector_push", {.status = 307,
                                   .body = R"({"moved":true})",
                                   .headers = {{"Location", "/rest/v1/rpc/connector_other"}}});
  auto got = call_backend_rpc(backend(), "connector_push", "{}", 5s);
  ASSERT_TRUE(got.has_value());  // a 3xx is an ordinary answer below 400
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(BackendClientTest, SilentServerEndsAsOfflineWithinTheLimit) {
  server.answer("connector_push", ScriptedAnswer::silent());
  const auto start = std::chrono::steady_clock::now();
  auto got = call_backend_rpc(backend(), "connector_push", "{}", 1s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, RpcError::Kind::Offline);
  EXPECT_TRUE(format_rpc_error(got.error()).starts_with("sin conexión con Mercavo (se agotó"))
      << format_rpc_error(got.error());
  EXPECT_LT(took, 3s);
}

TEST_F(BackendClientTest, AnswerAboveTenMebibytesIsRefused) {
  std::string big = "\"" + std::string(kMaxAnswerBytes, 'a') + "\"";
  server.answer("connector_push", ScriptedAnswer::json(big));
  auto got = call_backend_rpc(backend(), "connector_push", "{}", 10s);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, RpcError::Kind::Offline);
  EXPECT_NE(got.error().text.find("supera"), std::string::npos) << got.error().text;

  std::string fits = "\"" + std::string(kMaxAnswerBytes - 2, 'a') + "\"";
  server.answer("connector_push", ScriptedAnswer::json(fits));
  EXPECT_TRUE(call_backend_rpc(backend(), "connector_push", "{}", 10s).has_value());
}

TEST(BackendClient, ClosedPortIsOffline) {
  int port = 0;
  {
    BackendServer gone;
    port = gone.port();
  }
  Backend b{{"http://127.0.0.1:" + std::to_string(port), std::string(kKey)}};
  auto got = call_backend_rpc(b, "connector_push", "{}", 5s);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, RpcError::Kind::Offline);
  EXPECT_EQ(got.error().text.find(kKey), std::string::npos);
  auto support = call_support_rpc(b, "connector_heartbeat", "{}");
  ASSERT_FALSE(support.has_value());
  EXPECT_EQ(support.error().find(kKey), std::string::npos);
}

TEST(BackendClient, NoBaseUrlFailsEveryCallAsOfflineWithoutSending) {
  platform::FakeHttpClient http;
  Backend b{{"", std::string(kKey)}, &http};
  auto got = call_backend_rpc(b, "connector_push", "{}", 6s);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(format_rpc_error(got.error()),
            "sin conexión con Mercavo (esta instalación no tiene configurada la dirección de "
            "Mercavo)");
  auto support = call_support_rpc(b, "connector_heartbeat", "{}");
  EXPECT_EQ(support.error(), kNoBackendText);
  EXPECT_TRUE(http.requests().empty());
}

TEST(BackendClient, TransportFailureTextIsKeptAsOffline) {
  platform::FakeHttpClient http;
  http.push(std::unexpected(std::string("falló la conexión segura: certificate verify failed")));
  http.push(std::unexpected(std::string("no se encontró el servidor")));
  Backend b{{"https://backend.example", std::string(kKey)}, &http};
  auto got = call_backend_rpc(b, "connector_lan", "{}", rpc_time_limit("connector_lan"));
  EXPECT_EQ(got.error(), RpcError::offline("falló la conexión segura: certificate verify failed"));
  EXPECT_EQ(call_support_rpc(b, "connector_heartbeat", "{}").error(), "no se encontró el servidor");
  auto sent = http.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url, "https://backend.example/rest/v1/rpc/connector_lan");
  EXPECT_EQ(sent[0].timeout, 10s);
  EXPECT_EQ(sent[1].timeout, 15s);
  EXPECT_EQ(sent[0].max_answer_bytes, kMaxAnswerBytes);
}

TEST(BackendClient, TimeLimitsPerProcedure) {
  const std::pair<std::string_view, int> table[] = {
      {"connector_push", 6},       {"connector_rtc_poll", 8},
      {"connector_rtc_answer", 8}, {"connector_link_status", 10},
      {"connector_lan", 10},       {"connector_link", 15},
      {"connector_heartbeat", 15}, {"connector_report_incident", 15}};
  for (const auto& [name, seconds] : table) {
    EXPECT_EQ(rpc_time_limit(name), std::chrono::seconds(seconds)) << name;
  }
}

TEST(BackendClient, FormatsErrors) {
  EXPECT_EQ(format_rpc_error(RpcError::offline("boom")), "sin conexión con Mercavo (boom)");
  EXPECT_EQ(format_rpc_error(RpcError::rejected("boom")), "boom");
}

TEST(BackendSettings, EnvironmentOverridesTheBuild) {
  platform::FakeEnvironment env;
  EXPECT_EQ(backend_settings(env).base_url, "");  // tests are built without a backend
  env.set("MERCAVO_BACKEND_URL", "http://127.0.0.1:9");
  env.set("MERCAVO_BACKEND_KEY", "k");
  EXPECT_EQ(backend_settings(env).base_url, "http://127.0.0.1:9");
  EXPECT_EQ(backend_settings(env).key, "k");
  env.set("MERCAVO_BACKEND_URL", "");
  EXPECT_EQ(backend_settings(env).base_url, "");
}

TEST(BackendHeaders, SetReplacesAnEarlierValue) {
  platform::HttpRequest r;
  add_apikey_header(r, "a");
  add_apikey_header(r, "b");
  add_bearer_header(r, "Bearer b");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"apikey", "b"}));
  EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Authorization", "Bearer b"}));
}

}  // namespace
}  // namespace mercavo
