// The worker against a real library loaded with dlopen: the test bridge of tests/tools.

#include <gtest/gtest.h>

#include <future>

#include "jab_test_support.hpp"
#include "java/jab_worker.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_bridge_library.hpp"

namespace mercavo {
namespace {

using jab_test::drive;
using jab_test::label;
using jab_test::label_chain;
using jab_test::panel;
using jab_test::ready;
using jab_test::TestBridgeLibrary;
using jab_test::texts;
using platform::FakeJavaNode;
using platform::FakeJavaWindow;
using Words = std::vector<std::string>;

// Handles the scripted bridge knows. 0x777, used later, is one it does not.
constexpr platform::WindowHandle kSale{0x4A01};
constexpr platform::WindowHandle kDeep{0x4A02};
constexpr platform::WindowHandle kWide{0x4A03};
constexpr platform::WindowHandle kHuge{0x4A04};

// Wraps a tree as a fake Java window. Every other field keeps its default; one test turns
// has_context off.
FakeJavaWindow window(FakeJavaNode root) {
  FakeJavaWindow w;
  w.root = std::move(root);
  return w;
}

// A sale row: a two-line name label, a text field with no name whose value is "2", and a price
// label. It reads as six words.
FakeJavaNode sale_node() {
  FakeJavaNode quantity = jab_test::node("text", "", 10, 60, 40, 20);
  quantity.text = "2";
  return panel(
      {label("Coca Cola\r\n600 ml", 60, 60, 200, 40), quantity, label("$36.00", 300, 60, 60, 20)});
}

// The worker loads through dlopen; its message dispatching costs no time. Readers wait on
// virtual time. `SystemRoot` names a folder of the test's own, so no copy elsewhere is found.
class BridgeLibraryTest : public ::testing::Test {
 protected:
  // Points SystemRoot into the temporary folder, so system_folder() is where a system copy of the
  // library is looked for.
  BridgeLibraryTest() { environment_.set("SystemRoot", (temp_.path() / "windows").string()); }

  // Built on first use with the system loader, this test's environment and the instant clock.
  // Later calls reuse it, so all reads of one test share a single worker.
  JabWorker& worker() {
    if (!worker_)
      worker_.emplace(platform::system_java_bridge_loader(), environment_, worker_clock_);
    return *worker_;
  }
  // Waits on the virtual clock_. A reader's time limit only passes when a test moves that clock.
  JabReply read(platform::WindowHandle hwnd, std::optional<std::filesystem::path> dll) {
    return request_java_text(worker(), clock_, hwnd, std::move(dll));
  }
  // The worker is fetched on the calling thread before std::async, so several async readers never
  // race to create it. hwnd and dll are copied into the task.
  std::future<JabReply> read_async(platform::WindowHandle hwnd,
                                   std::optional<std::filesystem::path> dll) {
    JabWorker& w = worker();
    return std::async(std::launch::async,
                      [this, &w, hwnd, dll] { return request_java_text(w, clock_, hwnd, dll); });
  }
  std::filesystem::path folder(const std::string& name) const { return temp_.path() / name; }
  std::filesystem::path system_folder() const { return temp_.path() / "windows" / "System32"; }

