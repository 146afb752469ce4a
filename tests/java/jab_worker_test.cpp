/*
 * Checks the worker that owns the access bridge: which library files it tries and in what order,
 * which error text a failed load leaves, how it pumps window messages around reads, and how a
 * reader gives up on a slow bridge. Each WorkerTest builds one worker lazily over a fake loader, a
 * fake environment and an instant clock. Readers call request_java_text and time out on a separate
 * virtual clock. The fake loader records load attempts, calls per entry point, calling threads and
 * unreleased objects, and the tests compare these after the reads. The last two tests use the
 * process-wide worker from start_jab_worker on the real system.
 */
#include "java/jab_worker.hpp"

#include <gtest/gtest.h>

#include <future>

#include "jab_test_support.hpp"
#include "platform/fake/fake_environment.hpp"

namespace mercavo {
namespace {

using jab_test::drive;
using jab_test::label;
using jab_test::panel;
using jab_test::ready;
using jab_test::texts;
using platform::FakeBridgeLibrary;
using Paths = std::vector<std::filesystem::path>;
using Sleeps = std::vector<std::int64_t>;
using Words = std::vector<std::string>;

// The only window the fake bridges hold, so any other handle, such as 0x9999 in
// WindowOfAnotherProgramIsRefused, is not a Java window to them.
constexpr platform::WindowHandle kWindow{0x4A01};
const std::filesystem::path kRequested = "/opt/jre/bin/WindowsAccessBridge-64.dll";
// The system candidate while the fake environment leaves SystemRoot unset;
// SystemCopyIsLookedForUnderSystemRoot shows the folder coming from SystemRoot once it is set.
const std::filesystem::path kSystem = "C:\\Windows/System32/WindowsAccessBridge-64.dll";
// Last candidate, loaded by file name alone.
const std::filesystem::path kBare = "WindowsAccessBridge-64.dll";

constexpr const char* kNotJava =
    "La ventana no respondió por Java Access Bridge (verifica jabswitch -enable y reinicia SICAR)";
constexpr const char* kNoContext = "No se obtuvo el contexto accesible de la ventana Java";
constexpr const char* kNoReply = "Java Access Bridge no respondió a tiempo";

// Builds a bridge whose window holds a panel with two labels, giving the words "Coca", "Cola" and
// "$18.00"; `missing` names entry points the library lacks, which decides whether the worker keeps
// it or moves on.
FakeBridgeLibrary sale_screen(std::set<std::string> missing = {}) {
  FakeBridgeLibrary library;
  library.missing = std::move(missing);
  library.windows[kWindow].root = panel({label("Coca Cola"), label("$18.00", 200)});
  return library;
}

// The worker calls a fake bridge and dispatches messages on a clock whose sleeps cost nothing;
// readers and the fake's slow replies run on virtual time, which moves only when a test drives
// it, so a reader never gives up on its own.
class WorkerTest : public ::testing::Test {
 protected:
  // Constructed on first use, after the test has prepared the loader and environment it is handed.
  JabWorker& worker() {
    if (!worker_) worker_.emplace(loader_, environment_, worker_clock_);
    return *worker_;
  }
  JabReply read(std::optional<std::filesystem::path> dll = std::nullopt,
                platform::WindowHandle window = kWindow) {
    // Waits for the answer on the test's own thread, timing out on clock_; nothing moves that
    // clock here, so this suits only fakes without delays.
    return request_java_text(worker(), clock_, window, std::move(dll));
  }
  // Runs the read on its own thread so the test can move clock_ with drive while the reader waits;
  // the worker is created first, on the test thread, so concurrent readers share one instance.
  std::future<JabReply> read_async(platform::WindowHandle window = kWindow) {
    JabWorker& w = worker();
    return std::async(std::launch::async,
                      [this, &w, window] { return request_java_text(w, clock_, window, {}); });
  }

