// The desktop program itself, started without a switch on a test desktop: Xvfb with its window
// manager, a private session bus with a tray host of the test's own, and a home of its own.

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support_files/desktop_session.hpp"
#include "tray_host.hpp"
#include "x_windows.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// The title is matched together with the pid, so a window from another process with the same title
// is not taken for this one.
constexpr char kTitle[] = "Mercavo Connector";

// Each test gets a home of its own from the member below, but shares one desktop session with
// every other test.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    auto session = test::DesktopSession::shared();
    ASSERT_TRUE(session) << session.error();
    desktop = *session;
    x = std::make_unique<test::XWindows>(desktop->display());
  }

  // On failure this records a non-fatal failure and returns null, so callers assert on the
  // pointer.
  std::unique_ptr<test::TrayHost> start_host() {
    auto host = test::TrayHost::start(desktop->bus_address());
    EXPECT_TRUE(host) << (host ? "" : host.error());
    return host ? std::move(*host) : nullptr;
  }

  std::unique_ptr<test::ChildProcess> start(test::StartOptions options = {}) {
    auto p = home.start(*desktop, options);
    EXPECT_NE(p, nullptr);
    return p;
  }

  // The program's window once it exists (it does once it has been shown).
  std::optional<platform::WindowHandle> window_of(test::ChildProcess& p,
                                                  std::chrono::milliseconds limit = 30s) {
    // Polls until the window appears or the limit runs out; the wait's result is dropped because
    // an empty optional already means timeout.
    std::optional<platform::WindowHandle> found;
    test::wait_until(
        [&] {
          found = x->find(kTitle, static_cast<std::uint32_t>(p.pid()));
          return found.has_value();
        },
        limit);
    return found;
  }

  // A window counts as shown only when it exists and is visible; unmapped windows still exist.
  bool shown(test::ChildProcess& p, std::chrono::milliseconds limit = 20s) {
    return test::wait_until(
        [&] {
          auto w = x->find(kTitle, static_cast<std::uint32_t>(p.pid()));
          return w && x->visible(*w);
        },
        limit);
  }

  // Checks once with no waiting, so callers wrap it in wait_until; a window that is missing also
  // counts as hidden.
  bool hidden(test::ChildProcess& p) {
    auto w = x->find(kTitle, static_cast<std::uint32_t>(p.pid()));
    return !w || !x->visible(*w);
  }

  // The menu entry with this text.
  int menu_id(test::TrayHost& host, const test::TrayItemAddress& item, const std::string& text) {
    // Returns -1 when the menu cannot be read or no label matches, and that -1 is then passed to
    // click as it is.
    auto menu = host.menu(item);
    if (!menu) return -1;
    for (const auto& entry : *menu) {
      if (entry.label == text) return entry.id;
    }
    return -1;
  }

  test::DesktopSession* desktop = nullptr;
  std::unique_ptr<test::XWindows> x;
  test::ProgramHome home{MERCAVO_CONNECTOR_EXE, MERCAVO_SHELL_PROBE_EXE};
};

TEST_F(Program, FirstStartShowsTheWindowTurnsOnStartAtLoginAndPutsItsIconInTheTray) {
  auto host = start_host();
  ASSERT_TRUE(host);
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(shown(*p));
  const auto window = *x->find(kTitle, static_cast<std::uint32_t>(p->pid()));
  EXPECT_EQ(x->size(window), (std::pair{480, 760}));
  EXPECT_EQ(x->min_size(window), (std::pair{420, 560}));
  // The window is centred on a 1366 × 768 screen: x = (1366 − 480) / 2 = 443, y = (768 − 760) / 2
  // = 4.
  EXPECT_EQ(x->position(window), (std::pair{(1366 - 480) / 2, (768 - 760) / 2}));

  auto item = host->wait_for_item(20s);
  ASSERT_TRUE(item);
  EXPECT_EQ(host->text_property(*item, "Title"), kTitle);
  EXPECT_EQ(host->text_property(*item, "ToolTip"), kTitle);
  EXPECT_EQ(host->text_property(*item, "Status"), "Active");
  EXPECT_EQ(host->text_property(*item, "Menu"), "/MenuBar");
  EXPECT_EQ(host->bool_property(*item, "ItemIsMenu"), false);
  // One pixmap of 32 × 32 pixels at four bytes each, 4096 bytes.
  EXPECT_EQ(host->icon_pixmaps(*item),
            (std::vector<std::tuple<int, int, std::size_t>>{{32, 32, 32 * 32 * 4}}));
  auto menu = host->menu(*item);
  ASSERT_TRUE(menu) << menu.error();
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0].label, "Abrir Mercavo Connector");
  EXPECT_EQ((*menu)[1].label, "Salir");
  for (const auto& entry : *menu) {
    // An empty type is the ordinary item kind, so neither entry is a separator.
    EXPECT_TRUE(entry.enabled && entry.visible && entry.type.empty()) << entry.label;
  }

  EXPECT_NE(home.log().find(" INFO  Abierto\n"), std::string::npos) << home.log();
  // The marker in the data folder records that start at login was turned on once.
  EXPECT_EQ(test::read_text(home.data_dir() / "autostart-set"), "1");
  const std::string entry = test::read_text(home.autostart_file());
  // The login entry starts the program with --hidden, so a login does not pop up the window.
  EXPECT_NE(entry.find(std::string("\nExec=") + MERCAVO_CONNECTOR_EXE + " --hidden\n"),
            std::string::npos)
      << entry;

  // "Salir" ends the program with 0, and the host's call is answered first.
  auto clicked = host->click(*item, (*menu)[1].id);
  EXPECT_TRUE(clicked) << clicked.error();
  EXPECT_EQ(p->wait_exit(20s), 0);
}

