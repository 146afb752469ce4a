// Reading the page's messages: only a message with this start's key becomes a call.

#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mercavo {
namespace {

// A key of twenty characters; the refused cases below change its last letter, cut it short, extend
// it or change its case.
constexpr std::string_view kKey = "HelloWorldHelloWorld";
// Every refusal of a message without this start's key carries this same text, whatever was wrong
// with it, from a wrong key to text that is not JSON.
const std::string kRefused(kBridgeRefusal);

TEST(BridgeMessage, OnlyTheExactKeyMakesACall) {
  const struct {
    std::string label;
    std::string message;
  } refused[] = {
      {"no key", R"({"name":"link_status","args":"{}"})"},
      {"empty key", R"({"key":"","name":"link_status","args":"{}"})"},
      {"other key", R"({"key":"HelloWorldHelloWorle","name":"link_status","args":"{}"})"},
      {"prefix of the key", R"({"key":"HelloWorldHelloWorl","name":"link_status","args":"{}"})"},
      {"key and more", R"({"key":"HelloWorldHelloWorld!","name":"link_status","args":"{}"})"},
      {"other case", R"({"key":"helloworldhelloworld","name":"link_status","args":"{}"})"},
      {"key not a text", R"({"key":["HelloWorldHelloWorld"],"name":"x","args":"{}"})"},
      {"key with a NUL after it",
       "{\"key\":\"HelloWorldHelloWorld\\u0000\",\"name\":\"x\","
       "\"args\":\"{}\"}"},
      {"not an object", R"(["HelloWorldHelloWorld","link_status"])"},
      {"a bare text", R"("HelloWorldHelloWorld")"},
      {"not JSON", "{key: HelloWorldHelloWorld}"},
      {"nothing", ""},
  };
  // Each case fails with the refusal, not with a malformed-call or size message.
  for (const auto& c : refused) {
    auto call = read_bridge_message(c.message, kKey);
    ASSERT_FALSE(call) << c.label;
    EXPECT_EQ(call.error(), kRefused) << c.label;
  }
}

// A shell whose own key is empty refuses both a message with an empty key and one with none, so an
// empty key never opens the bridge.
TEST(BridgeMessage, AnEmptyKeyOfTheShellNeverMatches) {
  EXPECT_FALSE(read_bridge_message(R"({"key":"","name":"x","args":"{}"})", ""));
  EXPECT_FALSE(read_bridge_message(R"({"name":"x","args":"{}"})", ""));
}

// The arguments stay the exact text sent, with their member order and non-ASCII letters, rather
// than being parsed and written back.
TEST(BridgeMessage, TheCallCarriesTheNameAndTheArgumentsAsSent) {
  auto call = read_bridge_message(
      R"({"key":"HelloWorldHelloWorld","name":"save_config","args":"{\"b\":1,\"a\":\"ñ\"}"})",
      kKey);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "save_config");
  ASSERT_TRUE(std::holds_alternative<std::string>(call->payload));
  EXPECT_EQ(std::get<std::string>(call->payload), R"({"b":1,"a":"ñ"})");

  // A bytes list of integers from 0 to 255 becomes a byte payload instead of the argument text.
  auto bytes =
      read_bridge_message(R"({"key":"HelloWorldHelloWorld","name":"x","bytes":[0,7,255]})", kKey);
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes->payload));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->payload),
            (std::vector<std::uint8_t>{0, 7, 255}));
}

// Once the key matches, a broken call is answered as malformed. The cases are: no name, a name
// that is not text, neither args nor bytes, args that are not text, both at once, or bytes that
// are out of 0 to 255, fractional or given as text.
TEST(BridgeMessage, AMessageWithTheKeyButNoCallIsMalformedNotRun) {
  const std::string cases[] = {
      R"({"key":"HelloWorldHelloWorld"})",
      R"({"key":"HelloWorldHelloWorld","name":7,"args":"{}"})",
      R"({"key":"HelloWorldHelloWorld","name":"x"})",
      R"({"key":"HelloWorldHelloWorld","name":"x","args":{}})",
      R"({"key":"HelloWorldHelloWorld","name":"x","args":"{}","bytes":[]})",
      R"({"key":"HelloWorldHelloWorld","name":"x","bytes":[256]})",
      R"({"key":"HelloWorldHelloWorld","name":"x","bytes":[-1]})",
      R"({"key":"HelloWorldHelloWorld","name":"x","bytes":[1.5]})",
      R"({"key":"HelloWorldHelloWorld","name":"x","bytes":"AAEC"})",
  };
  for (const auto& message : cases) {
    auto call = read_bridge_message(message, kKey);
    ASSERT_FALSE(call) << message;
    EXPECT_TRUE(call.error().starts_with("Llamada mal formada: ")) << call.error();
  }
}