  platform::VirtualClock clock_;
  platform::FakeJavaBridgeLoader loader_{clock_};
  platform::FakeEnvironment environment_;
  jab_test::InstantClock worker_clock_;
  std::optional<JabWorker> worker_;  // last: ends before what it uses
};

// --- Loading the bridge ------------------------------------------------------------------------

enum class Lib { kAbsent, kLacksEntry, kUsable };

// One load scenario: for each candidate path whether it holds nothing, a library lacking an entry
// point, or a usable one, plus the error text and attempt list expected.
struct LoadCase {
  const char* label;
  bool request;  // the request names kRequested
  Lib requested, system, bare;
  std::string error;  // empty: the read succeeds
  // Paths handed to the loader, in order, during the single read.
  Paths attempts;
};

// Prints only the label, so a failure names the case instead of dumping the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.label;
}

class LoadTest : public WorkerTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, TriesLibrariesInOrderAndReportsTheFailure) {
  const LoadCase& c = GetParam();
  // kAbsent installs nothing, so loading that path fails; kLacksEntry installs a library without
  // releaseJavaObject, which is a required entry point.
  const auto install = [&](const std::filesystem::path& path, Lib lib) {
    if (lib == Lib::kUsable) loader_.add_library(path, sale_screen());
    if (lib == Lib::kLacksEntry) loader_.add_library(path, sale_screen({"releaseJavaObject"}));
  };
  install(kRequested, c.requested);
  install(kSystem, c.system);
  install(kBare, c.bare);
  // A requested path is tried first when given; the rows show the order requested, system, bare,
  // and that loading stops at the first usable library.
  const JabReply reply = read(c.request ? std::optional(kRequested) : std::nullopt);
  if (c.error.empty()) {
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(texts(*reply), (Words{"Coca", "Cola", "$18.00"}));
  } else {
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error);
  }
  EXPECT_EQ(loader_.load_attempts(), c.attempts);
}

// There are two failure texts. When every candidate that loaded lacks an entry point, the text
// says the library was not found. Once any load failed, the text names the last path whose load
// failed. In last_failed_load_is_named that path is kRequested, even though kSystem and kBare were
// tried after it and merely lacked an entry.
INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadTest,
    ::testing::Values(
        LoadCase{"nothing_anywhere",
                 true,
                 Lib::kAbsent,
                 Lib::kAbsent,
                 Lib::kAbsent,
                 "No se pudo cargar WindowsAccessBridge-64.dll",
                 {kRequested, kSystem, kBare}},
        LoadCase{
            "requested_first", true, Lib::kUsable, Lib::kUsable, Lib::kUsable, "", {kRequested}},
        LoadCase{"requested_lacking_entry_skipped",
                 true,
                 Lib::kLacksEntry,
                 Lib::kUsable,
                 Lib::kAbsent,
                 "",
                 {kRequested, kSystem}},
        LoadCase{"bare_name_last",
                 false,
                 Lib::kAbsent,
                 Lib::kAbsent,
                 Lib::kUsable,
                 "",
                 {kSystem, kBare}},
        LoadCase{"all_lack_entry_points",
                 true,
                 Lib::kLacksEntry,
                 Lib::kLacksEntry,
                 Lib::kLacksEntry,
                 "No se encontró WindowsAccessBridge-64.dll",
                 {kRequested, kSystem, kBare}},
        LoadCase{"last_failed_load_is_named",
                 true,
                 Lib::kAbsent,
                 Lib::kLacksEntry,
                 Lib::kLacksEntry,
                 "No se pudo cargar /opt/jre/bin/WindowsAccessBridge-64.dll",
                 {kRequested, kSystem, kBare}},
        LoadCase{"lacking_entry_keeps_failed_load_text",
                 false,
                 Lib::kAbsent,
                 Lib::kAbsent,
                 Lib::kLacksEntry,
                 "No se pudo cargar C:\\Windows/System32/WindowsAccessBridge-64.dll",
                 {kSystem, kBare}}),
    [](const auto& p) { return std::string(p.param.label); });

class RequiredEntryTest : public WorkerTest, public ::testing::WithParamInterface<std::string> {};

// Lacking any one of these six entry points makes the worker drop kRequested and go on to kSystem,
// which loads.
TEST_P(RequiredEntryTest, LibraryLackingARequiredEntryPointIsSkipped) {
  loader_.add_library(kRequested, sale_screen({GetParam()}));
  loader_.add_library(kSystem, sale_screen());
  ASSERT_TRUE(read(kRequested).has_value());
  EXPECT_EQ(loader_.load_attempts(), (Paths{kRequested, kSystem}));
}

INSTANTIATE_TEST_SUITE_P(Entries, RequiredEntryTest,
                         ::testing::Values("Windows_run", "isJavaWindow",
                                           "getAccessibleContextFromHWND",
                                           "getAccessibleContextInfo",
                                           "getAccessibleChildFromContext", "releaseJavaObject"));

