// Finding a POS program: name patterns, process and window listings, executable paths, and the
// per-window step of the window scan.

#include "java/processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_processes.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using platform::FakeDesktop;
using platform::FakeWindow;
using platform::WindowHandle;

// Keys are matched exactly: only the four lower-case keys give patterns, one of them two, while a
// key differing by case, a trailing space or a prefix gives an empty list.
TEST(ProgramProcessPatterns, KnownKeysAndEverythingElse) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"sicar", {"sicar"}},
      {"eleventa", {"eleventa"}},
      {"abarrotes", {"abarrotes", "pdv"}},
      {"mybusiness", {"mybusiness", "my business"}},
      {"SICAR", {}},
      {"", {}},
      {"sicar ", {}},
      {"title:SICAR", {}},
  };
  for (const auto& [key, patterns] : cases) {
    EXPECT_EQ(program_process_patterns(key), patterns) << "key \"" << key << "\"";
  }
}

// A titled, visible 800 × 600 window whose pid is 1000 + id, so window 4 belongs to pid 1004.
FakeWindow window(std::uint64_t id, std::string title, bool visible = true) {
  FakeWindow w;
  w.handle = WindowHandle{id};
  w.title = std::move(title);
  w.pid = static_cast<std::uint32_t>(1000 + id);
  w.visible = visible;
  w.frame = {0, 0, 800, 600};
  return w;
}

TEST(ListVisibleWindows, KeepsVisibleTitledWindowsInStackingOrder) {
  FakeDesktop desktop;
  FakeWindow minimised = window(5, "Minimizada");
  minimised.minimized = true;  // a minimised window is still a visible one
  desktop.set_windows({window(1, "Arriba"), window(2, ""), window(3, "Oculta", false),
                       window(4, "SICAR Punto de Venta"), minimised});
  // Untitled window 2 and hidden window 3 are dropped; the rest keep the order set_windows gave
  // them.
  EXPECT_EQ(list_visible_windows(desktop),
            (std::vector<WindowEntry>{{WindowHandle{1}, 1001, "Arriba"},
                                      {WindowHandle{4}, 1004, "SICAR Punto de Venta"},
                                      {WindowHandle{5}, 1005, "Minimizada"}}));
}

TEST(ListVisibleWindows, EachCallTakesAFreshLook) {
  FakeDesktop desktop;
  desktop.set_windows({window(1, "Venta")});
  EXPECT_EQ(list_visible_windows(desktop).at(0).title, "Venta");
  // Renames window 1 and changes its pid, and the new set puts window 9 above it; the second
  // listing shows both changes, so nothing from the first call is reused.
  desktop.update(WindowHandle{1}, [](FakeWindow& w) {
    w.title = "Cobro";
    w.pid = 77;
  });
  desktop.set_windows({window(9, "Nueva"), window(1, "Cobro")});
  const auto listed = list_visible_windows(desktop);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].hwnd, WindowHandle{9});
  EXPECT_EQ(listed[1].title, "Cobro");
}

TEST(ListVisibleWindows, InvalidTitleBytesBecomeReplacementCharacters) {
  FakeDesktop desktop;
  // A lone high surrogate encoded as UTF-8 (ED A0 80) and a stray continuation byte.
  desktop.set_windows({window(1, "Caja \xED\xA0\x80 1 \x80!")});
  // Each of the three bytes of the surrogate encoding becomes its own U+FFFD, and the stray byte
  // one more.
  EXPECT_EQ(list_visible_windows(desktop).at(0).title, "Caja \uFFFD\uFFFD\uFFFD 1 \uFFFD!");
}

TEST(ListVisibleWindows, WindowThatVanishesDuringTheListingIsLeftOut) {
  FakeDesktop desktop;
  desktop.set_windows({window(1, "Uno"), window(2, "Dos")});
  // Removes window 2 as soon as visibility is asked, in the middle of the listing, which then
  // holds only window 1.
  desktop.on_call([&](std::string_view call) {
    if (call == "is_visible") desktop.remove(WindowHandle{2});
  });
  EXPECT_EQ(list_visible_windows(desktop).size(), 1u);
}

TEST(CollectWindowTitlePid, KeepsEveryWindowAndCutsTitlesAt255Units) {
  FakeDesktop desktop;
  const std::string long_title(300, 'a');
  // 254 units, then a character of two units that does not fit whole: its lead unit is left,
  // and alone it becomes U+FFFD.
  const std::string split_pair = std::string(254, 'b') + "\xF0\x9F\x98\x80" + "zz";
  // 253 units plus a two-unit character make exactly 255, so the character stays whole and only
  // "zz" is cut.
  const std::string fits_pair = std::string(253, 'c') + "\xF0\x9F\x98\x80" + "zz";
  desktop.set_windows({window(1, ""), window(2, "Oculta", false), window(3, long_title),
                       window(4, split_pair), window(5, fits_pair)});
  std::vector<WindowEntry> out;
  for (WindowHandle w : desktop.top_level_windows()) {
    // Unlike list_visible_windows, this step keeps untitled and hidden windows and returns true
    // for each, so the scan goes on.
    EXPECT_TRUE(collect_window_title_pid(desktop, w, out));
  }
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], (WindowEntry{WindowHandle{1}, 1001, ""}));
  EXPECT_EQ(out[1].title, "Oculta");
  EXPECT_EQ(out[2].title, std::string(255, 'a'));
  EXPECT_EQ(out[3].title, std::string(254, 'b') + "\uFFFD");
  EXPECT_EQ(out[4].title, std::string(253, 'c') + "\xF0\x9F\x98\x80");
}

