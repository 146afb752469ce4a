// Feeds arbitrary bytes to the reader of the page's messages as their JSON text: a message is a
// call only when it carries exactly the key, and then its name and arguments are what it sent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "shell/bridge_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mercavo::fuzzing::check;
  constexpr std::string_view kKey = "HelloWorldHelloWorld";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = mercavo::read_bridge_message(text, kKey);
  if (!call) {
    check(!call.error().empty());
    // Only the page, which holds the key, is told more than the refusal about a large message.
    if (call.error().starts_with("Llamada demasiado grande")) {
      check(text.find(kKey) != std::string_view::npos);
    }
    return 0;
  }
  // Accepted: the text is one JSON object whose key is exactly this start's key.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  check(message.is_object());
  check(message.value("key", std::string()) == kKey);
  check(message.value("name", std::string()) == call->name);
  return 0;
}