// The two text-interface entry points are optional: the library is kept and no other path is
// tried.
TEST_F(WorkerTest, OptionalEntryPointsMayBeMissing) {
  loader_.add_library(kRequested, sale_screen({"getAccessibleTextInfo", "getAccessibleTextRange"}));
  ASSERT_TRUE(read(kRequested).has_value());
  EXPECT_EQ(loader_.load_attempts(), (Paths{kRequested}));
}

// With SystemRoot at /srv/win the system candidate becomes
// /srv/win/System32/WindowsAccessBridge-64.dll; with no request it is tried first, and it loads,
// so it is the only attempt.
TEST_F(WorkerTest, SystemCopyIsLookedForUnderSystemRoot) {
  environment_.set("SystemRoot", "/srv/win");
  loader_.add_library("/srv/win/System32/WindowsAccessBridge-64.dll", sale_screen());
  ASSERT_TRUE(read().has_value());
  EXPECT_EQ(loader_.load_attempts(), (Paths{"/srv/win/System32/WindowsAccessBridge-64.dll"}));
}

// A failed load is not remembered. The first read tries kSystem and kBare and fails, the second
// tries both again and keeps kBare, and the third loads nothing though it names kRequested.
// Windows_run ran once, only for the bridge that loaded.
TEST_F(WorkerTest, FailedLoadIsTriedAgainAndSuccessIsKept) {
  EXPECT_FALSE(read().has_value());
  loader_.add_library(kBare, sale_screen());
  EXPECT_TRUE(read().has_value());
  EXPECT_TRUE(read(kRequested).has_value()) << "a loaded bridge ignores later libraries";
  EXPECT_EQ(loader_.load_attempts(), (Paths{kSystem, kBare, kSystem, kBare}));
  EXPECT_EQ(loader_.calls("Windows_run"), 1);
}

// --- Serving requests --------------------------------------------------------------------------

TEST_F(WorkerTest, DispatchesMessagesEightyMsAfterStartAndTenBeforeEachLaterRead) {
  // Pumping runs for 80 ms after the bridge starts and 10 ms before each later read, in 5 ms
  // sleeps on the instant clock: 80 / 5 = 16 sleeps on the first read, 10 / 5 = 2 on the second,
  // with both queued messages dispatched in the first pump.
  loader_.add_library(kSystem, sale_screen());
  loader_.queue_messages(2);
  ASSERT_TRUE(read().has_value());
  EXPECT_EQ(worker_clock_.take_sleeps(), Sleeps(16, 5));
  EXPECT_EQ(loader_.messages_dispatched(), 2);
  ASSERT_TRUE(read().has_value());
  EXPECT_EQ(worker_clock_.take_sleeps(), (Sleeps{5, 5}));
}

// Pumping begins only once a bridge has loaded, so a failed load never sleeps.
TEST_F(WorkerTest, NoDispatchingWhenNoBridgeLoads) {
  EXPECT_FALSE(read().has_value());
  EXPECT_TRUE(worker_clock_.take_sleeps().empty());
}

TEST_F(WorkerTest, WindowOfAnotherProgramIsRefused) {
  loader_.add_library(kSystem, sale_screen());
  const JabReply reply = read(std::nullopt, platform::WindowHandle{0x9999});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), kNotJava);
}

// The window passes the Java check but yields no context, so the error is kNoContext rather than
// kNotJava.
TEST_F(WorkerTest, JavaWindowWithoutContextIsAnError) {
  FakeBridgeLibrary library = sale_screen();
  library.windows[kWindow].has_context = false;
  loader_.add_library(kSystem, std::move(library));
  const JabReply reply = read();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), kNoContext);
}

// A root with no children is a success with an empty list, not an error.
TEST_F(WorkerTest, EmptyTreeGivesAnEmptyList) {
  FakeBridgeLibrary library;
  library.windows[kWindow].root = panel({});
  loader_.add_library(kSystem, std::move(library));
  const JabReply reply = read();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->empty());
}

// Four readers on their own threads share one worker: every bridge call comes from the thread
// named jab-worker, every object obtained is released, and the bridge is started once.
TEST_F(WorkerTest, OnlyTheWorkerThreadCallsTheBridgeAndReleasesWhatItGets) {
  loader_.add_library(kSystem, sale_screen());
  std::vector<std::future<JabReply>> readers;
  for (int i = 0; i < 4; ++i) readers.push_back(read_async());
  for (auto& r : readers) EXPECT_TRUE(r.get().has_value());
  EXPECT_EQ(loader_.calling_threads(), (std::set<std::string>{"jab-worker"}));
  EXPECT_EQ(loader_.outstanding_objects(), 0);
  EXPECT_EQ(loader_.calls("Windows_run"), 1);
}

