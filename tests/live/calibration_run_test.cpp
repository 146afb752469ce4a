/*
 * Tests calibrate_layout with a scripted capture-only window read in place of a real one, a
 * virtual clock stopped at kNow, and a fake environment whose APPDATA points at a temporary folder
 * where the support store is opened. The fixture's read lambda records the program, profile and
 * preferred capture method it was asked for, then hands back script_.read. run() wraps that lambda
 * with real or fake files into CalibrationServices. The tests check the saved preview PNG, the
 * JSON answer, the rows kept in LiveShared under its mutex, and the INFO lines beginning with
 * "Calibración". FakeFiles injects failures at single file steps.
 */
#include "live/calibration_run.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/png_reader.hpp"
#include "layout/base64.hpp"
#include "layout/calibration_preview.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_files.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "records/builtin_profiles.hpp"
#include "support/support_thread.hpp"
#include "support_files/screen_fixtures.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;

// 2026-03-05 14:07:09 local time (UTC-6).
constexpr std::int64_t kNow = 1772741229000;
// File names must carry this stamp; it matches kNow only because the clock is built with a -360
// minute offset.
constexpr std::string_view kStamp = "20260305-140709";

// Every pixel is BGRA with blue, green and red at 0xf0 and alpha at 0xff; the float sizes are
// truncated. For example, 2 by 1 gives the bytes f0 f0 f0 ff f0 f0 f0 ff.
BgraImage grey_picture(float width, float height) {
  BgraImage picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.pixels.assign(std::size_t{picture.width} * picture.height * 4, 0xf0);
  for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 0xff;
  return picture;
}

// Packs the B, G, R bytes into 0xRRGGBB and drops alpha, so a pixel can be compared directly with
// the box colour constants; the grey from grey_picture reads as 0xf0f0f0.
std::uint32_t colour_at(const BgraImage& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
  return std::uint32_t{picture.pixels[at + 2]} << 16 | std::uint32_t{picture.pixels[at + 1]} << 8 |
         picture.pixels[at];
}

// The capture-only read the run asked for, as the test scripted it.
struct ScriptedRead {
  WindowRead read;
  // Counts the reads, so a test can tell whether a run failed before reading at all.
  int calls = 0;
  std::string program;
  std::optional<GridProfile> profile;
  std::optional<std::string> preferred;
};

// A read that found the window and kept the picture and the words of the screen.
WindowRead captured(const fixtures::ScreenShot& shot, std::string method = "printwindow") {
  // The read has a capture report with its method, a grey frame carrying the shot's words, and no
  // overlays or covered points, so a run on it succeeds unless a case changes a field.
  WindowRead read;
  read.window = "SICAR Punto de Venta";
  read.method = "OCR · captura " + method;
  read.capture = CaptureReport{};
  read.capture->method = method;
  read.capture_frame = CaptureFrame{grey_picture(shot.width, shot.height), shot.items};
  return read;
}

class CalibrationRunTest : public ::testing::Test {
 protected:
  // APPDATA is set before the store opens so that the store's data folder, and with it the
  // captures folder, lies inside the temporary folder.
  CalibrationRunTest() : clock_(kNow, -360) {
    env_.set("APPDATA", folder_.path().string());
    SupportServices support_services;
    support_services.clock = &clock_;
    support_services.env = &env_;
    support_ =
        open_support_store(folder_.path() / "com.norvale.mercavo.connector", support_services);
    live_ = std::make_shared<LiveShared>(support_->data_folder, support_);
    live_->state.config.program = "sicar";
    // A three-product sample sale; the successful note below reads "3 productos y total $95.80".
    shot_ = fixtures::layout_sale_screen(fixtures::sample_sale(3));
    script_.read = captured(shot_);
  }

  CalibrationServices services(platform::FileSystem& files) {
    // Captures this and returns script_.read as it is at call time, so a test may change
    // script_.read between runs.
    CalibrationWindowRead read = [this](std::string_view program, const GridProfile& profile,
                                        const std::optional<std::string>& preferred) {
      ++script_.calls;
      script_.program = std::string(program);
      script_.profile = profile;
      script_.preferred = preferred;
      return script_.read;
    };
    return CalibrationServices{std::move(read), files, env_, clock_};
  }

  std::expected<JsonValue, std::string> run(std::optional<std::string> program = std::nullopt,
                                            platform::FileSystem* files = nullptr) {
    // Defaults to the real files: the preview is really written inside the temporary folder and
    // read back by the tests.
    CalibrationServices s = services(files ? *files : platform::system_files());
    return calibrate_layout(*live_, program, s);
  }

