// The main window's web view under a real X server: the command bridge, and what the page may
// and may not reach. Pages are driven through the web view's own script evaluation.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"
#include "support_files/backend_server.hpp"
#include "web_view_rig.hpp"

namespace mercavo {
namespace {

using nlohmann::json;

// The link to a local file and the frame page are used by the navigation and frame tests below.
const std::map<std::string, std::string> kPage = {
    {"/index.html",
     "<!doctype html><html><head><meta charset=\"utf-8\"><title>Prueba</title>"
     "<script type=\"module\" src=\"/assets/app.js\"></script></head>"
     "<body><h1>Página de prueba</h1><a id=\"fuera\" href=\"file:///etc/hostname\">fuera</a>"
     "</body></html>"},
    {"/frame.html", "<!doctype html><html><body><p>marco</p></body></html>"},
    {"/assets/app.js", "globalThis.appLoaded = true;\n"},
};

class WebView : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Skips rather than fails when no X server or GTK is available, passing on start_gtk's reason.
    if (!test::start_gtk(why)) GTEST_SKIP() << why;
    page_ = std::make_unique<test::TestPage>(kPage);
    window_ = std::make_unique<test::WindowUnderTest>(*page_);
    ASSERT_TRUE(window_->wait_loaded());
  }
  // The window goes before page_ because it was given a pointer to page_'s asset table.
  void TearDown() override { window_.reset(); }

  // The value of an "ok …" answer.
  static json value_of(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok ")) << answer;
    // Any answer other than "ok" records a failure and gives null JSON, so the checks that follow
    // fail too instead of throwing.
    return answer.starts_with("ok ") ? json::parse(answer.substr(3)) : json();
  }

  std::unique_ptr<test::TestPage> page_;
  std::unique_ptr<test::WindowUnderTest> window_;
};

TEST_F(WebView, ShowsTheProgramsPageFromItsOwnOrigin) {
  EXPECT_STREQ(webkit_web_view_get_uri(window_->view()), "mercavo://app/");
  // On a busy machine the module script may still be on its way when the load is reported.
  EXPECT_TRUE(test::spin_until([&] {
    return window_->run("return globalThis.appLoaded === true;") == "ok true";
  })) << "the module script ran";
  const json page = value_of(
      window_->run("return {text: document.querySelector('h1').textContent, title: document.title, "
                   "origin: location.origin, script: globalThis.appLoaded === true, "
                   "secure: window.isSecureContext};"));
  EXPECT_EQ(page["text"], "Página de prueba");
  EXPECT_EQ(page["title"], "Prueba");
  EXPECT_EQ(page["script"], true) << "the module script ran";
  EXPECT_EQ(page["secure"], true);
}

TEST_F(WebView, ACallReachesTheSinkAndItsAnswerReachesThePageFromAnotherThread) {
  // The call is only started, not awaited, because its answer must come from the test after the
  // sink holds it.
  auto run = window_->start(
      "const answer = await window.__MERCAVO_SHELL__.invoke('link_status', "
      "{b: 1, a: undefined, c: [1, 'ñ']});"
      "return {text: JSON.stringify(answer), linked: answer.linked};");
  ASSERT_TRUE(test::spin_until([&] { return !window_->calls().empty(); }));
  ASSERT_EQ(window_->calls().size(), 1u);
  CommandCall& call = window_->calls().front();
  EXPECT_EQ(call.name, "link_status");
  ASSERT_TRUE(std::holds_alternative<std::string>(call.payload));
  // The undefined member is dropped and b and c keep the order they were written in, as
  // JSON.stringify gives them.
  EXPECT_EQ(std::get<std::string>(call.payload), R"({"b":1,"c":[1,"ñ"]})");

  // The answer keeps the member order it was written in.
  const std::string answer = R"({"linked":false,"store":"Centro","org":"Abarrotes","a":[3,2]})";
  // Answered from another thread; the page receives it only once the main loop turns in the
  // spin_until below.
  std::thread worker([&call, answer] { call.answer->succeed(answer); });
  worker.join();
  ASSERT_TRUE(test::spin_until([&] { return run->done; }));
  const json result = value_of(run->result);
  EXPECT_EQ(result["text"], answer);
  EXPECT_EQ(result["linked"], false);
}

TEST_F(WebView, ACommandsErrorRejectsWithThePlainText) {
  auto run = window_->start(
      "try { await window.__MERCAVO_SHELL__.invoke('print_test'); return 'resolved'; }"
      "catch (e) { return {type: typeof e, text: e}; }");
  ASSERT_TRUE(test::spin_until([&] { return !window_->calls().empty(); }));
  // A call made without arguments reaches the sink as "{}".
  EXPECT_EQ(std::get<std::string>(window_->calls().front().payload), "{}");
  std::thread worker(
      [&] { window_->calls().front().answer->fail("La impresora no respondió a tiempo."); });
  worker.join();
  ASSERT_TRUE(test::spin_until([&] { return run->done; }));
  // The rejection value is the failure text itself, a string, not an Error object.
  EXPECT_EQ(value_of(run->result),
            json::parse(R"({"type":"string","text":"La impresora no respondió a tiempo."})"));
}

