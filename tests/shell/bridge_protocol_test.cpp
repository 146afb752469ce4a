// Reading the page's messages: only a message with this start's key becomes a call.

#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mercavo {
namespace {

constexpr std::string_view kKey = "HelloWorldHelloWorld";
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
  for (const auto& c : refused) {
    auto call = read_bridge_message(c.message, kKey);
    ASSERT_FALSE(call) << c.label;
    EXPECT_EQ(call.error(), kRefused) << c.label;
  }
}

TEST(BridgeMessage, AnEmptyKeyOfTheShellNeverMatches) {
  EXPECT_FALSE(read_bridge_message(R"({"key":"","name":"x","args":"{}"})", ""));
  EXPECT_FALSE(read_bridge_message(R"({"name":"x","args":"{}"})", ""));
}

TEST(BridgeMessage, TheCallCarriesTheNameAndTheArgumentsAsSent) {
  auto call = read_bridge_message(
      R"({"key":"HelloWorldHelloWorld","name":"save_config","args":"{\"b\":1,\"a\":\"ñ\"}"})",
      kKey);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "save_config");
  ASSERT_TRUE(std::holds_alternative<std::string>(call->payload));
  EXPECT_EQ(std::get<std::string>(call->payload), R"({"b":1,"a":"ñ"})");

  auto bytes =
      read_bridge_message(R"({"key":"HelloWorldHelloWorld","name":"x","bytes":[0,7,255]})", kKey);
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes->payload));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->payload),
            (std::vector<std::uint8_t>{0, 7, 255}));
}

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

TEST(BridgeMessage, AMessageTooLargeForAPageCallIsRefused) {
  std::string huge = R"({"key":"HelloWorldHelloWorld","name":"x","args":")";
  huge += std::string(9u << 20, 'a') + "\"}";
  EXPECT_FALSE(read_bridge_message(huge, kKey));
}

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
