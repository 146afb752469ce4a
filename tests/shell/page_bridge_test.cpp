// The whole road in the program's test build (the program as it ships, plus a reader of
// script for its page): the embedded page drawn in the main window, and commands through the
// real bridge and the program's dispatcher against the loopback backend.

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "live/link_store.hpp"
#include "shell/bridge_protocol.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/desktop_session.hpp"
#include "x_windows.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The value of an "ok …" answer.
json value_of(const std::string& answer) {
  EXPECT_TRUE(answer.starts_with("ok ")) << answer;
  return answer.starts_with("ok ") ? json::parse(answer.substr(3)) : json();
}

// The <title> of the embedded page, whatever page the build embedded.
std::string page_title() {
  const std::string html = test::read_text(std::string(MERCAVO_EMBEDDED_PAGE_DIR) + "/index.html");
  const std::size_t open = html.find("<title>");
  const std::size_t close = html.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return html.substr(open + 7, close - open - 7);
}

TEST(PageBridge, ThePageIsDrawnAndCommandsAreAnsweredThroughTheRealBridge) {
  auto desktop = test::DesktopSession::shared();
  ASSERT_TRUE(desktop) << desktop.error();
  testing::BackendServer backend;
  test::ProgramHome home{MERCAVO_CONNECTOR_EXE, MERCAVO_SHELL_PROBE_EXE};
  StoredLink link{.token = "plain:tok-escritorio",
                  .org = "Abarrotes Luz",
                  .store = "Centro",
                  .register_name = "Caja 1",
                  .device = "Tablet A",
                  .linked_at = "2026-01-05T10:00:00-06:00",
                  .lan_secret = std::nullopt};
  std::ofstream(home.data_dir() / "link.json") << stored_link_text(link);

  auto probe =
      home.start(**desktop, {.args = {}, .backend_url = backend.base_url(), .probe = true});
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->read_line(30s), "ready");

  // The page loads from the program's origin and draws its first text.
  json page;
  auto drawn = [&] {
    return test::wait_until(
        [&] {
          const std::string answer = test::run_in_page(
              *probe,
              // Nothing waits in the empty document the view starts with.
              "if (location.protocol !== 'mercavo:' || document.readyState !== 'complete') "
              "  return null;"
              "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
              "return {href: location.href, title: document.title, ready: document.readyState,"
              " text: document.body ? document.body.innerText.trim() : ''};");
          if (!answer.starts_with("ok {")) return false;
          page = json::parse(answer.substr(3));
          return page["ready"] == "complete" && !page["text"].get<std::string>().empty();
        },
        30s);
  };
  ASSERT_TRUE(drawn()) << page.dump();
  EXPECT_EQ(page["href"], "mercavo://app/");
  EXPECT_EQ(page["title"], page_title());
  test::XWindows x((*desktop)->display());
  auto window = x.find("Mercavo Connector", static_cast<std::uint32_t>(probe->pid()));
  ASSERT_TRUE(window);
  EXPECT_TRUE(x.visible(*window));

  // The link the program loaded, and the push it made to the backend with it.
  ASSERT_TRUE(backend.wait_for_requests(1, 30s, "connector_push"));
  json status;
  ASSERT_TRUE(test::wait_until(
      [&] {
        status = value_of(test::run_in_page(
            *probe, "return await window.__MERCAVO_SHELL__.invoke('link_status', {});"));
        return status.is_object() && status["last_push_at"].is_string();
      },
      30s))
      << status.dump();
  EXPECT_EQ(status["linked"], true);
  EXPECT_EQ(status["store"], "Centro");
  EXPECT_EQ(status["register"], "Caja 1");
  EXPECT_EQ(status.dump().find("tok-escritorio"), std::string::npos) << "never the token";

  // An unknown command, and a call without the key.
  EXPECT_EQ(value_of(test::run_in_page(
                *probe,
                "try { await window.__MERCAVO_SHELL__.invoke('no_existe', {}); return null; }"
                "catch (e) { return e; }")),
            "Command no_existe not found");
  EXPECT_EQ(
      value_of(test::run_in_page(
          *probe,
          "try { await window.webkit.messageHandlers.mercavo.postMessage("
          "{name: 'link_status', args: '{}'}); return null; } catch (e) { return e.message; }")),
      std::string(kBridgeRefusal));

  // A web process that dies does not leave the window blank: the page comes back, with its
  // command channel.
  int web_process = 0;
  for (int pid : test::descendant_processes(probe->pid())) {
    if (test::process_name(pid).starts_with("WebKitWebProces")) web_process = pid;
  }
  ASSERT_NE(web_process, 0);
  ::kill(web_process, SIGKILL);
  ASSERT_TRUE(test::wait_until(
      [&] { return !test::descendant_processes(probe->pid()).contains(web_process); }));
  ASSERT_TRUE(drawn()) << page.dump();
  EXPECT_EQ(
      value_of(test::run_in_page(
          *probe, "return (await window.__MERCAVO_SHELL__.invoke('link_status', {})).linked;")),
      true);
}

}  // namespace
}  // namespace mercavo
