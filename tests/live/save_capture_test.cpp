// Saving a capture of the POS window: the picture and the read's report in the captures folder.

#include "live/save_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "capture/png_reader.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_java_bridge.hpp"
#include "platform/fake/fake_processes.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/fake_ui_automation.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support/support_thread.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;
using platform::FakeWindow;
using platform::WindowHandle;

// The handle and pid tie the one fake window to the fake process entry that names its program, so
// the reader can find a window for the configured program key.
constexpr WindowHandle kPos{0x100};
constexpr std::uint32_t kPosPid = 42;

// Reads the file in binary so the report's last byte can be checked exactly; a file that cannot be
// opened yields an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own temporary root with APPDATA pointed at it, one visible fake POS window,
// and a recognizer whose default answer is a single word, so every saved report has a known raw
// text.
class SaveCapture : public ::testing::Test {
 protected:
  SaveCapture() {
    // The pid and test name keep concurrent runs and different tests out of each other's folders,
    // and the removal clears anything already there under the same name.
    root_ = fs::temp_directory_path() /
            ("save_capture_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    environment_.set("APPDATA", root_.string());
    // Where the tests look for saved files: a fixed subfolder of the APPDATA root set just above.
    captures_ = root_ / "com.norvale.mercavo.connector" / "captures";

    pos_.handle = kPos;
    pos_.title = "SICAR Punto de Venta - Venta";
    pos_.pid = kPosPid;
    // The last two values are the size the saved picture is expected to have (640 by 480 in the
    // first test).
    pos_.frame = {100, 50, 640, 480};
    desktop_.set_windows({pos_});
    processes_.set_processes({{kPosPid, "sicar"}});
    // One line holding one word, "Total"; the first test finds exactly ["Total"] as the report's
    // raw text.
    recognizer_.set_default(std::vector<platform::OcrLine>{{{{"Total", 20, 20, 60, 20}}}});

    // The support store runs on the virtual clock and fake environment, and the shared live state
    // uses it, so log_tail can find the message a save writes.
    SupportServices support_services = SupportServices::from_system();
    support_services.clock = &clock_;
    support_services.env = &environment_;
    auto support = open_support_store(root_ / "data", support_services);
    live_ = std::make_shared<LiveShared>(support->data_folder, support);
    live_->state.config.program = "sicar";
    services_.reader = &reader_;
    services_.env = &environment_;
    services_.clock = &clock_;
  }
  ~SaveCapture() override {
    // The worker is made lazily by the reader; it is destroyed here, before the temporary folder
    // is removed.
    worker_.reset();
    fs::remove_all(root_);
  }

  // With no program given, the configured program key is used; the default-argument tests save
  // under "sicar".
  std::expected<std::string, std::string> save(std::optional<std::string> program = {}) {
    return save_capture_body(program, live_, services_);
  }

  // Sorted names so whole lists compare; a captures folder that was never made counts as empty,
  // which is what the failure cases expect.
  std::vector<std::string> captured_files() {
    std::vector<std::string> names;
    if (!fs::exists(captures_)) return names;
    for (const auto& entry : fs::directory_iterator(captures_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Only an INFO line with exactly this text counts.
  bool logged(const std::string& text) {
    for (const LogLine& line : log_tail(*live_->support)) {
      if (line.level == "INFO" && line.text == text) return true;
    }
    return false;
  }

  fs::path root_;
  fs::path captures_;
  // 2026-01-01 13:05:09 local time.
  platform::VirtualClock clock_{1767225600000 + ((13 * 60 + 5) * 60 + 9) * 1000};
  platform::FakeDesktop desktop_{&clock_};
  platform::FakeProcesses processes_;
  platform::FakeUiAutomation automation_;
  platform::FakeTextRecognizer recognizer_;
  FrameCache cache_;
  platform::FakeJavaBridgeLoader bridge_{clock_};
  platform::FakeEnvironment environment_;
  std::unique_ptr<JabWorker> worker_;
  FakeWindow pos_;
  ReaderServices reader_{desktop_,
                         processes_,
                         automation_,
                         clock_,
                         recognizer_,
                         cache_,
                         bridge_,
                         [this]() -> JabWorker& {
                           if (!worker_) {
                             worker_ = std::make_unique<JabWorker>(bridge_, environment_, clock_);
                           }
                           return *worker_;
                         }};
  std::shared_ptr<LiveShared> live_;
  SaveCaptureServices services_;
};

// The picture and its report share one name stem, made of the program key and the clock's stamp;
// only the picture's path is returned.
TEST_F(SaveCapture, WritesThePictureAndTheReadBesideIt) {
  live_->state.preferred_capture = "screen";
  auto saved = save();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const fs::path png = captures_ / "captura-sicar-20260101-130509.png";
  EXPECT_EQ(*saved, png.string());
  EXPECT_EQ(captured_files(), (std::vector<std::string>{"captura-sicar-20260101-130509.json",
                                                        "captura-sicar-20260101-130509.png"}));

  auto picture = read_png_file(png);
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(picture->width, 640u);
  EXPECT_EQ(picture->height, 480u);

  const std::string json = read_text(captures_ / "captura-sicar-20260101-130509.json");
  ASSERT_FALSE(json.empty());
  // The report is indented by two spaces, opens with "at" and then "program", and ends on its
  // closing brace.
  EXPECT_EQ(json.back(), '}');  // no final line feed
  EXPECT_TRUE(json.starts_with("{\n  \"at\": \"13:05:09\",\n  \"program\": \"sicar\",\n"));
  const auto doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc.size(), 20u);  // the capture frame is not part of it
  EXPECT_EQ(doc["raw"], nlohmann::json::array({"Total"}));
  // The capture method that last worked live was tried first.
  EXPECT_EQ(doc["capture"]["attempts"][0]["method"], "screen");
  EXPECT_TRUE(logged("Captura guardada: " + png.string()));
  // Recognised afresh: nothing was served from the last-read cache.
  EXPECT_FALSE(doc["unchanged"].get<bool>());
}

// In the file names, the colon, space and slash of the key become underscores while the dots stay,
// so the name cannot reach outside the captures folder; the report keeps the key exactly as given.
TEST_F(SaveCapture, ProgramKeyIsMadeSafeForTheFileNamesOnly) {
  desktop_.set_windows({[&] {
    FakeWindow w = pos_;
    w.title = "Caja ../1";
    return w;
  }()});
  auto saved = save(std::string("title:Caja ../1"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, (captures_ / "captura-title_Caja_.._1-20260101-130509.png").string());
  const auto doc =
      nlohmann::json::parse(read_text(captures_ / "captura-title_Caja_.._1-20260101-130509.json"));
  EXPECT_EQ(doc["program"], "title:Caja ../1");
  EXPECT_EQ(captured_files().size(), 2u);
}

TEST_F(SaveCapture, FailuresWriteNothing) {
  struct Case {
    std::string label;
    std::function<void()> setup;
    std::optional<std::string> program;
    std::string error;
  };
  // Each case breaks one thing; after it, the loop restores a working desktop before the next
  // case.
  const Case cases[] = {
      {"no program given or configured", [this] { live_->state.config.program.reset(); },
       std::string(""), "Primero elige el programa de venta."},
      {"window minimised",
       [this] { desktop_.update(kPos, [](FakeWindow& w) { w.minimized = true; }); }, std::nullopt,
       "SICAR está minimizada: déjala abierta y visible con la venta."},
      {"window not found", [this] { desktop_.set_windows({}); }, std::nullopt, ""},
      {"OCR fails", [this] { recognizer_.set_default(std::string(platform::kOcrMissingLanguage)); },
       std::nullopt, std::string(platform::kOcrMissingLanguage)},
  };
  for (const auto& c : cases) {
    c.setup();
    auto saved = save(c.program);
    ASSERT_FALSE(saved.has_value()) << c.label;
    // An empty expected error only requires that some message is given.
    if (!c.error.empty()) {
      EXPECT_EQ(saved.error(), c.error) << c.label;
    }
    EXPECT_FALSE(saved.error().empty()) << c.label;
    EXPECT_TRUE(captured_files().empty()) << c.label;
    // Back to a working desktop for the next case.
    live_->state.config.program = "sicar";
    desktop_.set_windows({pos_});
    recognizer_.set_default(std::vector<platform::OcrLine>{});
  }
  // No case may log a successful save.
  for (const LogLine& line : log_tail(*live_->support)) {
    EXPECT_FALSE(line.text.starts_with("Captura guardada")) << line.text;
  }
}

TEST_F(SaveCapture, AReportThatCannotBeWrittenDoesNotFailTheSave) {
  // A folder sitting where the report goes makes writing the report fail, yet the picture stays
  // saved and the save is still logged.
  fs::create_directories(captures_ / "captura-sicar-20260101-130509.json" / "ocupado");
  auto saved = save();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(fs::is_regular_file(*saved));
  EXPECT_TRUE(logged("Captura guardada: " + *saved));
}

TEST_F(SaveCapture, APictureThatCannotBeWrittenFailsWithoutAReport) {
  // When the picture cannot be written, no report is left behind, so the report is never written
  // ahead of the picture.
  fs::create_directories(captures_ / "captura-sicar-20260101-130509.png" / "ocupado");
  auto saved = save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().empty());
  EXPECT_FALSE(fs::exists(captures_ / "captura-sicar-20260101-130509.json"));
}

TEST_F(SaveCapture, CapturesFolderThatCannotBeMadeFails) {
  // A plain file where the captures folder should be means the folder cannot be made.
  fs::create_directories(captures_.parent_path());
  std::ofstream(captures_) << "no soy una carpeta";
  auto saved = save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().empty());
}

// Both saves fall in the same second, so they produce the same names; the second save's files
// replace the first, and its new OCR text is what the report holds.
TEST_F(SaveCapture, TwoSavesInOneSecondReplaceTheFirstFiles) {
  ASSERT_TRUE(save().has_value());
  recognizer_.set_default(std::vector<platform::OcrLine>{{{{"Otra", 20, 20, 60, 20}}}});
  ASSERT_TRUE(save().has_value());
  EXPECT_EQ(captured_files().size(), 2u);
  const auto doc =
      nlohmann::json::parse(read_text(captures_ / "captura-sicar-20260101-130509.json"));
  EXPECT_EQ(doc["raw"], nlohmann::json::array({"Otra"}));
}

}  // namespace
}  // namespace mercavo
