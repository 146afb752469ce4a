/*
 * Checks the two pieces of the Java tree reader. append_node_words spreads a node's text over its
 * on-screen box as one TextItem per word, and walk_java_tree descends from a window's root context
 * collecting those words. The walk tests load a fake bridge holding a hand-built tree and take the
 * root context as the worker would. They walk it, release the root, and then expect no outstanding
 * object and no bad release. They pin the walk's limits (depth 18, 1500 nodes, 400 children per
 * node), which nodes drop out by states, size, role or failed reads, and when the text interface
 * replaces the name.
 */
#include "java/java_walk.hpp"

#include <gtest/gtest.h>

#include "jab_test_support.hpp"

namespace mercavo {
namespace {

using jab_test::label;
using jab_test::label_chain;
using jab_test::node;
using jab_test::panel;
using jab_test::texts;
using platform::FakeJavaNode;

// --- Words of one node -------------------------------------------------------------------------

struct Box {
  std::string text;
  float x, y, width, height;
};

// The node's text and integer box handed to append_node_words, and the words expected back in
// order.
struct WordsCase {
  const char* label;
  std::string text;
  int x, y, width, height;
  std::vector<Box> expected;
};

void PrintTo(const WordsCase& c, std::ostream* os) {
  *os << c.label;
}

class NodeWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(NodeWordsTest, LaysWordsOverTheNodeBox) {
  const WordsCase& c = GetParam();
  std::vector<TextItem> items;
  // Lines are the trimmed non-blank pieces between LF or CR LF. They are spaced pitch = H / lines
  // apart, but at least 8, and each is min(pitch, 20) tall. In a line, T sums each word's length
  // plus one: "ab cde" in W = 70 gives T = 7. Then "ab" is 2 / 7 × 70 = 20 wide, the gap is min(70
  // / 7, 6) = 6, and "cde" starts at 10 + 20 + 6 = 36, 30 wide.
  append_node_words(c.text, c.x, c.y, c.width, c.height, items);
  // On a count mismatch the words found are printed, so the failing layout is readable.
  ASSERT_EQ(items.size(), c.expected.size()) << ::testing::PrintToString(texts(items));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].text, c.expected[i].text);
    EXPECT_FLOAT_EQ(items[i].x, c.expected[i].x);
    EXPECT_FLOAT_EQ(items[i].y, c.expected[i].y);
    EXPECT_FLOAT_EQ(items[i].width, c.expected[i].width);
    EXPECT_FLOAT_EQ(items[i].height, c.expected[i].height);
  }
}