TEST_F(WebView, ACallDroppedWithoutAnAnswerStillSettles) {
  auto run = window_->start(
      "try { await window.__MERCAVO_SHELL__.invoke('x', {}); return 'resolved'; }"
      "catch (e) { return e; }");
  ASSERT_TRUE(test::spin_until([&] { return !window_->calls().empty(); }));
  // Dropping the call unanswered must still reject the page's promise with a message naming the
  // command.
  window_->calls().clear();
  ASSERT_TRUE(test::spin_until([&] { return run->done; }));
  EXPECT_EQ(value_of(run->result), "El comando x terminó sin responder.");
}

TEST_F(WebView, AMessageWithoutTheKeyIsRefusedAndNeverHandedOn) {
  // Seven messages: no key, a key differing in its last character, an empty key, and four values
  // that are not objects.
  const json answers = value_of(
      window_->run("const handler = window.webkit.messageHandlers.mercavo;"
                   "const messages = [{name: 'link_status', args: '{}'},"
                   " {key: 'HelloWorldHelloWorlX', name: 'link_status', args: '{}'},"
                   " {key: '', name: 'link_status', args: '{}'}, 'link_status', 42, null, [1]];"
                   "const out = [];"
                   "for (const m of messages) {"
                   "  try { await handler.postMessage(m); out.push('resolved'); }"
                   "  catch (e) { out.push(e.message); } }"
                   "return out;"));
  ASSERT_EQ(answers.size(), 7u);
  // Every message gets the same refusal, so the page cannot tell one kind of failure from another.
  for (const auto& answer : answers) EXPECT_EQ(answer, std::string(kBridgeRefusal));
  EXPECT_TRUE(window_->calls().empty());
}

TEST_F(WebView, ACallTooLargeIsToldSoAndAForeignOneIsRefusedNeitherHandedOn) {
  // 9 << 20 = 9437184 characters, above the 8388608-byte (8 << 20) limit. invoke reports the size,
  // while the bare postMessage without a key gets the plain refusal.
  const json answers = value_of(window_->run(
      "const config = 'a'.repeat(9 << 20);"
      "const out = [];"
      "try { await window.__MERCAVO_SHELL__.invoke('save_config', {config}); out.push('resolved'); "
      "}"
      "catch (e) { out.push(e); }"
      "const handler = window.webkit.messageHandlers.mercavo;"
      "try {"
      "  await handler.postMessage({name: 'save_config', args: JSON.stringify({config})});"
      "  out.push('resolved');"
      "} catch (e) { out.push(e.message); }"
      "return out;"));
  EXPECT_EQ(answers, json::array({"Llamada demasiado grande: pasa de 8388608 bytes.",
                                  std::string(kBridgeRefusal)}));
  EXPECT_TRUE(window_->calls().empty());
}

TEST_F(WebView, ThePageCannotReplaceTheShellObjectNorReadTheKey) {
  // Tries to reassign, delete and overwrite the shell object, then looks for the key in its JSON,
  // in invoke's source and in the page's HTML.
  const json seen = value_of(window_->run(
      "const shell = window.__MERCAVO_SHELL__;"
      "try { window.__MERCAVO_SHELL__ = {invoke: () => 1}; } catch (e) {}"
      "try { delete window.__MERCAVO_SHELL__; } catch (e) {}"
      "try { shell.invoke = null; } catch (e) {}"
      "return {same: window.__MERCAVO_SHELL__ === shell, frozen: Object.isFrozen(shell),"
      " invoke: typeof shell.invoke, keys: Object.keys(shell), json: JSON.stringify(shell),"
      " source: String(shell.invoke), html: document.documentElement.outerHTML,"
      " inShell: Boolean(globalThis.__MERCAVO_SHELL__)};"));
  EXPECT_EQ(seen["same"], true);
  EXPECT_EQ(seen["frozen"], true);
  EXPECT_EQ(seen["invoke"], "function");
  EXPECT_EQ(seen["inShell"], true);
  // Only invoke is visible on the object, so no key member shows up.
  EXPECT_EQ(seen["keys"], json::parse(R"(["invoke"])"));
  for (const char* where : {"json", "source", "html"}) {
    EXPECT_EQ(seen[where].get<std::string>().find(window_->key()), std::string::npos) << where;
  }
}