  fs::path captures() const {
    return folder_.path() / "com.norvale.mercavo.connector" / "captures";
  }

  // Only INFO lines beginning with "Calibración" count, so the number of entries equals the number
  // of successful runs.
  std::vector<std::string> logged() {
    std::vector<std::string> texts;
    for (const LogLine& line : log_tail(*support_)) {
      if (line.level == "INFO" && line.text.starts_with("Calibración")) texts.push_back(line.text);
    }
    return texts;
  }

  testing::TempFolder folder_;
  platform::VirtualClock clock_;
  platform::FakeEnvironment env_;
  std::shared_ptr<SupportState> support_;
  std::shared_ptr<LiveShared> live_;
  fixtures::ScreenShot shot_;
  ScriptedRead script_;
};

// A stored layout named "guardado" and a preferred capture of "screen" are set to show that the
// run reads with the program's built-in profile, passes the preferred method on, and leaves the
// stored layout as it was.
TEST_F(CalibrationRunTest, SavesThePreviewStoresTheWordsAndAnswers) {
  live_->state.preferred_capture = "screen";
  GridProfile stored = build_generic_profile();
  stored.name = "guardado";
  live_->state.config.layout = stored;

  const auto answer = run();
  ASSERT_TRUE(answer) << answer.error();

  // The read: the configured program, its built-in profile (not the stored one), the capture
  // method that last worked.
  EXPECT_EQ(script_.calls, 1);
  EXPECT_EQ(script_.program, "sicar");
  EXPECT_EQ(script_.profile->name, "sicar");
  EXPECT_FALSE(script_.profile->learned);
  EXPECT_EQ(script_.preferred, "screen");

  const fs::path path = captures() / fmt::format("calibracion-sicar-{}.png", kStamp);
  ASSERT_TRUE(fs::exists(path));
  auto bytes = platform::system_files().read_file(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(answer->find("path")->as_text(), path.string());
  // The answer carries the saved file's exact bytes as a base64 PNG data URL.
  EXPECT_EQ(answer->find("image")->as_text(), "data:image/png;base64," + encode_base64(*bytes));

  const JsonValue* calibration = answer->find("calibration");
  ASSERT_TRUE(calibration);
  EXPECT_EQ(calibration->find("note")->as_text(), "Todo cuadra: 3 productos y total $95.80.");
  EXPECT_EQ(calibration->find("read")->kind(), JsonValue::Kind::Object);
  EXPECT_EQ(calibration->find("profile")->find("name")->as_text(), "sicar");
  EXPECT_EQ(calibration->find("profile")->find("require_total")->as_bool(), true);

  // The preview shows the boxes over the capture.
  auto picture =
      decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, static_cast<std::uint32_t>(shot_.width));
  // Counts pixels exactly equal to each box colour; a count above zero shows that box was drawn
  // over the capture.
  std::size_t blue = 0, green = 0, amber = 0;
  for (std::uint32_t y = 0; y < picture->height; ++y) {
    for (std::uint32_t x = 0; x < picture->width; ++x) {
      const std::uint32_t c = colour_at(*picture, x, y);
      blue += c == kHeaderBoxColour;
      green += c == kItemsBoxColour;
      amber += c == kTotalBoxColour;
    }
  }
  EXPECT_GT(blue, 0u);
  EXPECT_GT(green, 0u);
  EXPECT_GT(amber, 0u);

  {
    std::lock_guard lock(live_->mutex);
    // The run keeps the capture's words and size in the shared state; it is read under the mutex
    // because that state is shared.
    ASSERT_TRUE(live_->state.calibration_rows);
    EXPECT_EQ(live_->state.calibration_rows->items.size(), shot_.items.size());
    EXPECT_EQ(live_->state.calibration_rows->width, shot_.width);
    EXPECT_EQ(live_->state.calibration_rows->height, shot_.height);
    EXPECT_EQ(live_->state.config.layout->name, "guardado");  // no settings saved
  }
  EXPECT_EQ(logged(),
            std::vector<std::string>{fmt::format(
                "Calibración: Todo cuadra: 3 productos y total $95.80. · {}", path.string())});
}