  jab_test::TempFolder temp_;
  platform::FakeEnvironment environment_;
  platform::VirtualClock clock_;
  jab_test::InstantClock worker_clock_;
  std::optional<JabWorker> worker_;  // last: ends before what it uses
};

TEST_F(BridgeLibraryTest, ReadsTheWordsOfAJavaWindow) {
  TestBridgeLibrary bridge(folder("jre/bin"));
  bridge.write_script(jab_test::bridge_script({{kSale, window(sale_node())}}));
  const JabReply reply = read(kSale, bridge.library());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(texts(*reply), (Words{"Coca", "Cola", "600", "ml", "2", "$36.00"}));
  // "600 ml" is the second line of its label: pitch 40 / 2.
  EXPECT_FLOAT_EQ((*reply)[2].y, 80);
  EXPECT_FLOAT_EQ((*reply)[2].height, 20);
  // One load of the library means one Windows_run call.
  EXPECT_EQ(bridge.calls("Windows_run"), 1);
  EXPECT_EQ(bridge.foreign_calls(), 0) << "only the jab-worker thread calls the bridge";
  EXPECT_EQ(bridge.outstanding(), 0) << "every context handed out is released";
  EXPECT_EQ(bridge.bad_releases(), 0);
}

// Two refusals with different messages. A handle missing from the script is not a Java window to
// the bridge. A scripted window with has_context false fails when its context is asked for.
TEST_F(BridgeLibraryTest, NonJavaWindowAndMissingContextAreRefused) {
  FakeJavaWindow no_context = window(sale_node());
  no_context.has_context = false;
  TestBridgeLibrary bridge(folder("jre/bin"));
  bridge.write_script(jab_test::bridge_script({{kSale, no_context}}));
  const JabReply other = read(platform::WindowHandle{0x777}, bridge.library());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(),
            "La ventana no respondió por Java Access Bridge (verifica jabswitch -enable y "
            "reinicia SICAR)");
  const JabReply missing = read(kSale, bridge.library());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No se obtuvo el contexto accesible de la ventana Java");
}

// Three trees test the walk's bounds: a 25-level chain, one panel of 450 labels, and a panel of
// 300 rows of 9 labels each.
TEST_F(BridgeLibraryTest, WalkStaysWithinItsBounds) {
  std::vector<FakeJavaNode> cells;
  for (int i = 0; i < 450; ++i) cells.push_back(label("c" + std::to_string(i)));
  std::vector<FakeJavaNode> rows;
  for (int r = 0; r < 300; ++r) {
    std::vector<FakeJavaNode> row;
    for (int c = 0; c < 9; ++c)
      row.push_back(label("r" + std::to_string(r) + "c" + std::to_string(c)));
    rows.push_back(panel(std::move(row)));
  }
  TestBridgeLibrary bridge(folder("jre/bin"));
  bridge.write_script(jab_test::bridge_script({{kDeep, window(label_chain(25))},
                                               {kWide, window(panel(cells))},
                                               {kHuge, window(panel(rows))}}));

  // The chain n0…n24 is cut after n18, leaving 19 items.
  const JabReply deep = read(kDeep, bridge.library());
  ASSERT_TRUE(deep.has_value()) << deep.error();
  EXPECT_EQ(deep->size(), 19u) << "depth 18 is the deepest visited";
  EXPECT_EQ(deep->back().text, "n18");

  const JabReply wide = read(kWide, bridge.library());
  ASSERT_TRUE(wide.has_value()) << wide.error();
  // Only the first 400 of the 450 labels are read.
  EXPECT_EQ(wide->size(), 400u) << "400 children per node";

  // Counting from before this read keeps the earlier walks out of the total. The root, 149 full
  // rows at 10 calls each, row 149's panel and 8 of its labels make 1 + 1490 + 1 + 8 = 1500 calls,
  // so r149c7 is the last item.
  const int info_before = bridge.calls("getAccessibleContextInfo");
  const JabReply huge = read(kHuge, bridge.library());
  ASSERT_TRUE(huge.has_value()) << huge.error();
  EXPECT_EQ(bridge.calls("getAccessibleContextInfo") - info_before, 1500);
  EXPECT_EQ(huge->back().text, "r149c7");
  EXPECT_EQ(bridge.outstanding(), 0);
}

TEST_F(BridgeLibraryTest, NoLibraryAnywhereNamesTheLastFailedLoad) {
  // No file at the requested path, none under the test's SystemRoot, and no loadable bare name.
  // The error names the library file.
  const JabReply reply = read(kSale, folder("nada") / "WindowsAccessBridge-64.dll");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "No se pudo cargar WindowsAccessBridge-64.dll");
}

TEST_F(BridgeLibraryTest, FileThatIsNoLibraryIsPassedOver) {
  std::filesystem::create_directories(folder("jre/bin"));
  // A text file under the library's name fails to load, so the copy under SystemRoot/System32
  // serves instead.
  std::ofstream(folder("jre/bin") / "WindowsAccessBridge-64.dll") << "no soy una biblioteca";
  TestBridgeLibrary system(system_folder());
  system.write_script(jab_test::bridge_script({{kSale, window(sale_node())}}));
  const JabReply reply = read(kSale, folder("jre/bin") / "WindowsAccessBridge-64.dll");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(system.calls("Windows_run"), 1);
}

TEST_F(BridgeLibraryTest, SystemCopyUnderSystemRootIsUsedWithoutARequest) {
  TestBridgeLibrary system(system_folder());
  system.write_script(jab_test::bridge_script({{kSale, window(sale_node())}}));
  // With no request, the SystemRoot copy is still among the candidates.
  ASSERT_TRUE(read(kSale, std::nullopt).has_value());
}

class LackingEntryTest : public BridgeLibraryTest,
                         public ::testing::WithParamInterface<std::string> {};