TEST_F(WebView, FramesGetNoBridgeAndNoOtherOriginLoadsInThem) {
  // Frames of other places never load (a page on this computer is never asked for); one of the
  // program's own loads, and it gets no key: a message from it is refused like any other.
  testing::BackendServer elsewhere;
  // others holds only the frames for the other host and the data URL; the file and backend frames
  // are checked through elsewhere.requests() instead.
  const json frames = value_of(window_->run(
      "const add = (src) => { const f = document.createElement('iframe'); f.src = src;"
      "  document.body.appendChild(f); return f; };"
      "const others = ['mercavo://other/index.html', 'data:text/html,<p>fuera</p>'].map(add);"
      "add('file:///etc/hostname'); add('" +
      elsewhere.base_url() +
      "/marco');"
      "const own = add('/frame.html');"
      "await new Promise((r) => own.addEventListener('load', r));"
      "let refusal = 'resolved';"
      "try { await own.contentWindow.webkit.messageHandlers.mercavo.postMessage("
      "  {name: 'link_status', args: '{}'}); } catch (e) { refusal = e.message; }"
      "return {others: others.map((f) => { try { return f.contentWindow.location.href; }"
      "  catch (e) { return 'loaded elsewhere'; } }),"
      " ownText: own.contentDocument.body.textContent,"
      " ownShell: typeof own.contentWindow.__MERCAVO_SHELL__, refusal};"));
  EXPECT_EQ(frames["ownText"], "marco");
  // The program's own frame loads but gets no shell object, and its message lacks a key, so it is
  // refused.
  EXPECT_EQ(frames["ownShell"], "undefined");
  EXPECT_EQ(frames["refusal"], std::string(kBridgeRefusal));
  // A frame whose load was refused stays at about:blank and can still be read.
  for (const auto& href : frames["others"]) EXPECT_EQ(href, "about:blank") << frames.dump();
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(window_->calls().empty());
}

TEST_F(WebView, ThePageStaysWhenSomethingTriesToReplaceIt) {
  // A link, the page's own script, a dropped file or address (the view loads it), a new window:
  // the page stays and nothing elsewhere is asked for.
  testing::BackendServer elsewhere;
  const std::string away = elsewhere.base_url() + "/pagina";
  // window.open returning null means no new window was made, for another origin and for the
  // program's own alike.
  const json opened =
      value_of(window_->run("document.getElementById('fuera').click();"
                            "const a = document.createElement('a'); a.href = '" +
                            away +
                            "'; a.target = '_blank';"
                            "document.body.appendChild(a); a.click();"
                            "return {opened: window.open('" +
                            away +
                            "') === null,"
                            " openedOwn: window.open('mercavo://app/frame.html') === null};"));
  EXPECT_EQ(opened["opened"], true);
  EXPECT_EQ(opened["openedOwn"], true);
  window_->run("location.href = 'mercavo://other/'; return 1;");
  window_->run("location.href = 'data:text/html,<h1>otra</h1>'; return 1;");
  window_->run("location.href = '" + away + "'; return 1;");
  webkit_web_view_load_uri(window_->view(), "file:///etc/hostname");
  webkit_web_view_load_uri(window_->view(), away.c_str());
  // Let every refused navigation be decided, then ask the page.
  test::spin_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_STREQ(webkit_web_view_get_uri(window_->view()), "mercavo://app/");
  const json still = value_of(window_->run(
      "return {href: location.href, text: document.querySelector('h1').textContent};"));
  EXPECT_EQ(still["href"], "mercavo://app/");
  EXPECT_EQ(still["text"], "Página de prueba");
  // The backend seeing no request shows the navigations were refused before any network access.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(WebView, TheSchemeServesTheHostAppByPathAndNothingElse) {
  // Each fetch gives [status, body], or 'refused' when it throws.
  const json answers = value_of(
      window_->run("const status = async (url) => { try { const r = await fetch(url);"
                   "  return [r.status, await r.text()]; } catch (e) { return 'refused'; } };"
                   "return {query: await status('/assets/app.js?v=2'), page: await status('/'),"
                   " missing: await status('/no-existe.js'),"
                   // Without CORS an answer from another host would still arrive, unreadable.
                   " other: await fetch('mercavo://other/index.html', {mode: 'no-cors'})"
                   "   .then((r) => r.type, () => 'refused'),"
                   " type: document.contentType};"));
  // The query string is ignored when looking up the asset.
  EXPECT_EQ(answers["query"], json::parse(R"([200, "globalThis.appLoaded = true;\n"])"));
  EXPECT_EQ(answers["page"][0], 200);
  // The page body comes back byte for byte as the source text in kPage.
  EXPECT_EQ(answers["page"][1], kPage.at("/index.html"));
  EXPECT_EQ(answers["type"], "text/html");
  EXPECT_EQ(answers["missing"][0], 404);
  // With no-cors another host would still give an opaque response, so 'refused' shows the request
  // was turned away.
  EXPECT_EQ(answers["other"], "refused");
}

TEST_F(WebView, IsTheMainWindowHiddenAtFirstWithItsSizesAndNoDeveloperTools) {
  GtkWindow* window = window_->window().window();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_STREQ(gtk_window_get_title(window), "Mercavo Connector");
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 760);
  WebKitSettings* settings = webkit_web_view_get_settings(window_->view());
#ifdef NDEBUG
  // Developer tools are only checked off in builds without asserts.
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
#endif
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST_F(WebView, ClosingTheWindowOnlyHidesIt) {
  GtkWindow* window = window_->window().window();
  window_->window().show();
  ASSERT_TRUE(test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  gtk_window_close(window);
  // Closing only hides the window: the same page still answers and the window can be shown again.
  ASSERT_TRUE(test::spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }));
  // The page lives on.
  EXPECT_EQ(value_of(window_->run("return document.querySelector('h1').textContent;")),
            "Página de prueba");
  window_->window().show();
  EXPECT_TRUE(test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
}

}  // namespace
}  // namespace mercavo
