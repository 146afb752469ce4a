// The screen commands with their real bodies on a private X server showing the simulated POS
// window, read by capture and Tesseract: a saved capture, a calibration and its preview. A
// program key with path characters, from the page or from config.json, names files that stay in
// the captures folder.

#include <gtest/gtest.h>

#include "command_world.hpp"
#include "live/calibration_run.hpp"
#include "live/save_capture.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// A title holding a path that leads out of the captures folder.
constexpr std::string_view kTitle = "SICAR Punto de Venta ../../x";
constexpr std::string_view kProgram = "title:../../x";

class ScreenCommandsOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kUnderThreadSanitizer) return;
    test::FakeSale sale = test::sample_sale();
    sale.title = std::string(kTitle);
    auto started = test::start_pos_desktop(sale);
    if (!started) {
      error_ = started.error();
      return;
    }
    screen_ = std::make_unique<test::PosDesktop>(std::move(*started));
  }
  static void TearDownTestSuite() { screen_.reset(); }

  void SetUp() override {
    if (kUnderThreadSanitizer) {
      GTEST_SKIP() << "reading the screen takes most of a minute under ThreadSanitizer; the "
                      "commands' threads are checked there by the concurrency test";
    }
    ASSERT_NE(screen_, nullptr) << error_;
    ReaderServices& reader = screen_->rig->services();
    w_.services.bodies.save_capture = [this, &reader](const std::optional<std::string>& program,
                                                      std::shared_ptr<LiveShared> live) {
      SaveCaptureServices services;
      services.reader = &reader;
      services.env = &w_.env;
      return save_capture_body(program, std::move(live), services);
    };
    w_.services.bodies.calibrate = [this, &reader](const std::optional<std::string>& program,
                                                   std::shared_ptr<LiveShared> live) {
      CalibrationWindowRead read = [&reader](std::string_view p, const GridProfile& profile,
                                             const std::optional<std::string>& preferred) {
        return read_pos_window(reader, p, std::string("ocr"), profile, false, preferred, true);
      };
      CalibrationServices services{std::move(read), platform::system_files(), w_.env,
                                   platform::system_clock()};
      return calibrate_layout(*live, program, services);
    };
  }

  fs::path captures() const { return w_.data_dir / "captures"; }

  // Every file under the test's folder, so a name that escaped would be seen wherever it went.
  std::vector<fs::path> files_outside_captures() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(w_.folder.path())) {
      if (!entry.is_regular_file()) continue;
      const fs::path rel = fs::relative(entry.path(), w_.data_dir);
      const std::string first = rel.begin()->string();
      if (first == "captures" || first == "logs" || first == "install-id" ||
          first == "config.json" || first == "incidents.json") {
        continue;
      }
      out.push_back(entry.path());
    }
    return out;
  }

  inline static std::unique_ptr<test::PosDesktop> screen_;
  inline static std::string error_;
  CommandWorld w_;
};

TEST_F(ScreenCommandsOnX, ASavedCaptureOfATitleWithAPathStaysInTheCapturesFolder) {
  auto answer = w_.call("save_capture", json{{"program", kProgram}}.dump());
  ASSERT_TRUE(answer->wait(120s));
  const fs::path saved = answer->json().get<std::string>();
  EXPECT_EQ(saved.parent_path(), captures());
  EXPECT_TRUE(saved.filename().string().starts_with("captura-title_.._.._x-")) << saved;
  EXPECT_EQ(saved.extension(), ".png");
  EXPECT_TRUE(fs::exists(saved));
  fs::path report = saved;
  report.replace_extension(".json");
  EXPECT_TRUE(fs::exists(report));
  EXPECT_TRUE(files_outside_captures().empty());
  EXPECT_EQ(w_.log_texts().back(), "INFO Captura guardada: " + saved.string());

  // The same key from config.json, with no program in the call, takes the same road.
  const json config = {{"program", {{"value", kProgram}, {"label", "Otro"}}},
                       {"method", {{"key", "ocr"}, {"title", "Pantalla"}}},
                       {"ready", true}};
  ASSERT_EQ(w_.answer_of("save_config", json{{"config", config}}.dump())->json(), nullptr);
  auto configured = w_.call("save_capture", "{}");
  ASSERT_TRUE(configured->wait(120s));
  const fs::path again = configured->json().get<std::string>();
  EXPECT_EQ(again.parent_path(), captures());
  EXPECT_TRUE(again.filename().string().starts_with("captura-title_.._.._x-")) << again;
  EXPECT_TRUE(files_outside_captures().empty());
}

TEST_F(ScreenCommandsOnX, CalibrateThenPreviewTheKeptWords) {
  // Nothing kept yet.
  EXPECT_EQ(w_.answer_of("calibrate_preview", R"({"profile":{}})")->failure(),
            "Primero calibra con una venta.");
  auto answer = w_.call("calibrate", json{{"program", kProgram}}.dump());
  ASSERT_TRUE(answer->wait(120s));
  const json calibrated = answer->json();
  ASSERT_TRUE(calibrated.is_object()) << answer->text;
  const fs::path preview = calibrated["path"].get<std::string>();
  EXPECT_EQ(preview.parent_path(), captures());
  EXPECT_TRUE(preview.filename().string().starts_with("calibracion-title_.._.._x-")) << preview;
  EXPECT_TRUE(files_outside_captures().empty());
  EXPECT_TRUE(calibrated["image"].get<std::string>().starts_with("data:image/png;base64,"));
  const json& result = calibrated["calibration"];
  EXPECT_EQ(result["read"]["cart"]["items"].size(), test::sample_sale().items.size());

  // The page sends the proposed profile back: the preview reads the same sale from the kept
  // words, without a new capture.
  const json payload = {{"profile", result["profile"]}};
  auto again = w_.answer_of("calibrate_preview", payload.dump());
  const json previewed = again->json();
  EXPECT_EQ(previewed["profile"], result["profile"]);
  EXPECT_EQ(previewed["read"]["cart"], result["read"]["cart"]);
  EXPECT_EQ(previewed["checks"], result["checks"]);
}

}  // namespace
}  // namespace mercavo