// Widths: a word of n characters in a line of total T over width W is max(n / T * W, 4); the gap
// is min(W / T, 6).
INSTANTIATE_TEST_SUITE_P(
    Layout, NodeWordsTest,
    ::testing::Values(
        // Two lines split by CR LF in 40 px: pitch 20, line height 20.
        WordsCase{"crlf_two_lines_h40",
                  "Uno\r\nDos",
                  0,
                  100,
                  40,
                  40,
                  {{"Uno", 0, 100, 30, 20}, {"Dos", 0, 120, 30, 20}}},
        // One line in 60 px: pitch 60, line height capped at 20.
        WordsCase{"one_line_h60", "Total", 5, 7, 60, 60, {{"Total", 5, 7, 50, 20}}},
        // Four lines in 20 px: pitch 8 (not 5), line height 8.
        WordsCase{
            "four_lines_h20",
            "a\nb\nc\nd",
            0,
            0,
            20,
            20,
            {{"a", 0, 0, 10, 8}, {"b", 0, 8, 10, 8}, {"c", 0, 16, 10, 8}, {"d", 0, 24, 10, 8}}},
        // Words share y and height and advance by width plus gap: T = 3 + 4 = 7, W = 70.
        WordsCase{"words_advance_by_width_and_gap",
                  "ab cde",
                  10,
                  50,
                  70,
                  16,
                  {{"ab", 10, 50, 20, 16}, {"cde", 36, 50, 30, 16}}},
        // Narrow box: widths never below 4, gap W / T = 0.5.
        WordsCase{"narrow_box_keeps_four_px",
                  "a b",
                  0,
                  0,
                  2,
                  10,
                  {{"a", 0, 0, 4, 10}, {"b", 4.5f, 0, 4, 10}}},
        // Wide box: the gap is at most 6.
        WordsCase{"gap_at_most_six",
                  "a b",
                  0,
                  0,
                  400,
                  10,
                  {{"a", 0, 0, 100, 10}, {"b", 106, 0, 100, 10}}},
        // Blank lines and white space around lines are dropped before counting lines.
        WordsCase{"blank_lines_dropped",
                  "\n  \nUno  dos \n\n",
                  0,
                  0,
                  80,
                  30,
                  {{"Uno", 0, 0, 30, 20}, {"dos", 36, 0, 30, 20}}},
        // A lone CR is white space inside a line, not a line end.
        WordsCase{
            "lone_cr_is_space", "a\rb", 0, 0, 40, 10, {{"a", 0, 0, 10, 10}, {"b", 16, 0, 10, 10}}},
        // Characters are scalar values: "Café" is 4 long.
        WordsCase{"counts_scalar_values", "Café", 0, 0, 50, 10, {{"Café", 0, 0, 40, 10}}},
        WordsCase{"only_space", " \r\n\t ", 0, 0, 50, 10, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// --- The tree walk -----------------------------------------------------------------------------

constexpr platform::WindowHandle kWalkWindow{0x1234};

// Runs one walk over `root` the way the worker does and reports the words and the bridge's calls.
class WalkTest : public ::testing::Test {
 protected:
  // Mirrors one worker read: takes the root context from the window, walks from depth 0 with a
  // fresh visit count, then releases the root itself; the checks after that expect walk_java_tree
  // to have released every child context it obtained.
  std::vector<TextItem> walk(FakeJavaNode root, std::set<std::string> missing = {}) {
    platform::FakeBridgeLibrary library;
    library.missing = std::move(missing);
    library.windows[kWalkWindow].root = std::move(root);
    loader_.add_library("bridge.dll", std::move(library));
    auto bridge = loader_.load("bridge.dll");
    EXPECT_TRUE(bridge.has_value());
    std::int32_t vm = 0;
    platform::JavaObject context = 0;
    EXPECT_TRUE((*bridge)->get_accessible_context_from_hwnd(kWalkWindow, vm, context));
    std::vector<TextItem> items;
    visited_ = 0;
    // visited_ is passed by reference and holds the number of nodes visited once the walk returns.
    walk_java_tree(**bridge, vm, context, 0, visited_, items);
    (*bridge)->release_java_object(vm, context);
    EXPECT_EQ(loader_.outstanding_objects(), 0) << "every context obtained is released";
    EXPECT_EQ(loader_.bad_releases(), 0);
    return items;
  }
  int info_calls() { return loader_.calls("getAccessibleContextInfo"); }

  platform::VirtualClock clock_;
  platform::FakeJavaBridgeLoader loader_{clock_};
  int visited_ = 0;
};

TEST_F(WalkTest, DepthEighteenIsTheDeepestVisited) {
  // A chain of 25 labels yields only the first 19, n0 to n18: depths 0 to 18 are read, with one
  // info call each.
  const auto items = walk(label_chain(25));
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(items.front().text, "n0");
  EXPECT_EQ(items.back().text, "n18");
  EXPECT_EQ(info_calls(), 19);
}

TEST_F(WalkTest, VisitsAtMostFifteenHundredNodes) {
  // 1 + 300 × (1 + 9) = 3001 nodes; the 1500th visited is the last.
  std::vector<FakeJavaNode> rows;
  for (int r = 0; r < 300; ++r) {
    std::vector<FakeJavaNode> cells;
    for (int c = 0; c < 9; ++c)
      cells.push_back(label("r" + std::to_string(r) + "c" + std::to_string(c)));
    rows.push_back(panel(std::move(cells)));
  }
  // The walk is depth first, so each row is followed by its nine cells before the next row; that
  // order puts r149c7 at visit 1500.
  const auto items = walk(panel(std::move(rows)));
  EXPECT_EQ(visited_, 1500);
  EXPECT_EQ(info_calls(), 1500);
  // Node 1500: the root, 149 full rows (1490 nodes), then row 149 and its first 8 cells.
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().text, "r149c7");
  EXPECT_EQ(items.size(), 149u * 9 + 8);
  // No child is asked for once the count is reached.
  EXPECT_EQ(loader_.calls("getAccessibleChildFromContext"), 1499);
}

TEST_F(WalkTest, LooksAtFourHundredChildrenPerNode) {
  std::vector<FakeJavaNode> cells;
  for (int i = 0; i < 450; ++i) cells.push_back(label("c" + std::to_string(i)));
  // Only the first 400 of the 450 children are asked for, so c400 to c449 are never fetched.
  const auto items = walk(panel(std::move(cells)));
  ASSERT_EQ(items.size(), 400u);
  EXPECT_EQ(items.back().text, "c399");
  EXPECT_EQ(loader_.calls("getAccessibleChildFromContext"), 400);
}

struct StatesCase {
  const char* label;
  // The number of panels wrapped around the tested label; the root is depth 0.
  int depth;           // depth of the node under test
  std::string states;  // its states text
  bool read;           // it and its child give words
};

void PrintTo(const StatesCase& c, std::ostream* os) {
  *os << c.label;
}

class StatesTest : public WalkTest, public ::testing::WithParamInterface<StatesCase> {};

TEST_P(StatesTest, HiddenNodesFromDepthTwoAreLeftOutWithTheirChildren) {
  const StatesCase& c = GetParam();
  FakeJavaNode tested = label("propio");
  tested.states = c.states;
  tested.children.push_back(label("hijo"));
  FakeJavaNode root = tested;
  // Each pass wraps the current tree in one more panel, so depth 2 puts the tested label two
  // levels under the root.
  for (int d = 0; d < c.depth; ++d) root = panel({root});
  const auto items = walk(root);
  if (c.read) {
    EXPECT_EQ(texts(items), (std::vector<std::string>{"propio", "hijo"}));
  } else {
    EXPECT_TRUE(items.empty());
  }
}

// From depth 2 on, a node is left out with its children unless its states contain "showing" or
// "visible" exactly, in lower case. Empty states keep it, and "invisible" keeps it because it
// contains "visible". Depths 0 and 1 are always read.
INSTANTIATE_TEST_SUITE_P(
    States, StatesTest,
    ::testing::Values(StatesCase{"depth1_hidden_still_read", 1, "enabled,focusable", true},
                      StatesCase{"depth2_hidden_left_out", 2, "enabled,focusable", false},
                      StatesCase{"depth0_hidden_still_read", 0, "enabled", true},
                      StatesCase{"depth3_showing_read", 3, "enabled,showing", true},
                      StatesCase{"depth2_visible_read", 2, "visible", true},
                      StatesCase{"depth2_empty_states_read", 2, "", true},
                      StatesCase{"depth2_upper_case_not_enough", 2, "VISIBLE,SHOWING", false},
                      StatesCase{"depth2_word_inside_other_word", 2, "invisible", true}),
    [](const auto& p) { return std::string(p.param.label); });

// A case-sensitive substring test; it answers false for an empty text, yet
// depth2_empty_states_read shows the walk still reads a node whose states are empty.
TEST(JavaStates, TestsExactSubstrings) {
  EXPECT_TRUE(java_states_contain("enabled,showing"));
  EXPECT_TRUE(java_states_contain("visible"));
  EXPECT_FALSE(java_states_contain("Showing,Visible"));
  EXPECT_FALSE(java_states_contain(""));
}

// A box of zero width or zero height gives no words for the node's own name, yet its children are
// still walked and give theirs.
TEST_F(WalkTest, ZeroSizedNodeGivesNoWordsButItsChildrenDo) {
  FakeJavaNode hidden = label("oculto", 0, 0, 0, 16);
  hidden.children.push_back(label("hijo"));
  FakeJavaNode flat = label("plano", 0, 0, 50, 0);
  flat.children.push_back(label("nieto"));
  EXPECT_EQ(texts(walk(panel({hidden, flat}))), (std::vector<std::string>{"hijo", "nieto"}));
}

struct RoleCase {
  std::string role;
  bool with_child;
  bool own_words;
};

void PrintTo(const RoleCase& c, std::ostream* os) {
  *os << c.role << (c.with_child ? " with child" : " alone");
}

class RoleTest : public WalkTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RoleTest, NodesWithChildrenSpeakOnlyInTextRoles) {
  const RoleCase& c = GetParam();
  // A non-empty name and a 100 × 16 box, so only the role and the presence of a child decide
  // whether the node gives its own words.
  FakeJavaNode tested = node(c.role, "propio", 10, 10, 100, 16);
  if (c.with_child) tested.children.push_back(label("hijo"));
  std::vector<std::string> expected;
  if (c.own_words) expected.push_back("propio");
  if (c.with_child) expected.push_back("hijo");
  EXPECT_EQ(texts(walk(panel({tested}))), expected);
}

// With a child, only text, label, table cell, push button and column header keep their own words,
// matched case-sensitively, so "Label" does not; a childless node gives words whatever its role.
INSTANTIATE_TEST_SUITE_P(
    Roles, RoleTest,
    ::testing::Values(RoleCase{"panel", true, false}, RoleCase{"panel", false, true},
                      RoleCase{"text", true, true}, RoleCase{"label", true, true},
                      RoleCase{"table cell", true, true}, RoleCase{"push button", true, true},
                      RoleCase{"column header", true, true}, RoleCase{"Label", true, false},
                      RoleCase{"table", true, false}, RoleCase{"scroll pane", false, true}));

TEST_F(WalkTest, NodeClaimingChildrenItHasNotGivesNoWords) {
  // A panel that reports children it cannot hand out: no words of its own, the missing child
  // indexes are skipped.
  FakeJavaNode claims = node("panel", "propio", 0, 0, 100, 16, {label("real")});
  claims.children_count = 3;
  FakeJavaNode negative = node("panel", "negativo", 0, 0, 100, 16);
  // A negative count asks for no child, yet the panel's own name is still left out, as for a panel
  // with children.
  negative.children_count = -2;
  EXPECT_EQ(texts(walk(panel({claims, negative}))), (std::vector<std::string>{"real"}));
  // Two requests from the root, three from claims for indexes 0 to 2, none from negative.
  EXPECT_EQ(loader_.calls("getAccessibleChildFromContext"), 2 + 3);
}

// When a node's info call fails, neither its words nor its subtree's appear, and the walk goes on
// to the next sibling.
TEST_F(WalkTest, UnreadableNodeGivesNothingWithItsSubtree) {
  FakeJavaNode broken = label("roto");
  broken.info_fails = true;
  broken.children.push_back(label("debajo"));
  EXPECT_EQ(texts(walk(panel({label("antes"), broken, label("después")}))),
            (std::vector<std::string>{"antes", "después"}));
}

// --- Text interface ----------------------------------------------------------------------------

FakeJavaNode text_field(std::string content) {
  // A nameless text-role node with a 500 × 20 box, so its words can come only from the text
  // interface.
  FakeJavaNode n = node("text", "", 0, 0, 500, 20);
  n.text = std::move(content);
  return n;
}

TEST_F(WalkTest, NamelessTextNodeReadsItsTextInterface) {
  EXPECT_EQ(texts(walk(panel({text_field("Coca Cola 600ml")}))),
            (std::vector<std::string>{"Coca", "Cola", "600ml"}));
}

TEST_F(WalkTest, TextInterfaceGivesAtMost512Characters) {
  // 600 characters are stored but only 512 come back: the 500 "a" and the first 12 "b".
  const std::string long_word = std::string(500, 'a') + std::string(100, 'b');
  const auto items = walk(panel({text_field(long_word)}));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, std::string(500, 'a') + std::string(12, 'b'));
}