TEST_F(Program, AHiddenStartStaysHiddenUntilTheIconIsClickedWithTheLeftButton) {
  auto host = start_host();
  ASSERT_TRUE(host);
  // --hidden anywhere among the arguments.
  auto p = start({.args = {"--otra-cosa", "--hidden"}});
  ASSERT_TRUE(p);
  auto item = host->wait_for_item(30s);
  ASSERT_TRUE(item);
  EXPECT_NE(home.log().find(" INFO  Arrancó con el sistema (escondido)\n"), std::string::npos)
      << home.log();
  EXPECT_EQ(home.log().find("Abierto"), std::string::npos);
  // The right and middle buttons do not show it (the host opens the menu itself).
  ASSERT_TRUE(host->call(*item, "ContextMenu"));
  ASSERT_TRUE(host->call(*item, "SecondaryActivate"));
  // A negative check waits its whole limit, so it is kept short at 500 ms.
  ASSERT_FALSE(shown(*p, 500ms));
  // Activate is the host's call for a left click.
  ASSERT_TRUE(host->call(*item, "Activate"));
  EXPECT_TRUE(shown(*p));
}

TEST_F(Program, ClosingTheWindowOnlyHidesItAndTheMenuBringsItBack) {
  auto host = start_host();
  ASSERT_TRUE(host);
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(shown(*p));
  auto item = host->wait_for_item(20s);
  ASSERT_TRUE(item);
  // Asks the window manager to close the window, the same as the title bar's close button.
  x->request_close(*x->find(kTitle, static_cast<std::uint32_t>(p->pid())));
  ASSERT_TRUE(test::wait_until([&] { return hidden(*p); }));
  // wait_exit gives nothing back when the limit passes with the process still running.
  EXPECT_FALSE(p->wait_exit(200ms)) << "the program goes on";
  ASSERT_TRUE(host->click(*item, menu_id(*host, *item, "Abrir Mercavo Connector")));
  EXPECT_TRUE(shown(*p));
}