// --- Waiting for the answer --------------------------------------------------------------------

TEST_F(WorkerTest, ReaderGivesUpAfterNineHundredMs) {
  // isJavaWindow takes 5000 ms of virtual time; the reader's 900 ms deadline passes first, so it
  // gets kNoReply while the clock is still between 900 and 5000.
  loader_.add_library(kSystem, sale_screen());
  loader_.set_delay("isJavaWindow", std::chrono::milliseconds(5000));
  auto reader = read_async();
  ASSERT_TRUE(drive(clock_, 2, [&] { return ready(reader); }));
  const JabReply reply = reader.get();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), kNoReply);
  EXPECT_GE(clock_.steady_ms(), 900);
  EXPECT_LT(clock_.steady_ms(), 5000) << "the reader gave up before the bridge answered";
  // The worker still finishes the walk (every object it got released again); its answer is
  // dropped.
  ASSERT_TRUE(drive(clock_, 1, [&] {
    // Keeps moving the clock until the worker, past the delay, has walked the tree and released
    // what it got.
    return loader_.calls("releaseJavaObject") > 0 && loader_.outstanding_objects() == 0;
  }));
  // The panel and its two labels: one info call per node walked.
  EXPECT_EQ(loader_.calls("getAccessibleContextInfo"), 3);
}

TEST_F(WorkerTest, AnswerJustInTimeIsTaken) {
  loader_.add_library(kSystem, sale_screen());
  // 850 ms is under the 900 ms deadline, so the reply is taken.
  loader_.set_delay("isJavaWindow", std::chrono::milliseconds(850));
  auto reader = read_async();
  ASSERT_TRUE(drive(clock_, 2, [&] { return ready(reader); }));
  EXPECT_TRUE(reader.get().has_value());
}

TEST_F(WorkerTest, RequestsWhoseReaderGaveUpAreSkipped) {
  loader_.add_library(kSystem, sale_screen());
  loader_.set_delay("isJavaWindow", std::chrono::milliseconds(2000));
  auto first = read_async();  // held up by the slow bridge
  ASSERT_TRUE(drive(clock_, 2, [&] { return ready(first); }));
  EXPECT_FALSE(first.get().has_value());

  auto second = read_async();  // queued behind it; their readers give up too
  auto third = read_async();
  ASSERT_TRUE(drive(clock_, 3, [&] { return ready(second) && ready(third); }));
  EXPECT_FALSE(second.get().has_value());
  EXPECT_FALSE(third.get().has_value());

  // With the delay gone, the worker, once past the first request, finds the second and third
  // abandoned and moves on to the fourth.
  loader_.set_delay("isJavaWindow", std::chrono::milliseconds(0));
  auto fourth = read_async();  // still waiting when the bridge comes back
  ASSERT_TRUE(drive(clock_, 2, [&] { return ready(fourth); }));
  const JabReply reply = fourth.get();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(texts(*reply), (Words{"Coca", "Cola", "$18.00"}));
  // Only the first (already begun) and the fourth were served.
  EXPECT_EQ(loader_.calls("isJavaWindow"), 2);
  EXPECT_EQ(loader_.outstanding_objects(), 0);
}

// --- The process's worker ----------------------------------------------------------------------

TEST(ProcessWorker, StartsOnceForConcurrentFirstCallers) {
  // Eight threads call start_jab_worker at once and all must get the same address, so the worker
  // is created once however the calls race.
  std::vector<std::future<JabWorker*>> callers;
  for (int i = 0; i < 8; ++i)
    callers.push_back(std::async(std::launch::async, [] { return &start_jab_worker(); }));
  JabWorker* first = callers.front().get();
  for (std::size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].get(), first);
}

TEST(ProcessWorker, WithoutABridgeOnTheSystemTheReadFailsWithTheLoadError) {
  // With SystemRoot set a real bridge may be found, and the load-error text below could not be
  // expected.
  if (std::getenv("SystemRoot") != nullptr) GTEST_SKIP() << "SystemRoot names a folder here";
  const JabReply reply =
      request_java_text(start_jab_worker(), platform::system_clock(), kWindow, std::nullopt);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "No se pudo cargar WindowsAccessBridge-64.dll");
}

}  // namespace
}  // namespace mercavo
