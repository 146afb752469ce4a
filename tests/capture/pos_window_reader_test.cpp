// The POS window reader on a scripted desktop: finding the window, the windows over it, the order
// of the reading methods, the rows and the choice of the cart.

#include "capture/pos_window_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "capture/pos_window_finding.hpp"
#include "capture/rows.hpp"
#include "capture/ui_automation_text.hpp"
#include "cart_parse/cart_parser.hpp"
#include "layout/screen_layout.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_java_bridge.hpp"
#include "platform/fake/fake_processes.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/fake_ui_automation.hpp"
#include "platform/fake/step_clock.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

using platform::FakeWindow;
using platform::ScreenRect;
using platform::WindowHandle;

// The handle of the POS window that the fixture puts on the desktop.
constexpr WindowHandle kPos{0x100};
constexpr std::uint32_t kPosPid = 42;
// The process image path the fixture gives kPosPid. The bridge library below sits in the same
// folder.
const std::string kJavaPath = "/opt/sicar/jre/bin/java";
const std::string kJavaBridgePath = "/opt/sicar/jre/bin/WindowsAccessBridge-64.dll";
// A key that finds the POS window by its title without asking the bridge.
const std::string kByTitle = "title:punto de venta";

// Sleeps return at once and move the time on; timed waits are real waits. The bridge worker's
// message dispatching then costs no real time, and a scripted capture delay shows in read_ms.
using platform::StepClock;

FakeWindow window(WindowHandle handle, std::string title, std::uint32_t pid, ScreenRect frame) {
  FakeWindow w;
  w.handle = handle;
  w.title = std::move(title);
  w.pid = pid;
  w.frame = frame;
  return w;
}

// A capture script that fails with the given text.
platform::FakeCaptureScript fails(std::string text) {
  platform::FakeCaptureScript script;
  script.error = std::move(text);
  return script;
}

platform::OcrWord ocr_word(const TextItem& item) {
  return {item.text, item.x, item.y, item.width, item.height};
}

// One recognised line per item.
std::vector<platform::OcrLine> ocr_lines(const std::vector<TextItem>& items) {
  std::vector<platform::OcrLine> lines;
  for (const auto& item : items) lines.push_back({{ocr_word(item)}});
  return lines;
}

// Words at their own heights, one per row, that no layout reads as a sale table.
std::vector<TextItem> plain_words(std::size_t n, std::string stem = "palabra") {
  std::vector<TextItem> items;
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back({stem + std::to_string(i), 20, 20.0f + 20.0f * static_cast<float>(i), 60, 14});
  }
  return items;
}

// A sale screen of three products with its table, total and article counter.
fixtures::SaleScreen small_sale(fixtures::BoxStyle boxes) {
  fixtures::SaleScreen screen;
  screen.lines = {fixtures::product("Refresco cola 600 ml", 2, 1850),
                  fixtures::product("Pan blanco grande", 1, 4200),
                  fixtures::product("Jabon de barra", 3, 1575)};
  screen.total = fixtures::money_text(fixtures::amounts_sum(screen.lines));
  screen.counter = "6";
  screen.boxes = boxes;
  return screen;
}

platform::FakeJavaNode java_label(const TextItem& item) {
  platform::FakeJavaNode n;
  n.role = "label";
  n.name = item.text;
  n.states = "enabled,visible,showing";
  n.x = static_cast<std::int32_t>(item.x);
  n.y = static_cast<std::int32_t>(item.y);
  // Sizes round to the nearest pixel and are never below 1, so a 0.3-wide item gets width 1.
  n.width = std::max(1, static_cast<std::int32_t>(item.width + 0.5f));
  n.height = std::max(1, static_cast<std::int32_t>(item.height + 0.5f));
  return n;
}

// A Java window whose tree holds one label per item.
platform::FakeJavaWindow java_window(const std::vector<TextItem>& items) {
  platform::FakeJavaWindow w;
  w.root.role = "panel";
  w.root.states = "enabled,visible,showing";
  w.root.width = 1200;
  w.root.height = 800;
  for (const auto& item : items) w.root.children.push_back(java_label(item));
  return w;
}

// The leading true marks the element available. UiAutomationTakesShortNamesAndLineHighElements
// shows that an element with false is left out.
platform::FakeUiaElement element(std::string name, double left, double top, double right,
                                 double bottom) {
  return {true, std::move(name), platform::UiaRect{left, top, right, bottom}};
}

std::vector<platform::FakeUiaElement> elements_of(const std::vector<TextItem>& items) {
  std::vector<platform::FakeUiaElement> out;
  for (const auto& item : items) {
    // Converts an item's x, y, width and height into left, top, right and bottom.
    out.push_back(element(item.text, item.x, item.y, item.x + item.width, item.y + item.height));
  }
  return out;
}

class PosReader : public ::testing::Test {
 protected:
  PosReader() {
    // ScreenRect is x, y, width, height, as the overlay test's 100..900 span shows. The colour is
    // bumped in tests to force a new frame.
    pos_ = window(kPos, "SICAR Punto de Venta - Venta", kPosPid, {100, 50, width_, 800});
    pos_.colour = {230, 220, 210};
    desktop_.set_windows({pos_});
    processes_.set_processes({{kPosPid, "java"}, {7, "bash"}});
    processes_.set_image_path(kPosPid, kJavaPath);
  }

  ~PosReader() override { worker_.reset(); }