TEST(CollectWindowTitlePid, VanishedWindowGivesAnEmptyEntry) {
  FakeDesktop desktop;
  std::vector<WindowEntry> out;
  // A handle not on the desktop still yields an entry, with pid 0 and an empty title, and the scan
  // continues.
  EXPECT_TRUE(collect_window_title_pid(desktop, WindowHandle{99}, out));
  EXPECT_EQ(out, (std::vector<WindowEntry>{{WindowHandle{99}, 0, ""}}));
}

TEST(ListProcesses, KeepsSnapshotOrderAndDecodesNames) {
  platform::FakeProcesses processes;
  // Order follows the snapshot, not the pids; the invalid byte in the name becomes U+FFFD.
  processes.set_processes({{4, "java"}, {1, "sicar\xFF.exe"}, {7, "mercavo-connector"}});
  EXPECT_EQ(
      list_processes(processes),
      (std::vector<ProcessEntry>{{4, "java"}, {1, "sicar\uFFFD.exe"}, {7, "mercavo-connector"}}));
}

TEST(GetProcessImagePath, PassesThePathOrTheError) {
  platform::FakeProcesses processes;
  processes.set_image_path(10, "/opt/sicar/jre/bin/java");
  // The error text from the path query is passed through unchanged; a pid with no entry at all
  // fails earlier, with text starting "OpenProcess: ".
  processes.set_image_path(11, std::unexpected("QueryFullProcessImageName: Permission denied"));
  EXPECT_EQ(get_process_image_path(processes, 10), "/opt/sicar/jre/bin/java");
  EXPECT_EQ(get_process_image_path(processes, 11).error(),
            "QueryFullProcessImageName: Permission denied");
  EXPECT_TRUE(get_process_image_path(processes, 12).error().starts_with("OpenProcess: "));
}

std::string lower(std::string s) {
  // Lower-cases byte by byte, which is enough for the lower-case ASCII patterns.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool matches(const std::string& text, const std::vector<std::string>& patterns) {
  // Matches the way a caller would: the lower-cased text must contain at least one of the
  // patterns.
  return std::ranges::any_of(
      patterns, [&](const auto& p) { return lower(text).find(p) != std::string::npos; });
}

TEST(FindingThePosUnderX, ByTitlePatternAndByExecutable) {
  // Runs against a real X server and a simulated POS program started for this test; its window
  // must be found by title and its process by executable name.
  auto server = test::Xvfb::start();
  ASSERT_TRUE(server) << server.error();
  test::ScratchFolder folder;
  auto pos =
      test::FakePosWindow::start(**server, folder.path() / "venta.json", test::sample_sale());
  ASSERT_TRUE(pos) << pos.error();
  auto desktop = platform::open_x11_desktop((*server)->display());
  const auto patterns = program_process_patterns("sicar");

  const auto windows = list_visible_windows(*desktop);
  auto found =
      std::ranges::find_if(windows, [&](const auto& w) { return matches(w.title, patterns); });
  ASSERT_NE(found, windows.end());
  EXPECT_EQ(found->hwnd, WindowHandle{(*pos)->window()});
  EXPECT_EQ(found->title, "SICAR Punto de Venta - Venta");
  EXPECT_EQ(found->pid, static_cast<std::uint32_t>((*pos)->pid()));

  // Other tests may run their own POS windows at the same time: ours is among the matches.
  const auto pid = static_cast<std::uint32_t>((*pos)->pid());
  std::vector<ProcessEntry> matching;
  for (auto& p : list_processes()) {
    if (matches(p.exe, patterns)) matching.push_back(p);
  }
  EXPECT_NE(std::ranges::find(matching, ProcessEntry{pid, "sicar-simulado"}), matching.end());
  // The reported image path is the simulated program's file.
  EXPECT_EQ(get_process_image_path(pid), test::fake_pos_program().string());

  (*pos)->stop();
  // After stop the process is gone, so opening it fails and no window title matches any more.
  EXPECT_TRUE(get_process_image_path(pid).error().starts_with("OpenProcess: "));
  EXPECT_TRUE(std::ranges::none_of(list_visible_windows(*desktop),
                                   [&](const auto& w) { return matches(w.title, patterns); }));
}

}  // namespace
}  // namespace mercavo
