/*
 * Connects the web view's script messages to the command sink. The constructor injects the
 * key-bearing script and registers a handler that can reply. on_message checks each message and
 * wraps the reply in a PageAnswer, which sends one answer back on the GLib main context from any
 * thread.
 */
#include "shell/command_bridge.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "shell/bridge_protocol.hpp"
#include "shell/own_origin.hpp"

namespace mercavo {
namespace {

// Runs `work` on the main context: at once when called there, later from any other thread.
void on_main_context(std::function<void()> work) {
  // The function is boxed on the heap because GLib passes only a pointer; the destroy notify
  // deletes it after the callback has run.
  auto boxed = std::make_unique<std::function<void()>>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One call's answer. WebKit's reply and the script context are used and released on the main
// context only.
class PageAnswer final : public AnswerChannel {
 public:
  // Takes its own references so the reply and context stay usable after on_message returns; the
  // delivery closure releases both.
  PageAnswer(WebKitScriptMessageReply* reply, JSCContext* context, std::string name)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        name_(std::move(name)) {}

  ~PageAnswer() override {
    // A channel dropped without an answer still settles the page's promise.
    if (!answered_.exchange(true)) {
      deliver(false, fmt::format("El comando {} terminó sin responder.", name_));
    }
  }

  void succeed(std::string json_text) override {
    // The atomic exchange lets only the first of succeed, fail and the destructor deliver, even
    // when they race on different threads; later calls do nothing.
    if (!answered_.exchange(true)) deliver(true, std::move(json_text));
  }
  void fail(std::string text) override {
    if (!answered_.exchange(true)) deliver(false, std::move(text));
  }

 private:
  void deliver(bool ok, std::string text) {
    // The closure copies the raw pointers, so the references outlive the PageAnswer itself until
    // the main context runs the closure.
    on_main_context([reply = reply_, context = context_, ok, text = std::move(text)] {
      if (ok) {
        // The page's script parses the text itself: the members keep the order they were
        // written in, which a value passed through WebKit would not.
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string name_;
  std::atomic<bool> answered_{false};
};

}  // namespace

CommandBridge::CommandBridge(WebKitUserContentManager* manager, std::string key, CommandSink sink)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))),
      key_(std::move(key)),
      sink_(std::move(sink)) {
  const std::string source = bridge_script(key_);
  // The script is limited to pages matching the program's own origin pattern; the null ends the
  // list.
  const char* const allowed[] = {kOwnOriginPattern, nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  const std::string name(kBridgeHandlerName);
  // The signal's detail is the handler name, so only messages posted to this handler reach
  // on_message; it is connected before the handler is registered.
  handler_ = g_signal_connect(manager_, ("script-message-with-reply-received::" + name).c_str(),
                              G_CALLBACK(&CommandBridge::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, name.c_str(),
                                                                         nullptr);
}

CommandBridge::~CommandBridge() {
  const std::string name(kBridgeHandlerName);
  webkit_user_content_manager_unregister_script_message_handler(manager_, name.c_str());
  g_signal_handler_disconnect(manager_, handler_);
  webkit_user_content_manager_remove_all_scripts(manager_);
  g_object_unref(manager_);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto& bridge = *static_cast<CommandBridge*>(self);
  char* json = jsc_value_to_json(message, 0);
  auto call = read_bridge_message(json != nullptr ? std::string_view(json) : std::string_view(),
                                  bridge.key_);
  g_free(json);
  // A refused or malformed message is answered at once with its error text and never reaches the
  // sink.
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, call.error().c_str());
    return TRUE;
  }
  CommandCall command{std::move(call->name), std::move(call->payload), nullptr};
  // The answer is made after the name has moved into command, so it must read command.name and not
  // call->name.
  command.answer =
      std::make_unique<PageAnswer>(reply, jsc_value_get_context(message), command.name);
  bridge.sink_(std::move(command));
  return TRUE;
}

}  // namespace mercavo