  // Reorders the arguments into read_pos_window's order: expect_table, then preferred, then
  // capture_only last.
  WindowRead read(std::string program = "sicar", std::optional<std::string> method = std::nullopt,
                  bool expect_table = false, bool capture_only = false,
                  std::optional<std::string> preferred = std::nullopt) {
    return read_pos_window(services_, program, method, profile_, expect_table, preferred,
                           capture_only);
  }

  // The bridge beside the POS program's Java runtime answers for the POS window with `items`.
  void bridge_answers(const std::vector<TextItem>& items) {
    platform::FakeBridgeLibrary library;
    // The library is keyed by its path. The loader only finds it when the reader asks for
    // kJavaBridgePath.
    library.windows[kPos] = java_window(items);
    bridge_.add_library(kJavaBridgePath, library);
  }

  // Every recognition (of the whole frame or of a crop) gives these words.
  void ocr_gives(const std::vector<TextItem>& items) { recognizer_.set_default(ocr_lines(items)); }

  // The sale screen as recognised words, drawn inside the frame.
  std::vector<TextItem> screen_words(const fixtures::SaleScreen& screen) {
    return fixtures::layout_sale_screen(screen).items;
  }

  StepClock clock_;
  platform::FakeDesktop desktop_{&clock_};
  platform::FakeProcesses processes_;
  platform::FakeUiAutomation automation_;
  platform::FakeTextRecognizer recognizer_;
  FrameCache cache_;
  platform::FakeJavaBridgeLoader bridge_{clock_};
  platform::FakeEnvironment environment_;
  std::unique_ptr<JabWorker> worker_;
  int worker_uses_ = 0;
  GridProfile profile_ = build_sicar_profile();
  // Frames of at least 1400 pixels are recognised without enlarging: word boxes stay as given.
  std::int32_t width_ = 1400;
  FakeWindow pos_;
  // services_ is declared after every fake it refers to, so they are built first. The worker
  // factory makes the worker on first use and counts each request, so worker_uses_ shows whether a
  // read asked the bridge, and resetting worker_ forces a fresh load.
  ReaderServices services_{desktop_,
                           processes_,
                           automation_,
                           clock_,
                           recognizer_,
                           cache_,
                           bridge_,
                           [this]() -> JabWorker& {
                             ++worker_uses_;
                             if (!worker_) {
                               worker_ = std::make_unique<JabWorker>(bridge_, environment_, clock_);
                             }
                             return *worker_;
                           }};
};

// ---- display names and patterns ----

