#include "shell/bridge_protocol.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "records/bounded_json.hpp"

namespace mercavo {
namespace {

using nlohmann::json;

// Page calls carry small argument objects; anything far larger is not the program's page.
constexpr JsonLimits kMessageLimits{.max_bytes = 8u << 20, .max_depth = 32, .max_values = 1u << 20};

// Compares without an early exit, so the time taken says nothing about how much of a guess was
// right.
bool same_key(std::string_view given, std::string_view key) {
  unsigned char diff = given.size() == key.size() ? 0 : 1;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    diff |= static_cast<unsigned char>(g ^ key[i]);
  }
  return diff == 0 && !key.empty();
}

std::unexpected<std::string> malformed(std::string_view why) {
  return std::unexpected("Llamada mal formada: " + std::string(why));
}

// Reads the "key" member of the top-level object and nothing else: no tree is built, whatever
// the message's size, and the reading stops at that member (the page sends it first).
class KeyReader final : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override {
    if (expecting_) {
      found = std::move(text);
      return false;
    }
    return true;
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& name) override {
    expecting_ = depth_ == 1 && name == "key";
    return true;
  }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override {
    // Only an object's members can be the key.
    if (depth_ == 0) return false;
    return open();
  }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool value() {
    // A key that is no text is no key; nothing else at the top level is either.
    if (expecting_ || depth_ == 0) return false;
    return true;
  }
  bool open() {
    if (expecting_) return false;
    ++depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool expecting_ = false;
};

// Whether the message carries exactly `key` as its top-level "key" member.
bool sent_with_key(std::string_view message_json, std::string_view key) {
  KeyReader reader;
  json::sax_parse(message_json, &reader, json::input_format_t::json, /*strict=*/false);
  return reader.found && same_key(*reader.found, key);
}

}  // namespace

std::string bridge_script(std::string_view key) {
  const std::string key_json = json(std::string(key)).dump();
  const std::string name_json = json(std::string(kBridgeHandlerName)).dump();
  return R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[)JS" +
         name_json + R"JS(];
  if (!handler || Object.prototype.hasOwnProperty.call(window, "__MERCAVO_SHELL__")) return;
  const key = )JS" +
         key_json + R"JS(;
  const post = handler.postMessage.bind(handler);
  const encode = JSON.stringify;
  const decode = JSON.parse;
  const messageOf = (error) => (error instanceof Error ? error.message : String(error));
  const invoke = (name, args = {}, options = undefined) => {
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer
          ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = { key, name: String(name), bytes: Array.from(view) };
      } else {
        const text = encode(args);
        message = { key, name: String(name), args: text === undefined ? "null" : text };
      }
    } catch (error) {
      return Promise.reject(messageOf(error));
    }
    return post(message).then((answer) => decode(answer), (error) => {
      throw messageOf(error);
    });
  };
  Object.defineProperty(window, "__MERCAVO_SHELL__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
}

std::expected<BridgeCall, std::string> read_bridge_message(std::string_view message_json,
                                                           std::string_view key) {
  auto parsed = parse_bounded_json(message_json, kMessageLimits);
  if (!parsed) {
    // Past the limits, the page is still told why; anyone else gets the refusal alone.
    if (!sent_with_key(message_json, key)) return std::unexpected(std::string(kBridgeRefusal));
    if (!json::accept(message_json)) return malformed("no es JSON válido");
    return std::unexpected(fmt::format("Llamada demasiado grande: {}.", parsed.error()));
  }
  if (!parsed->is_object()) return std::unexpected(std::string(kBridgeRefusal));
  const json& message = *parsed;
  const auto given = message.find("key");
  if (given == message.end() || !given->is_string() ||
      !same_key(given->get_ref<const std::string&>(), key)) {
    return std::unexpected(std::string(kBridgeRefusal));
  }
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return malformed("falta el nombre del comando");
  BridgeCall call{name->get<std::string>(), std::string()};
  const auto args = message.find("args");
  const auto bytes = message.find("bytes");
  if (args != message.end() && args->is_string() && bytes == message.end()) {
    call.payload = args->get<std::string>();
    return call;
  }
  if (bytes != message.end() && bytes->is_array() && args == message.end()) {
    std::vector<std::uint8_t> data;
    data.reserve(bytes->size());
    for (const json& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        return malformed("los bytes no son de 0 a 255");
      }
      data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.payload = std::move(data);
    return call;
  }
  return malformed("faltan los argumentos");
}

}  // namespace mercavo