// A message past a page call's limits: the page (the right key) is told it is too large;
// anything else gets the refusal alone. Neither becomes a call.
TEST(BridgeMessage, AMessageTooLargeIsToldSoOnlyWithTheKey) {
  // 9 MiB of argument text, over the 8388608-byte (8 MiB) limit.
  const std::string long_text(9u << 20, 'a');
  // Forty nested lists, past the 32-level limit.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  std::string many_bytes = "[0";
  // The leading 0 and 2^20 ones make 1048577 values, one over the 1048576 limit.
  for (int i = 0; i < (1 << 20); ++i) many_bytes += ",1";
  many_bytes += "]";
  const std::string big = "Llamada demasiado grande: pasa de 8388608 bytes.";
  // The key counts only as a text member of the top-level object, wherever it stands among the
  // members. A too-large message without it, or with it nested or in a list, gets only the
  // refusal. A cut-off message that starts with the key is reported as not valid JSON rather than
  // too large.
  const struct {
    std::string label;
    std::string message;
    std::string answer;
  } cases[] = {
      {"long arguments with the key",
       R"({"key":"HelloWorldHelloWorld","name":"save_config","args":")" + long_text + "\"}", big},
      {"the key after the long arguments",
       R"({"name":"save_config","args":")" + long_text + R"(","key":"HelloWorldHelloWorld"})", big},
      {"too deep with the key",
       R"({"key":"HelloWorldHelloWorld","name":"x","args":"{}","extra":)" + deep + "}",
       "Llamada demasiado grande: anida más de 32 niveles."},
      {"too many bytes with the key",
       R"({"key":"HelloWorldHelloWorld","name":"x","bytes":)" + many_bytes + "}",
       "Llamada demasiado grande: tiene más de 1048576 valores."},
      {"long arguments without a key", R"({"name":"save_config","args":")" + long_text + "\"}",
       kRefused},
      {"long arguments with another key",
       R"({"key":"HelloWorldHelloWorlX","name":"save_config","args":")" + long_text + "\"}",
       kRefused},
      {"long arguments with the key inside another member",
       R"({"inner":{"key":"HelloWorldHelloWorld"},"name":"x","args":")" + long_text + "\"}",
       kRefused},
      {"long arguments with the key in a list",
       R"({"key":["HelloWorldHelloWorld"],"name":"x","args":")" + long_text + "\"}", kRefused},
      {"too deep without a key", R"({"name":"x","args":"{}","extra":)" + deep + "}", kRefused},
      {"too many bytes with another key", R"({"key":"x","name":"x","bytes":)" + many_bytes + "}",
       kRefused},
      {"a long list holding the key", R"(["HelloWorldHelloWorld",")" + long_text + "\"]", kRefused},
      {"the key then broken text",
       R"({"key":"HelloWorldHelloWorld","name":"x","args":")" + long_text,
       "Llamada mal formada: no es JSON válido"},
  };
  for (const auto& c : cases) {
    auto call = read_bridge_message(c.message, kKey);
    ASSERT_FALSE(call) << c.label;
    EXPECT_EQ(call.error(), c.answer) << c.label;
  }
}

// The key is written into the script as a JSON string, so a quote and a backslash in it are
// escaped while </script> passes as it is. The script also names its message handler and defines
// the shell object on window as neither writable nor configurable.
TEST(BridgeScript, CarriesTheKeyAsAJsonTextAndDefinesTheFrozenShellObject) {
  const std::string script = bridge_script(R"(ab"c\d</script>)");
  EXPECT_NE(script.find(R"(const key = "ab\"c\\d</script>";)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(handlers["mercavo"])"), std::string::npos);
  EXPECT_NE(script.find("Object.defineProperty(window, \"__MERCAVO_SHELL__\""), std::string::npos);
  EXPECT_NE(script.find("writable: false"), std::string::npos);
  EXPECT_NE(script.find("configurable: false"), std::string::npos);
}

}  // namespace
}  // namespace mercavo