TEST(ProgramDisplayName, KeysCompareExactly) {
  // Keys compare case-sensitively. A "title:" key shows what follows it verbatim, even when
  // nothing does, and any other key gets the generic name.
  const std::pair<std::string, std::string> cases[] = {
      {"sicar", "SICAR"},
      {"eleventa", "eleventa"},
      {"abarrotes", "Abarrotes PDV"},
      {"mybusiness", "MyBusiness POS"},
      {"title:Caja 1 - Tienda", "Caja 1 - Tienda"},
      {"title:", ""},
      {"SICAR", "El programa"},
      {"Title:x", "El programa"},
      {"", "El programa"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(program_display_name(key), name) << key;
}

TEST(WindowNamePatterns, TitleKeysAreLowerCased) {
  // Title keys are lower-cased including non-ASCII letters. A known key can give several patterns,
  // and an unknown upper-case key gives none.
  EXPECT_EQ(window_name_patterns("title:CAJA Ñandú"), std::vector<std::string>{"caja ñandú"});
  EXPECT_EQ(window_name_patterns("title:"), std::vector<std::string>{""});
  EXPECT_EQ(window_name_patterns("abarrotes"), (std::vector<std::string>{"abarrotes", "pdv"}));
  EXPECT_TRUE(window_name_patterns("SICAR").empty());
}

// ---- finding the window ----

TEST_F(PosReader, FindsTheWindowOrSaysWhichProgramIsMissing) {
  struct Case {
    std::string label;
    std::vector<FakeWindow> windows;
    std::string program;
    std::optional<std::string> found;  // title; none: not found
    std::string missing_name;          // display name in the message
  };
  const ScreenRect r{0, 0, 800, 600};
  const Case cases[] = {
      {"title: with nothing after it takes the first window that is not our own",
       {window(WindowHandle{1}, "Mercavo Connector", 5, r), window(WindowHandle{2}, "Notas", 6, r),
        window(WindowHandle{3}, "SICAR", 7, r)},
       "title:",
       "Notas",
       ""},
      {"upper-case key has no patterns",
       {window(WindowHandle{1}, "SICAR Punto de Venta", kPosPid, r)},
       "SICAR",
       std::nullopt,
       "El programa"},
      {"our own window is never chosen, even when the pattern matches it",
       {window(WindowHandle{1}, "Mercavo Connector", 5, r),
        window(WindowHandle{2}, "Connector de impresoras", 6, r)},
       "title:connector",
       "Connector de impresoras",
       ""},
      {"only our own window matches",
       {window(WindowHandle{1}, "Mercavo Connector - Configuración", 5, r)},
       "title:connector",
       std::nullopt,
       "connector"},
      {"neither the title nor the executable's name matches",
       {window(WindowHandle{1}, "Abarrotes Don Pepe", 9, r),
        window(WindowHandle{2}, "Caja principal", kPosPid, r)},
       "sicar",
       std::nullopt,
       "SICAR"},
      {"title match in any letter case",
       {window(WindowHandle{1}, "Punto de venta ELEVENTA", 9, r)},
       "eleventa",
       "Punto de venta ELEVENTA",
       ""},
      {"no window at all", {}, "mybusiness", std::nullopt, "MyBusiness POS"},
      {"unknown key",
       {window(WindowHandle{1}, "SICAR", 9, r)},
       "otro",
       std::nullopt,
       "El programa"},
  };
  // When no window is found the read stops early: no window, no method, zero read time and no
  // capture, with the program's display name in the message.
  for (const auto& c : cases) {
    desktop_.set_windows(c.windows);
    WindowRead got = read(c.program);
    EXPECT_EQ(got.program, c.program) << c.label;
    if (c.found) {
      EXPECT_EQ(got.window, *c.found) << c.label;
    } else {
      EXPECT_EQ(got.error, "No se encontró la ventana de " + c.missing_name +
                               ". Deja el programa abierto y visible.")
          << c.label;
      EXPECT_FALSE(got.window.has_value()) << c.label;
      EXPECT_EQ(got.method, "") << c.label;
      EXPECT_EQ(got.read_ms, 0u) << c.label;
      EXPECT_FALSE(got.capture.has_value()) << c.label;
    }
  }
}

// Pid 5 is listed twice, and the first entry's name, which contains the pattern, decides. So "Caja
// 1" is found even though "Mi tienda" comes first.
TEST_F(PosReader, MatchesThroughTheFirstProcessWithTheWindowsIdentifier) {
  processes_.set_processes({{5, "sicar-launcher"}, {5, "otro"}, {6, "bash"}});
  desktop_.set_windows({window(WindowHandle{1}, "Mi tienda", 6, {0, 0, 800, 600}),
                        window(WindowHandle{2}, "Caja 1", 5, {0, 0, 800, 600})});
  EXPECT_EQ(read("sicar").window, "Caja 1");
}

// Walking every process is the costly part of finding the window: done only when a window's
// title does not settle it, and then once for all the windows.
TEST_F(PosReader, ListsTheProcessesOnlyWhenATitleDoesNotSettleIt) {
  const ScreenRect r{0, 0, 800, 600};
  struct Case {
    std::string label;
    std::vector<FakeWindow> windows;
    std::string found;
    int listings;
  };
  // The first case skips our own window and matches the next title without listing. In the third,
  // "Notas" fails by title, so the processes are listed once even though the later "SICAR" matches
  // by its title.
  const Case cases[] = {
      {"the POS window's title names the program",
       {window(WindowHandle{1}, "Mercavo Connector", 5, r),
        window(WindowHandle{2}, "SICAR Punto de Venta", kPosPid, r)},
       "SICAR Punto de Venta",
       0},
      {"other windows first, the POS window known by its executable",
       {window(WindowHandle{1}, "Notas", 7, r), window(WindowHandle{2}, "Hoja", 7, r),
        window(WindowHandle{3}, "Caja 1", 5, r)},
       "Caja 1",
       1},
      {"another window first, then the POS window's title",
       {window(WindowHandle{1}, "Notas", 7, r), window(WindowHandle{2}, "SICAR", kPosPid, r)},
       "SICAR",
       1},
  };
  processes_.set_processes({{5, "sicar-launcher"}, {7, "bash"}, {kPosPid, "java"}});
  for (const auto& c : cases) {
    desktop_.set_windows(c.windows);
    const int before = processes_.list_calls();
    EXPECT_EQ(read("sicar").window, c.found) << c.label;
    EXPECT_EQ(processes_.list_calls() - before, c.listings) << c.label;
  }
}

// The dialog comes first and its process name matches "sicar", but it is owned by the POS window.
// The owner is chosen, and the dialog counts as an overlay and pauses the read.
TEST_F(PosReader, ADialogOfTheProgramIsNotTakenForItThroughTheExecutableName) {
  // The program's own executable name holds the pattern; its payment dialog lies on top.
  processes_.set_processes({{kPosPid, "sicar-pdv"}});
  FakeWindow dialog = window(WindowHandle{0x700}, "Cobrar", kPosPid, {300, 300, 300, 200});
  dialog.owner = kPos;
  FakeWindow pos = pos_;
  pos.title = "Abarrotes Don Pepe";
  desktop_.set_windows({dialog, pos});
  WindowRead got = read("title:abarrotes don pepe");
  EXPECT_EQ(got.window, "Abarrotes Don Pepe");
  got = read("sicar");
  EXPECT_EQ(got.window, "Abarrotes Don Pepe");
  EXPECT_EQ(got.overlays, std::vector<std::string>{"Cobrar"});
  EXPECT_EQ(got.paused, "Pausado: SICAR tiene una ventana encima (Cobrar)");

  // A dialog whose own title names the program is still found by its title.
  desktop_.update(WindowHandle{0x700}, [](FakeWindow& w) { w.title = "SICAR - Cobrar"; });
  EXPECT_EQ(read("sicar").window, "SICAR - Cobrar");
}

TEST_F(PosReader, StartsTheReadWithTheClockTime) {
  desktop_.set_windows({});
  // The StepClock starts at 13:00:00, and the time is stamped even when no window is found.
  EXPECT_EQ(read().at, "13:00:00");
}

// ---- foreground and windows over the POS window ----

TEST_F(PosReader, ForegroundIsThePosWindowOrAnotherOfItsProcess) {
  struct Case {
    std::string label;
    WindowHandle front;
    std::uint32_t pos_pid;
    bool expected;
  };
  // A pid of 0 means an unknown process and never counts as the POS program's, even against
  // another 0.
  const Case cases[] = {
      {"the POS window", kPos, kPosPid, true},
      {"a dialog of the same process", WindowHandle{0x200}, kPosPid, true},
      {"another program", WindowHandle{0x300}, kPosPid, false},
      {"nothing in front", platform::kNoWindow, kPosPid, false},
      {"unknown processes are not the same process", WindowHandle{0x400}, 0, false},
  };
  for (const auto& c : cases) {
    FakeWindow pos = pos_;
    pos.pid = c.pos_pid;
    desktop_.set_windows({window(WindowHandle{0x200}, "Cobro", kPosPid, {0, 0, 10, 10}),
                          window(WindowHandle{0x300}, "Notas", 77, {0, 0, 10, 10}),
                          window(WindowHandle{0x400}, "Sin dueño", 0, {0, 0, 10, 10}), pos});
    desktop_.set_foreground(c.front);
    EXPECT_EQ(read().foreground, c.expected) << c.label;
  }
}

TEST_F(PosReader, ListsTheWindowsOfItsProgramLyingOverIt) {
  // The POS window spans x 100..900 and y 100..700 (right and bottom excluded).
  const ScreenRect pos_rect{100, 100, 800, 600};
  struct Case {
    std::string label;
    FakeWindow other;
    bool overlay;
  };
  auto same = [](std::string title, ScreenRect r) {
    return window(WindowHandle{0x500}, std::move(title), kPosPid, r);
  };
  FakeWindow minimised = same("Cobro", {400, 300, 300, 200});
  minimised.minimized = true;
  FakeWindow hidden = same("Cobro", {400, 300, 300, 200});
  hidden.visible = false;
  FakeWindow owned = window(WindowHandle{0x500}, "Dialogo", 99, {400, 300, 300, 200});
  owned.owner = kPos;
  // An overlay needs at least 120×60 pixels and must cover at least one pixel of the POS frame,
  // with right and bottom excluded. {899, 699, 120, 60} covers only pixel (899, 699). Minimised
  // and hidden windows are skipped. Another pid counts only when the window is owned by the POS
  // window.
  const Case cases[] = {
      {"120 x 60 overlapping by one pixel", same("Cobro", {899, 699, 120, 60}), true},
      {"119 wide", same("Cobro", {899, 699, 119, 60}), false},
      {"59 high", same("Cobro", {899, 699, 120, 59}), false},
      {"touching the right edge", same("Cobro", {900, 300, 300, 200}), false},
      {"touching the bottom edge", same("Cobro", {300, 700, 300, 200}), false},
      {"touching the left edge", same("Cobro", {-20, 300, 120, 200}), false},
      {"minimised", minimised, false},
      {"hidden", hidden, false},
      {"another program's window", window(WindowHandle{0x500}, "Notas", 99, {400, 300, 300, 200}),
       false},
      {"a window owned by the POS window", owned, true},
      {"blank title", same("   ", {400, 300, 300, 200}), true},
  };
  for (const auto& c : cases) {
    FakeWindow pos = pos_;
    pos.frame = pos_rect;
    desktop_.set_windows({c.other, pos});
    WindowRead got = read();
    if (c.overlay) {
      // A blank title is reported with a placeholder text.
      const std::string title = c.other.title == "   " ? "(sin título)" : c.other.title;
      EXPECT_EQ(got.overlays, std::vector<std::string>{title}) << c.label;
    } else {
      EXPECT_TRUE(got.overlays.empty()) << c.label;
    }
  }
}

TEST_F(PosReader, WindowsWithoutAKnownProcessDoNotCountAsThePosProgram) {
  FakeWindow pos = pos_;
  pos.pid = 0;
  desktop_.set_windows({window(WindowHandle{0x500}, "Otro", 0, {300, 300, 300, 300}), pos});
  EXPECT_TRUE(read("title:sicar").overlays.empty());
}

TEST_F(PosReader, ListsOverlaysInEnumerationOrderWithTitlesAsListed) {
  desktop_.set_windows({window(WindowHandle{0x501}, "Cobro", kPosPid, {200, 200, 300, 300}),
                        window(WindowHandle{0x502}, " Aviso ", kPosPid, {300, 300, 300, 300}),
                        pos_});
  WindowRead got = read();
  // Titles are reported untrimmed, in the desktop's enumeration order.
  EXPECT_EQ(got.overlays, (std::vector<std::string>{"Cobro", " Aviso "}));
}

// ---- the Java Access Bridge ----

TEST_F(PosReader, ReadsTheSaleTableThroughTheBridge) {
  const auto items =
      fixtures::layout_sale_screen(small_sale(fixtures::BoxStyle::accessibility)).items;
  bridge_answers(items);
  WindowRead got = read("sicar", "window", true);
  // With the bridge answering, neither UI Automation nor OCR is tried and no capture is made.
  EXPECT_EQ(got.method, "Java Access Bridge (exacto)");
  EXPECT_EQ(automation_.calls(), 0);
  EXPECT_EQ(recognizer_.call_count(), 0u);
  EXPECT_FALSE(got.capture.has_value());
  ASSERT_TRUE(got.cart.has_value());
  ASSERT_EQ(got.cart->items.size(), 3u);
  EXPECT_EQ(got.cart->items[0].name, "Refresco cola 600 ml");
  EXPECT_EQ(got.cart->items[0].amount_cents, 3700);
  EXPECT_EQ(got.cart->total_cents, 3700 + 4200 + 4725);
  EXPECT_TRUE(got.grid.has_value());
  EXPECT_FALSE(got.paused.has_value());
  EXPECT_FALSE(got.unchanged);
}

TEST_F(PosReader, TooLittleFromTheBridgeFallsThroughToTheNextMethod) {
  struct Case {
    std::string label;
    std::vector<TextItem> words;
  };
  // Seven words are too few, and eight without a sale table are rejected too. The read then falls
  // through to UI Automation or, without the window method, to OCR.
  const Case cases[] = {
      {"7 words", plain_words(7)},
      {"8 words without a sale table", plain_words(8)},
  };
  for (const auto& c : cases) {
    worker_.reset();  // a new worker loads the library afresh
    bridge_answers(c.words);
    automation_.set_elements(elements_of(plain_words(8, "uia")));
    WindowRead by_uia = read("sicar", "window");
    EXPECT_EQ(by_uia.method, "Ventana (UI Automation)") << c.label;
    EXPECT_EQ(by_uia.raw.front(), "uia0") << c.label;

    // The second read asks for no method, so it skips UI Automation and reaches OCR.
    ocr_gives(plain_words(3, "ocr"));
    WindowRead by_ocr = read("sicar");
    EXPECT_EQ(by_ocr.method, "OCR · captura printwindow") << c.label;
    EXPECT_EQ(by_ocr.raw.front(), "ocr0") << c.label;
  }
}

TEST_F(PosReader, BridgeFailuresLeaveNoTrace) {
  // No library anywhere: the worker answers with its load error.
  ocr_gives(plain_words(3, "ocr"));
  // No library is registered, so the worker fails to load. The read still goes on to OCR with no
  // error, and the worker is asked for once.
  WindowRead got = read("sicar");
  EXPECT_EQ(got.method, "OCR · captura printwindow");
  EXPECT_FALSE(got.error.has_value());
  EXPECT_EQ(worker_uses_, 1);
}

TEST_F(PosReader, OnlyTheSicarKeyAsksTheBridge) {
  ocr_gives(plain_words(3));
  desktop_.set_windows({window(kPos, "sicar eleventa", kPosPid, {0, 0, width_, 800})});
  // Neither another key nor a title key naming SICAR reaches the worker, even when the window
  // title contains "sicar".
  read("eleventa");
  read("title:sicar");
  EXPECT_EQ(worker_uses_, 0);
  read("sicar");
  EXPECT_EQ(worker_uses_, 1);
}

TEST_F(PosReader, LoadsTheBridgeBesideThePosProgramOnlyWhenItIsAJavaRuntime) {
  struct Case {
    std::string label;
    std::expected<std::string, std::string> image;
    bool tried;
  };
  const Case cases[] = {
      {"a Java runtime", kJavaPath, true},
      {"a launcher that is no Java runtime", std::string("/opt/sicar/jre/bin/sicar-lanzador"),
       false},
      {"a process that cannot be opened",
       std::unexpected(std::string("OpenProcess: No such process (0x80070003)")), false},
  };
  // Each case builds its own loader, process list, worker and services, so load attempts from one
  // case do not show in the next.
  for (const auto& c : cases) {
    platform::FakeJavaBridgeLoader loader(clock_);
    loader.add_library(kJavaBridgePath, {});
    platform::FakeProcesses processes;
    processes.set_processes({{kPosPid, "java"}});
    processes.set_image_path(kPosPid, c.image);
    JabWorker worker(loader, environment_, clock_);
    ReaderServices services{
        desktop_,    processes, automation_, clock_,
        recognizer_, cache_,    loader,      [&]() -> JabWorker& { return worker; }};
    ocr_gives(plain_words(3));
    read_pos_window(services, "sicar", std::nullopt, profile_, false, std::nullopt, false);
    const auto attempts = loader.load_attempts();
    const bool tried = std::find(attempts.begin(), attempts.end(),
                                 std::filesystem::path(kJavaBridgePath)) != attempts.end();
    EXPECT_EQ(tried, c.tried) << c.label;
  }
}

// ---- UI Automation ----

TEST_F(PosReader, UiAutomationTakesShortNamesAndLineHighElements) {
  const std::string name200(200, 'a');
  const std::string name201(201, 'b');
  // The kept elements show the filters. A name of 200 characters stays and 201 is dropped. A
  // height of 120 stays and 121 is dropped. Names are trimmed, and blank, unavailable or nameless
  // elements are dropped. An element without a box is kept.
  std::vector<platform::FakeUiaElement> elements = {
      element(name200, 0, 0, 50, 10),
      element(name201, 0, 20, 50, 30),
      element("alta120", 0, 40, 50, 160),
      element("alta121", 0, 40, 50, 161),
      element("negativa", 10, 300, 60, 290),
      element("  recortada  ", 0, 320, 50, 330),
      element("   ", 0, 340, 50, 350),
      {false, std::string("no disponible"), platform::UiaRect{0, 0, 1, 1}},
      {true, std::nullopt, platform::UiaRect{0, 0, 1, 1}},
      {true, std::string("sin caja"), std::nullopt},
      element("ñandú", 0, 360, 50, 370),
      element("otra", 0, 380, 50, 390),
      element("más", 0, 400, 50, 410),
  };
  automation_.set_elements(elements);
  WindowRead got = read(kByTitle, "window");
  EXPECT_EQ(got.method, "Ventana (UI Automation)");
  EXPECT_EQ(got.raw, (std::vector<std::string>{name200, "alta120", "negativa", "recortada",
                                               "sin caja", "ñandú", "otra", "más"}));
  EXPECT_EQ(recognizer_.call_count(), 0u);
  EXPECT_FALSE(got.capture.has_value());

  const std::vector<TextItem> items = ui_automation_items(automation_, kPos);
  ASSERT_EQ(items.size(), 8u);
  // For "negativa" the bottom is above the top, so the height clamps to 0 while left 10 and right
  // 60 still give width 50.
  EXPECT_EQ(items[2].height, 0.0f);  // bottom above top
  EXPECT_EQ(items[2].x, 10.0f);
  EXPECT_EQ(items[2].width, 50.0f);
  EXPECT_EQ(items[1].height, 120.0f);
  EXPECT_EQ(items[4].width, 0.0f);  // no rectangle: all zero
}

// Seven elements fall through to OCR and eight are taken, so eight is the minimum.
TEST_F(PosReader, UiAutomationNeedsEightElements) {
  ocr_gives(plain_words(3, "ocr"));
  automation_.set_elements(elements_of(plain_words(7, "uia")));
  WindowRead seven = read(kByTitle, "window");
  EXPECT_EQ(seven.method, "OCR · captura printwindow");
  EXPECT_EQ(seven.raw.front(), "ocr0");

  automation_.set_elements(elements_of(plain_words(8, "uia")));
  WindowRead eight = read(kByTitle, "window");
  EXPECT_EQ(eight.method, "Ventana (UI Automation)");
  EXPECT_EQ(eight.raw.size(), 8u);
}

TEST_F(PosReader, UiAutomationOnlyForTheWindowMethod) {
  automation_.set_elements(elements_of(plain_words(8, "uia")));
  ocr_gives(plain_words(3, "ocr"));
  for (const std::optional<std::string>& method :
       {std::optional<std::string>(), std::optional<std::string>("ocr"),
        std::optional<std::string>("Window"), std::optional<std::string>("window ")}) {
    // Only the exact text "window" turns on UI Automation. Case and trailing spaces are not
    // forgiven, and automation is never called.
    EXPECT_EQ(read(kByTitle, method).method, "OCR · captura printwindow");
  }
  EXPECT_EQ(automation_.calls(), 0);
}

TEST_F(PosReader, UiAutomationSetupFailureGoesOnWithTheCapture) {
  automation_.fail_setup("CoCreateInstance falló");
  ocr_gives(plain_words(3, "ocr"));
  WindowRead got = read(kByTitle, "window");
  EXPECT_EQ(got.method, "OCR · captura printwindow");
  EXPECT_FALSE(got.error.has_value());
}

// ---- capture and OCR ----

TEST_F(PosReader, CaptureFailuresBecomeTheReadsError) {
  desktop_.script_capture("printwindow", fails("XCompositeNameWindowPixmap falló"));
  desktop_.script_capture("screen", fails("BadMatch"));
  desktop_.script_capture("wgc", fails("no disponible"));
  WindowRead got = read(kByTitle);
  EXPECT_EQ(got.method, "OCR · captura —");
  // Each failed attempt appears as "method: text", joined with " · ". Some texts get a prefix
  // naming the system call that failed, and the method label shows a dash.
  EXPECT_EQ(got.error,
            "El sistema no dejó capturar la ventana: printwindow: XComposite falló: "
            "XCompositeNameWindowPixmap falló · screen: XGetImage falló: BadMatch · wgc: no "
            "disponible");
  ASSERT_TRUE(got.capture.has_value());
  EXPECT_EQ(got.capture->attempts.size(), 3u);
  EXPECT_FALSE(got.cart.has_value());
  EXPECT_TRUE(got.raw.empty());
  EXPECT_EQ(got.window, pos_.title);
}

TEST_F(PosReader, AMinimisedWindowIsNamedInTheError) {
  desktop_.update(kPos, [](FakeWindow& w) { w.minimized = true; });
  WindowRead got = read("abarrotes");
  // The first read fails by title and never reaches the minimised check.
  EXPECT_EQ(got.window, std::nullopt);  // the title does not match "abarrotes"
  desktop_.update(kPos, [](FakeWindow& w) { w.title = "Abarrotes PDV"; });
  got = read("abarrotes");
  EXPECT_EQ(got.method, "OCR · captura —");
  EXPECT_EQ(got.error, "Abarrotes PDV está minimizada: déjala abierta y visible con la venta.");
  EXPECT_TRUE(got.capture->minimized);
}

TEST_F(PosReader, PassesThePreferredCaptureMethod) {
  ocr_gives(plain_words(3));
  for (const std::string method : {"wgc", "screen", "printwindow"}) {
    // A new colour each time gives a new frame, so the cache cannot answer and a capture is made.
    desktop_.update(kPos, [](FakeWindow& w) { ++w.colour[0]; });
    WindowRead got = read(kByTitle, std::nullopt, false, false, method);
    ASSERT_TRUE(got.capture.has_value());
    EXPECT_EQ(got.capture->attempts.front().method, method);
    EXPECT_EQ(got.method, "OCR · captura " + method);
  }
}

TEST_F(PosReader, OcrErrorsBecomeTheReadsError) {
  recognizer_.set_default(std::string(platform::kOcrMissingLanguage));
  WindowRead got = read(kByTitle);
  EXPECT_EQ(got.method, "OCR · captura printwindow");
  EXPECT_EQ(got.error, std::string(platform::kOcrMissingLanguage));
  EXPECT_FALSE(got.cart.has_value());
}

TEST_F(PosReader, ReadTimeComesFromTheMonotonicClock) {
  platform::FakeCaptureScript slow;
  slow.delay = std::chrono::milliseconds(37);
  desktop_.script_capture("printwindow", slow);
  ocr_gives(plain_words(3));
  // The scripted 37 ms capture delay advances the StepClock, so read_ms shows exactly 37.
  EXPECT_EQ(read(kByTitle).read_ms, 37u);
}

TEST_F(PosReader, AnUnchangedFrameIsServedFromTheCache) {
  ocr_gives(plain_words(9));
  WindowRead first = read(kByTitle);
  const std::size_t recognitions = recognizer_.call_count();
  WindowRead second = read(kByTitle);
  EXPECT_FALSE(first.unchanged);
  EXPECT_TRUE(second.unchanged);
  // The second read makes no recognitions and returns the first read's texts.
  EXPECT_EQ(recognizer_.call_count(), recognitions);
  EXPECT_EQ(second.raw, first.raw);
}

TEST_F(PosReader, CaptureOnlyReadsRecogniseAfreshAndKeepThePicture) {
  bridge_answers(fixtures::layout_sale_screen(small_sale(fixtures::BoxStyle::accessibility)).items);
  automation_.set_elements(elements_of(plain_words(8, "uia")));
  ocr_gives(plain_words(9, "ocr"));
  // A capture-only read skips the bridge and UI Automation and ignores the frame cache. Two reads
  // give two recognitions.
  WindowRead first = read("sicar", "window", true, true);
  WindowRead second = read("sicar", "window", true, true);
  EXPECT_EQ(worker_uses_, 0);
  EXPECT_TRUE(bridge_.load_attempts().empty());
  EXPECT_EQ(automation_.calls(), 0);
  EXPECT_EQ(second.method, "OCR · captura printwindow");
  EXPECT_FALSE(second.unchanged);
  EXPECT_EQ(recognizer_.call_count(), 2u);
  ASSERT_TRUE(second.capture_frame.has_value());
  EXPECT_EQ(second.capture_frame->image.width, static_cast<std::uint32_t>(width_));
  ASSERT_EQ(second.capture_frame->words.size(), 9u);
  EXPECT_EQ(second.capture_frame->words[3].text, "ocr3");
  // The frame is kept at its own width without enlarging, so word 3 keeps y = 20 + 20 × 3 = 80.
  EXPECT_EQ(second.capture_frame->words[3].y, 80.0f);

  WindowRead live = read(kByTitle);
  EXPECT_FALSE(live.capture_frame.has_value());
}

// ---- text, rows and the cart ----

TEST_F(PosReader, KeepsThreeHundredTextsAndRowsButParsesThemAll) {
  std::vector<TextItem> words = plain_words(300, "linea");
  // The 301st word is the only one with a price, so a cart item shows that parsing sees past the
  // 300 kept texts and rows.
  words.push_back({"Chicle $12.00", 20, 20.0f + 20.0f * 300, 60, 14});
  ocr_gives(words);
  WindowRead got = read(kByTitle);
  ASSERT_EQ(got.raw.size(), 300u);
  EXPECT_EQ(got.raw.back(), "linea299");
  ASSERT_EQ(got.rows.size(), 300u);
  EXPECT_EQ(got.rows.back(), "linea299");
  ASSERT_TRUE(got.cart.has_value());
  ASSERT_EQ(got.cart->items.size(), 1u);
  EXPECT_EQ(got.cart->items[0].name, "Chicle");
}

TEST_F(PosReader, WithoutRowsTheRawTextsAreParsed) {
  // Zero-height boxes give no grouped rows, so each raw text becomes its own row. "Chicle" and
  // "$12.00", on the same line, stay apart.
  ocr_gives({{"Chicle", 20, 20, 60, 0}, {"$12.00", 100, 20, 60, 0}, {"Pan $8.00", 20, 40, 60, 0}});
  WindowRead got = read(kByTitle);
  EXPECT_EQ(got.rows, (std::vector<std::string>{"Chicle", "$12.00", "Pan $8.00"}));
  ASSERT_TRUE(got.cart.has_value());
  ASSERT_FALSE(got.cart->items.empty());
  EXPECT_EQ(got.cart->items.back().name, "Pan");
}

TEST_F(PosReader, ChoosesTheCartOrThePause) {
  const std::vector<TextItem> table = screen_words(small_sale(fixtures::BoxStyle::ocr));
  const std::vector<TextItem> no_table = {{"Chicle", 20, 20, 60, 14}, {"$12.00", 100, 20, 60, 14}};
  struct Case {
    std::string label;
    bool layout;
    bool overlay;
    bool expect_table;
    std::optional<std::string> paused;
    bool cart;
  };
  const std::string over = "Pausado: SICAR tiene una ventana encima (Cobro)";
  const std::string no_screen =
      "Pausado: no se ve la pantalla de venta de SICAR (la tabla y el total)";
  // An overlay always pauses and drops the cart, even over a table. A missing table pauses only
  // when one is expected. Otherwise the cart comes from the rows. The grid is present whenever a
  // layout was found.
  const Case cases[] = {
      {"table, no overlay", true, false, false, std::nullopt, true},
      {"table, no overlay, table expected", true, false, true, std::nullopt, true},
      {"table under an overlay", true, true, false, over, false},
      {"no table under an overlay", false, true, false, over, false},
      {"no table, table expected", false, false, true, no_screen, false},
      {"no table, none expected", false, false, false, std::nullopt, true},
  };
  FakeWindow pos = pos_;
  for (const auto& c : cases) {
    ++pos.colour[1];  // a new frame every time, so no result comes from the frame cache
    std::vector<FakeWindow> windows;
    if (c.overlay)
      windows.push_back(window(WindowHandle{0x600}, "Cobro", kPosPid, {300, 300, 300, 200}));
    windows.push_back(pos);
    desktop_.set_windows(windows);
    ocr_gives(c.layout ? table : no_table);
    WindowRead got = read("sicar", std::nullopt, c.expect_table);
    EXPECT_EQ(got.paused, c.paused) << c.label;
    EXPECT_EQ(got.cart.has_value(), c.cart) << c.label;
    EXPECT_EQ(got.grid.has_value(), c.layout) << c.label;
    EXPECT_FALSE(got.raw.empty()) << c.label;
    EXPECT_FALSE(got.rows.empty()) << c.label;
    EXPECT_FALSE(got.error.has_value()) << c.label;
  }
}

TEST_F(PosReader, TheLayoutsCartTakesThePaymentFlagAndFolioOfTheRows) {
  std::vector<TextItem> words = screen_words(small_sale(fixtures::BoxStyle::ocr));
  // These extra words give the rows a folio and mark the screen as a payment screen. The read's
  // cart takes both from the rows, while its items and total must match the layout's cart.
  words.push_back({"Folio", 600, 4, 40, 12});
  words.push_back({"A-77", 650, 4, 40, 12});
  words.push_back({"Cambio", 20, 4, 50, 12});
  ocr_gives(words);
  WindowRead got = read("sicar", std::nullopt, true);

  const auto layout =
      detect_screen_layout(words, profile_, ImageSize{static_cast<float>(width_), 800});
  ASSERT_TRUE(layout.has_value());
  const Cart parsed = parse_cart_rows(group_text_rows(words), false);
  ASSERT_TRUE(parsed.payment_screen);
  ASSERT_TRUE(got.cart.has_value());
  EXPECT_TRUE(got.payment_hint);
  EXPECT_TRUE(got.cart->payment_screen);
  EXPECT_EQ(got.cart->folio, "A-77");
  ASSERT_EQ(got.cart->items.size(), layout->cart.items.size());
  for (std::size_t i = 0; i < layout->cart.items.size(); ++i) {
    EXPECT_EQ(got.cart->items[i].name, layout->cart.items[i].name);
    EXPECT_EQ(got.cart->items[i].amount_cents, layout->cart.items[i].amount_cents);
  }
  EXPECT_EQ(got.cart->total_cents, layout->cart.total_cents);
}

TEST_F(PosReader, ATableWhoseLinesMissItsTotalIsReadAgainAndSaysSo) {
  struct Case {
    const char* what;
    std::int64_t total_over_the_sum;
    bool partial;
  } cases[] = {
      {"lines that make the total", 0, false},
      {"within a peso: close enough to publish as whole", 90, false},
      {"lines five pesos short of the total", 500, true},
  };
  FakeWindow pos = pos_;
  for (const auto& c : cases) {
    ++pos.colour[1];  // a new frame every time, so no result comes from the frame cache
    desktop_.set_windows({pos});
    fixtures::SaleScreen screen = small_sale(fixtures::BoxStyle::ocr);
    screen.total = fixtures::money_text(fixtures::amounts_sum(screen.lines) + c.total_over_the_sum);
    ocr_gives(screen_words(screen));
    const std::size_t calls = recognizer_.call_count();
    WindowRead got = read("sicar", std::nullopt, true);
    ASSERT_TRUE(got.cart.has_value()) << c.what;
    EXPECT_EQ(got.partial, c.partial) << c.what;
    // A table whose lines miss its total to the cent is read again other ways first.
    const auto all = recognizer_.calls();
    // Only calls made after this read began are scanned, through the recorded count.
    const bool read_again =
        std::any_of(all.begin() + static_cast<std::ptrdiff_t>(calls), all.end(),
                    [](const auto& call) { return call.options.another_way > 0; });
    EXPECT_EQ(read_again, c.total_over_the_sum != 0) << c.what;
  }
}

TEST_F(PosReader, APausedReadKeepsWhatItGathered) {
  desktop_.set_windows({window(WindowHandle{0x600}, "Cobro", kPosPid, {300, 300, 300, 200}), pos_});
  ocr_gives(screen_words(small_sale(fixtures::BoxStyle::ocr)));
  // Paused by the "Cobro" overlay, the read still keeps the window, overlays, capture, texts, rows
  // and grid, but no cart or ticket details.
  WindowRead got = read("sicar", std::nullopt, true);
  EXPECT_EQ(got.window, pos_.title);
  EXPECT_EQ(got.overlays, std::vector<std::string>{"Cobro"});
  ASSERT_TRUE(got.capture.has_value());
  EXPECT_EQ(got.method, "OCR · captura printwindow");
  EXPECT_FALSE(got.raw.empty());
  EXPECT_FALSE(got.rows.empty());
  EXPECT_TRUE(got.grid.has_value());
  EXPECT_FALSE(got.cart.has_value());
  EXPECT_EQ(got.printer_jobs, 0u);
  EXPECT_FALSE(got.partial);
  EXPECT_FALSE(got.shown.has_value());
  EXPECT_FALSE(got.last_ticket.has_value());
}

}  // namespace
}  // namespace mercavo
