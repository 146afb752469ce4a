/*
 * Drives the program's page from a test by sending JavaScript bodies to the probe process and
 * reading back its one-line answer. run prepends the shared helpers, and value turns an "ok
 * <JSON>" answer into JSON. The waiting methods rerun a script through wait_until until it returns
 * true or the limit passes. Every query checks ownPage first, so nothing matches while the page is
 * loading or is not served on the mercavo: scheme.
 */
#include "support_files/shell_page.hpp"

#include "support_files/desktop_session.hpp"

namespace mercavo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Each script starts with these: names as a screen reader gives them (the label, else the
// visible text), and a field changed the way React sees typing.
constexpr char kHelpers[] =
    "const norm = (s) => (s || '').replace(/\\s+/g, ' ').trim();"
    "const nameOf = (el) => norm(el.getAttribute('aria-label') || el.textContent);"
    "const buttons = (name, prefix) => [...document.querySelectorAll('button,[role=button]')]"
    "  .filter((b) => prefix ? nameOf(b).startsWith(name) : nameOf(b) === name);"
    "const ownPage = () => location.protocol === 'mercavo:' && document.readyState === 'complete';";

}  // namespace

std::string ShellPage::run(const std::string& body, std::chrono::milliseconds limit) {
  return run_in_page(probe_, std::string(kHelpers) + body, limit);
}

json ShellPage::value(const std::string& body) {
  const std::string answer = run(body);
  // An empty answer on timeout or an "error" answer gives null. The parse does not throw, so bad
  // JSON gives a discarded value instead of an exception.
  if (!answer.starts_with("ok ")) return nullptr;
  return json::parse(answer.substr(3), nullptr, false);
}

std::string ShellPage::text() {
  const json shown = value("return ownPage() && document.body ? document.body.innerText : '';");
  return shown.is_string() ? shown.get<std::string>() : "";
}

bool ShellPage::wait_text(const std::string& wanted, std::chrono::milliseconds limit) {
  // text() queries the page again on every try, so text the program shows after the call is still
  // found.
  return wait_until([&] { return text().find(wanted) != std::string::npos; }, limit);
}

bool ShellPage::wait_heading(const std::string& name, std::chrono::milliseconds limit) {
  // json(name).dump() yields a quoted, escaped JavaScript string literal, so a name containing
  // quotes cannot break the script.
  const std::string body =
      "if (!ownPage()) return false;"
      "return [...document.querySelectorAll('h1,h2,h3,h4,h5,h6,[role=heading]')]"
      "  .some((h) => nameOf(h) === " +
      json(name).dump() + ");";
  // null from an error or timeout compares unequal to true, so the wait simply retries.
  return wait_until([&] { return value(body) == true; }, limit);
}

bool ShellPage::click(const std::string& name, bool prefix, std::chrono::milliseconds limit) {
  // Only the first enabled match is pressed. While every match is disabled, the script returns
  // false and the wait goes on.
  const std::string body =
      "if (!ownPage()) return false;"
      "const b = buttons(" +
      json(name).dump() + ", " + (prefix ? "true" : "false") +
      ").find((b) => !b.disabled);"
      "if (!b) return false; b.click(); return true;";
  return wait_until([&] { return value(body) == true; }, limit);
}

ShellPage::ButtonState ShellPage::button(const std::string& name) {
  const json state = value(
      "if (!ownPage()) return [];"
      "return buttons(" +
      json(name).dump() + ", false).map((b) => !b.disabled);");
  ButtonState out;
  // No matching button gives an empty array, and both flags stay false. With several matches,
  // enabled is true if any one of them can be pressed.
  if (!state.is_array() || state.empty()) return out;
  out.shown = true;
  for (const auto& enabled : state) out.enabled = out.enabled || enabled == true;
  return out;
}

bool ShellPage::fill(const std::string& label, const std::string& value_text) {
  // A field matches by aria-label or by the normalised text of any of its labels. The value is set
  // through the prototype's setter and followed by a bubbling input event, so React's value
  // tracking registers the change.
  const std::string body =
      "const label = " + json(label).dump() +
      ";"
      "const field = [...document.querySelectorAll('input,textarea')].find((f) =>"
      "  f.getAttribute('aria-label') === label ||"
      "  [...(f.labels || [])].some((l) => norm(l.textContent) === label));"
      "if (!field) return false;"
      "const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;"
      "field.focus();"
      "Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(field, " +
      json(value_text).dump() +
      ");"
      "field.dispatchEvent(new Event('input', {bubbles: true}));"
      "return true;";
  // False when no field matched or the script failed or timed out.
  return value(body) == true;
}

}  // namespace mercavo::test