TEST_F(Program, ASecondStartHandsOverEndsWithZeroAndTheFirstWindowComesForward) {
  auto host = start_host();
  ASSERT_TRUE(host);
  auto first = start({.args = {"--hidden"}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(host->wait_for_item(30s));
  auto second = start();
  ASSERT_TRUE(second);
  // The second process hands its start over to the first and exits with 0 without making a window.
  EXPECT_EQ(second->wait_exit(30s), 0);
  EXPECT_TRUE(shown(*first));
  EXPECT_FALSE(x->find(kTitle, static_cast<std::uint32_t>(second->pid())));
  EXPECT_EQ(host->registrations(), 1u) << "one tray icon";

  // Minimised, it is restored by the next start.
  const auto window = *x->find(kTitle, static_cast<std::uint32_t>(first->pid()));
  x->minimise(window);
  ASSERT_TRUE(test::wait_until([&] { return x->minimized(window); }));
  // Even with --hidden, a later start brings the first window back out of its minimised state.
  auto third = start({.args = {"--hidden"}});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wait_exit(30s), 0);
  EXPECT_TRUE(test::wait_until([&] { return x->visible(window); }));
}

// The program shows its window before any tray host exists, so the icon must be registered when
// the host turns up.
TEST_F(Program, ATrayHostThatComesLaterStillGetsTheIcon) {
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(shown(*p));
  auto host = start_host();
  ASSERT_TRUE(host);
  auto item = host->wait_for_item(20s);
  ASSERT_TRUE(item);
  EXPECT_EQ(host->text_property(*item, "Title"), kTitle);
}

TEST_F(Program, StartAtLoginIsTurnedOnOnceAndTriedAgainAfterAFailure) {
  auto host = start_host();
  ASSERT_TRUE(host);
  const auto marker = home.data_dir() / "autostart-set";
  // A file where the autostart folder should be: the entry cannot be written.
  std::filesystem::create_directories(home.config_home());
  // A plain file named autostart stops the folder from being made, so the entry cannot be written.
  std::ofstream(home.config_home() / "autostart") << "x";
  auto p = start({.args = {"--hidden"}});
  ASSERT_TRUE(host->wait_for_item(30s));
  // No marker is left after the failure, so the next start tries again.
  EXPECT_FALSE(std::filesystem::exists(marker));
  p->stop(0ms);

  std::filesystem::remove(home.config_home() / "autostart");
  // Each start gets a fresh tray host, because the one before went away with the program it
  // watched.
  host = start_host();
  p = start({.args = {"--hidden"}});
  ASSERT_TRUE(host->wait_for_item(30s));
  EXPECT_EQ(test::read_text(marker), "1");
  EXPECT_TRUE(std::filesystem::exists(home.autostart_file()));
  p->stop(0ms);

  // Once on, the program leaves it alone, even when the user has turned it off since.
  std::filesystem::remove(home.autostart_file());
  host = start_host();
  p = start({.args = {"--hidden"}});
  ASSERT_TRUE(host->wait_for_item(30s));
  EXPECT_FALSE(std::filesystem::exists(home.autostart_file()));
}

TEST_F(Program, ASettingsFileThatIsEmptyOrNoJsonDoesNotStopTheStart) {
  for (const char* settings : {"", "{\"program\": ", "no es json"}) {
    // Each case overwrites the same config.json in the one home.
    std::ofstream(home.data_dir() / "config.json") << settings;
    auto p = start();
    ASSERT_TRUE(p);
    EXPECT_TRUE(shown(*p)) << settings;
    p->stop(0ms);
  }
}

TEST_F(Program, WithoutADisplayTheDesktopProgramStopsWith101AndSaysWhy) {
  auto p = start({.args = {}, .with_display = false, .capture_errors = true});
  ASSERT_TRUE(p);
  // The message shows the empty DISPLAY that the start was given.
  EXPECT_EQ(p->read_line(20s),
            "no se pudo abrir Mercavo Connector: no se pudo abrir la pantalla (DISPLAY=)");
  EXPECT_EQ(p->wait_exit(20s), 101);
}

TEST_F(Program, WithoutASessionBusTheProgramRunsAlone) {
  // With no session bus there is no tray icon; the window still opens and the log says why.
  auto p = start({.args = {}, .with_bus = false});
  ASSERT_TRUE(p);
  EXPECT_TRUE(shown(*p));
  EXPECT_TRUE(test::wait_until([&] {
    return home.log().find("el ícono de la bandeja no se muestra") != std::string::npos;
  }));
}

TEST_F(Program, TheCommandLineModesRunWithoutADisplayOrASessionBus) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--ocr-image", "/no/existe/venta.png"}, {"Falló: No such file or directory (os error 2)"}},
      {{"--test-sale"},
       {"Mandando venta de prueba (productos cada segundo, total, pagado y espera)…",
        "Falló: Primero vincula la tablet (código de 6 caracteres)."}},
  };
  for (const auto& c : cases) {
    auto p =
        start({.args = c.args, .with_display = false, .with_bus = false, .capture_errors = true});
    ASSERT_TRUE(p);
    std::vector<std::string> lines;
    while (auto line = p->read_line(30s)) lines.push_back(*line);
    EXPECT_EQ(lines, c.lines) << c.args[0];
    // Both modes exit with 0 even when their last line reports a failure.
    EXPECT_EQ(p->wait_exit(10s), 0) << c.args[0];
  }
}

}  // namespace
}  // namespace mercavo
