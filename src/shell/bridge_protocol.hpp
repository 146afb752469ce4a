#pragma once
// What travels between the page and the shell. The shell puts one script into its own page: it
// defines the page's `window.__MERCAVO_SHELL__.invoke(name, args, options)` and keeps the
// per-start key in its closure, sending it with every call to the shell's message handler.
// The handler exists in every frame of every page the web view shows and is never told who
// sent a message, so the key is what tells the program's page from anything else.

#include <expected>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"

namespace mercavo {

// The script message handler's name (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kBridgeHandlerName = "mercavo";

// The answer to a message without the right key; nothing is run for it.
inline constexpr std::string_view kBridgeRefusal =
    "Llamada rechazada: no viene de la ventana de Mercavo Connector.";

// The script for the page, with `key` in it. invoke sends {key, name, args: JSON text of args}
// (or {key, name, bytes: [..]} for an ArrayBuffer or typed array), resolves with the answer
// parsed from its JSON text and rejects with the error's message as a plain string.
std::string bridge_script(std::string_view key);

struct BridgeCall {
  std::string name;
  CommandPayload payload;
};

// A message as the page sent it, in JSON text, when it carries exactly `key`; the refusal text
// for any other key or a message without one, "Llamada mal formada: …" for a message with the
// key but without a text name and either arguments text or bytes, and "Llamada demasiado
// grande: {why}." for a message with the key that is past the size, nesting or count a page
// call may have. Only a call that is given back is run.
std::expected<BridgeCall, std::string> read_bridge_message(std::string_view message_json,
                                                           std::string_view key);

}  // namespace mercavo