// With a name present the text interface is never consulted, not even its info call.
TEST_F(WalkTest, NameWinsOverTextInterface) {
  FakeJavaNode n = text_field("contenido");
  n.name = "nombre";
  EXPECT_EQ(texts(walk(panel({n}))), (std::vector<std::string>{"nombre"}));
  EXPECT_EQ(loader_.calls("getAccessibleTextInfo"), 0);
}

// An empty text stops after the info call, before any range is fetched.
TEST_F(WalkTest, EmptyTextInterfaceGivesNothing) {
  EXPECT_TRUE(walk(panel({text_field("")})).empty());
  EXPECT_EQ(loader_.calls("getAccessibleTextRange"), 0);
}

class MissingTextEntryTest : public WalkTest, public ::testing::WithParamInterface<std::string> {};

// If either optional entry point is missing, the text interface is not used at all, not even its
// info call.
TEST_P(MissingTextEntryTest, TextInterfaceNeedsBothOptionalEntryPoints) {
  EXPECT_TRUE(walk(panel({text_field("Coca")}), {GetParam()}).empty());
  EXPECT_EQ(loader_.calls("getAccessibleTextInfo"), 0);
}

INSTANTIATE_TEST_SUITE_P(Optional, MissingTextEntryTest,
                         ::testing::Values("getAccessibleTextInfo", "getAccessibleTextRange"));

}  // namespace
}  // namespace mercavo