TEST_F(CalibrationRunTest, ProgramArgument) {
  // A non-empty argument overrides the configured program and an empty one counts as absent. With
  // neither, the run fails before reading. In file names ':', '/' and spaces become '_' and ñ
  // becomes one '_' while dots stay, so "title:../Caja 1" gives "title_.._Caja_1" and no path can
  // leave the captures folder.
  struct Case {
    std::optional<std::string> configured;
    std::optional<std::string> argument;
    std::string program;  // empty: the run fails before reading
    std::string file_part;
  };
  const Case cases[] = {
      {"sicar", std::nullopt, "sicar", "sicar"},
      {"sicar", "", "sicar", "sicar"},
      {"sicar", "eleventa", "eleventa", "eleventa"},
      {std::nullopt, "title:../Caja 1", "title:../Caja 1", "title_.._Caja_1"},
      {std::nullopt, "title:Caja/ñ", "title:Caja/ñ", "title_Caja__"},
      {std::nullopt, std::nullopt, "", ""},
      {std::nullopt, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.value_or("(none)"));
    {
      std::lock_guard lock(live_->mutex);
      live_->state.config.program = c.configured;
    }
    script_.calls = 0;
    const auto answer = run(c.argument);
    if (c.program.empty()) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "Primero elige el programa de venta.");
      EXPECT_EQ(script_.calls, 0);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(script_.program, c.program);
    // Only sicar has a built-in profile among these programs; the others are read with the generic
    // one.
    EXPECT_EQ(script_.profile->name, c.program == "sicar" ? "sicar" : "generic");
    const fs::path expected =
        captures() / fmt::format("calibracion-{}-{}.png", c.file_part, kStamp);
    EXPECT_EQ(answer->find("path")->as_text(), expected.string());
    EXPECT_TRUE(fs::exists(expected));
  }
  // Nothing was written outside the captures folder.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") {
      ++files;
      EXPECT_EQ(entry.path().parent_path(), captures());
    }
  }
  // Five cases succeed, but the clock never moves, so both sicar cases write the same name: sicar,
  // eleventa and the two title names make four files.
  EXPECT_EQ(files, 4u);
}