TEST_P(LackingEntryTest, LibraryLackingARequiredEntryPointGivesWayToTheNext) {
  // The library is built without one required entry point. It is passed over before Windows_run,
  // and the SystemRoot copy answers.
  TestBridgeLibrary lacking(folder("jre/bin"), "fake-bridge-without-" + GetParam() + ".so");
  TestBridgeLibrary system(system_folder());
  lacking.write_script(jab_test::bridge_script({{kSale, window(sale_node())}}));
  system.write_script(jab_test::bridge_script({{kSale, window(sale_node())}}));
  const JabReply reply = read(kSale, lacking.library());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(lacking.calls("Windows_run"), 0);
  EXPECT_EQ(system.calls("Windows_run"), 1);
}

// The six entry points a library must export before it is used.
INSTANTIATE_TEST_SUITE_P(Required, LackingEntryTest,
                         ::testing::Values("Windows_run", "isJavaWindow",
                                           "getAccessibleContextFromHWND",
                                           "getAccessibleContextInfo",
                                           "getAccessibleChildFromContext", "releaseJavaObject"));

class OptionalEntryTest : public BridgeLibraryTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(OptionalEntryTest, LibraryLackingATextEntryPointStillServesNames) {
  // Without either text entry point the library is still used. Only the quantity field, which has
  // no name, drops out of the reply.
  TestBridgeLibrary bridge(folder("jre/bin"), "fake-bridge-without-" + GetParam() + ".so");
  bridge.write_script(jab_test::bridge_script({{kSale, window(sale_node())}}));
  const JabReply reply = read(kSale, bridge.library());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The nameless quantity field is read only through the text interface.
  EXPECT_EQ(texts(*reply), (Words{"Coca", "Cola", "600", "ml", "$36.00"}));
}

INSTANTIATE_TEST_SUITE_P(Optional, OptionalEntryTest,
                         ::testing::Values("getAccessibleTextInfo", "getAccessibleTextRange"));

TEST_F(BridgeLibraryTest, SlowBridgeIsAwaitedNineHundredMsAndAbandonedReadsAreSkipped) {
  const std::filesystem::path hold = folder("hold");
  std::ofstream(hold) << "";
  TestBridgeLibrary bridge(folder("jre/bin"));
  // The script blocks in getAccessibleContextFromHWND for as long as the file `hold` exists.
  bridge.write_script(jab_test::bridge_script(
      {{kSale, window(sale_node())}}, jab_test::Hold{"getAccessibleContextFromHWND", hold}));

  // The first read reaches the bridge, which stops answering; its reader gives up at 900 ms.
  const std::int64_t start = clock_.steady_ms();
  auto first = read_async(kSale, bridge.library());
  // Waits in real time for the worker to block in the bridge. Then the virtual clock is moved
  // while the single reader sleeps on it, until its reply is ready.
  ASSERT_TRUE(jab_test::wait_until([&] { return bridge.holding() == 1; }));
  ASSERT_TRUE(drive(clock_, 1, [&] { return ready(first); }));
  const JabReply late = first.get();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "Java Access Bridge no respondió a tiempo");
  // At least 900 ms, not exactly, since drive can move time a step past the limit.
  EXPECT_GE(clock_.steady_ms() - start, 900);

  // Two more queue up behind it and are given up on as well.
  auto second = read_async(kSale, bridge.library());
  auto third = read_async(kSale, bridge.library());
  // Both queued readers sleep on clock_, so time moves only when both are waiting.
  ASSERT_TRUE(drive(clock_, 2, [&] { return ready(second) && ready(third); }));
  EXPECT_FALSE(second.get().has_value());
  EXPECT_FALSE(third.get().has_value());

  // The bridge answers again while a fourth reader still waits: the worker finishes the walk
  // it had begun, skips the two abandoned reads and serves the fourth.
  auto fourth = read_async(kSale, bridge.library());
  // The fourth reader is asleep on the virtual clock, which is no longer moved, so its limit never
  // passes. Removing the hold then lets the stuck walk finish.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  std::filesystem::remove(hold);
  ASSERT_TRUE(jab_test::wait_until([&] { return ready(fourth); }));
  const JabReply reply = fourth.get();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(texts(*reply), (Words{"Coca", "Cola", "600", "ml", "2", "$36.00"}));
  // Two calls each: the first, abandoned walk and the fourth reader's. The second and third never
  // reach the bridge.
  EXPECT_EQ(bridge.calls("isJavaWindow"), 2);
  EXPECT_EQ(bridge.calls("getAccessibleContextFromHWND"), 2);
  EXPECT_EQ(bridge.outstanding(), 0);
}

}  // namespace
}  // namespace mercavo
