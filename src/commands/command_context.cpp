/*
 * Hands commands their registered states, or gives a failure text that names the missing state and
 * the command. It also renders texts in a quoted debugging form.
 */
#include "commands/command_context.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace mercavo {
namespace {

std::string state_missing_text(std::string_view state, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`", state, command);
}

}  // namespace

std::expected<std::shared_ptr<SupportState>, std::string> take_support_state(
    const CommandContext& context, std::string_view command) {
  // A missing state fails with, for example, "state not managed for field `support` on command
  // `save_config`".
  if (!context.states.support) return std::unexpected(state_missing_text("support", command));
  return context.states.support;
}

std::expected<std::shared_ptr<LiveShared>, std::string> take_live_state(
    const CommandContext& context, std::string_view command) {
  if (!context.states.live) return std::unexpected(state_missing_text("live", command));
  return context.states.live;
}

// Which failure occurred is ignored; the text alone becomes the answer.
CommandResult text_of_failure(const std::string& text, BodyFailure) {
  return std::unexpected(text);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // The text is walked as decoded code points, so a multi-byte character is appended back whole.
  for (const Utf8Char c : Utf8Chars(text)) {
    const char32_t v = c.value;
    switch (v) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      default:
        if (v < 0x20 || (v >= 0x7f && v < 0xa0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(v));
        } else {
          append_utf8(out, v);
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", debug_quoted(*text)) : std::string("None");
}

}  // namespace mercavo