// A screen copy with covered points fails because other windows may show in it. The last case
// keeps the printwindow method from captured(), where the window draws itself, so its covered
// points do not matter and the run succeeds.
TEST_F(CalibrationRunTest, ReadsWithoutPictureAndCoveredWindowsFail) {
  struct Case {
    const char* label;
    std::function<void(WindowRead&)> change;
    std::optional<std::string> error;  // none: the run succeeds
  };
  const Case cases[] = {
      {"window not found",
       [](WindowRead& r) {
         r = WindowRead{};
         r.error = "No se encontró la ventana de SICAR. Deja el programa abierto y visible.";
       },
       "No se encontró la ventana de SICAR. Deja el programa abierto y visible."},
      {"capture failed",
       [](WindowRead& r) {
         r.capture_frame.reset();
         r.error = "El sistema no dejó capturar la ventana: printwindow: falló";
       },
       "El sistema no dejó capturar la ventana: printwindow: falló"},
      {"no picture and no error", [](WindowRead& r) { r.capture_frame.reset(); },
       "No se pudo capturar la ventana."},
      {"a window of the program over the sale",
       [](WindowRead& r) {
         r.overlays = {"Cobrar", "(sin título)"};
       },
       "No se puede calibrar: SICAR tiene una ventana encima (Cobrar, (sin título)). Ciérrala y "
       "vuelve a calibrar."},
      {"copied from the screen under another window",
       [](WindowRead& r) {
         r.capture->method = "screen";
         r.capture->covered_points = 2;
         r.capture->covered_by = "Calculadora";
       },
       "No se puede calibrar: la ventana de SICAR está tapada por \"Calculadora\". Mueve o "
       "cierra esa ventana y vuelve a calibrar."},
      {"copied from the screen, partly off it",
       [](WindowRead& r) {
         r.capture->method = "screen";
         r.capture->covered_points = 3;
       },
       "No se puede calibrar: una parte de la ventana de SICAR no se ve en la pantalla. Déjala "
       "completa a la vista y vuelve a calibrar."},
      {"covered, but drawn by the window itself",
       [](WindowRead& r) {
         r.capture->covered_points = 9;
         r.capture->covered_by = "Calculadora";
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    script_.read = captured(shot_);
    c.change(script_.read);
    const auto answer = run();
    if (!c.error) {
      EXPECT_TRUE(answer);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), *c.error);
    std::lock_guard lock(live_->mutex);
    EXPECT_FALSE(live_->state.calibration_rows);
  }
  // Only the last case succeeds, so exactly one line is logged.
  EXPECT_EQ(logged().size(), 1u);  // only the run that succeeded
}

TEST_F(CalibrationRunTest, NoHeaderStillSavesThePictureWithoutBoxes) {
  // Without chrome and without a counter the header cannot be found, yet the picture is still
  // saved and the rows still stored.
  fixtures::SaleScreen screen = fixtures::sample_sale(3, {"Uno", "Dos", "Tres", "Cuatro"});
  screen.chrome = false;
  screen.counter.reset();
  script_.read = captured(fixtures::layout_sale_screen(screen));
  const auto answer = run();
  ASSERT_TRUE(answer) << answer.error();
  const JsonValue* calibration = answer->find("calibration");
  EXPECT_TRUE(calibration->find("read")->is_null());
  EXPECT_TRUE(calibration->find("total_candidates")->items().empty());
  EXPECT_TRUE(calibration->find("header")->items().empty());
  EXPECT_EQ(calibration->find("checks")->find("status")->as_text(), "error");
  EXPECT_TRUE(calibration->find("profile")->find("learned")->is_null());

  auto bytes = platform::system_files().read_file(answer->find("path")->as_text());
  ASSERT_TRUE(bytes);
  auto picture =
      decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(picture);
  // Equal to the captured pixels, so no boxes were drawn when no header was found.
  EXPECT_EQ(picture->pixels, script_.read.capture_frame->image.pixels);  // untouched copy
  std::lock_guard lock(live_->mutex);
  EXPECT_TRUE(live_->state.calibration_rows);
}

// One successful run sets the rows first. Then each case fails one file step; the error text must
// come back as given and the earlier rows must stay.
TEST_F(CalibrationRunTest, FailuresWhileSavingKeepThePreviousWords) {
  ASSERT_TRUE(run());
  const std::vector<TextItem> first = shot_.items;

  const fixtures::ScreenShot other = fixtures::layout_sale_screen(fixtures::sample_sale(5));
  script_.read = captured(other);
  const fs::path dir = captures();
  const fs::path file = dir / fmt::format("calibracion-sicar-{}.png", kStamp);
  using Op = platform::FakeFiles::Op;
  struct Case {
    Op op;
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {Op::create_directories, dir, "Permission denied (os error 13)"},
      {Op::replace, file, "No space left on device (os error 28)"},
      {Op::read, file, "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    platform::FakeFiles files;
    // The named operation on that path fails with exactly this text.
    files.fail_on(c.op, c.path, c.error);
    const auto answer = run(std::nullopt, &files);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    std::lock_guard lock(live_->mutex);
    ASSERT_TRUE(live_->state.calibration_rows);
    EXPECT_EQ(live_->state.calibration_rows->items.size(), first.size());
    EXPECT_EQ(live_->state.calibration_rows->height, shot_.height);
  }
  // Still the single line from the first run: failed runs log nothing.
  EXPECT_EQ(logged().size(), 1u);

  // A second successful run replaces the words and the size.
  ASSERT_TRUE(run());
  std::lock_guard lock(live_->mutex);
  EXPECT_EQ(live_->state.calibration_rows->items.size(), other.items.size());
  EXPECT_EQ(live_->state.calibration_rows->height, other.height);
}

// With APPDATA, XDG_CONFIG_HOME and HOME all unset, the run has nowhere to put its data folder,
// and its error says so.
TEST_F(CalibrationRunTest, NoDataFolder) {
  env_.unset("APPDATA");
  env_.unset("XDG_CONFIG_HOME");
  env_.unset("HOME");
  const auto answer = run();
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("carpeta de datos"), std::string::npos) << answer.error();
}

// live_ is moved out so held is the only owner. After calibrate_body returns, a use count of 1
// shows the body kept no copy of the state. The program is unset, so the body fails before
// reading.
TEST_F(CalibrationRunTest, BodyHandsBackTheResultAndLetsGoOfTheState) {
  std::weak_ptr<LiveShared> watch = live_;
  std::shared_ptr<LiveShared> held = std::move(live_);
  {
    std::lock_guard lock(held->mutex);
    held->state.config.program.reset();
  }
  const auto answer = calibrate_body(std::nullopt, held);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Primero elige el programa de venta.");
  EXPECT_EQ(watch.use_count(), 1);  // only `held`
}

}  // namespace
}  // namespace mercavo
