#pragma once
// The web view's side of the command channel: the script message handler that takes the page's
// calls, refuses every one without the per-start key, and hands the others on as CommandCalls
// whose answer reaches the page on the GLib main context, from whatever thread gives it.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "commands/command_call.hpp"

namespace mercavo {

using CommandSink = std::function<void(CommandCall)>;

class CommandBridge {
 public:
  // Puts the script into `manager` for the top frame of the program's origin only and registers
  // the handler. Calls go to `sink` on the main thread.
  CommandBridge(WebKitUserContentManager* manager, std::string key, CommandSink sink);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitUserContentManager* manager_;
  std::string key_;
  CommandSink sink_;
  gulong handler_ = 0;
};

}  // namespace mercavo
