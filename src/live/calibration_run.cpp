/*
 * Carries out one layout calibration. It reads the POS window once through the injected services,
 * rejects a picture that cannot be learned from, learns the table's grid from the OCR words, draws
 * the grid on a copy of the picture and saves that preview as a PNG. Each step's failure comes
 * back as text and stops the run before the live state is touched. Only a successful run stores
 * the words and picture size under the live mutex and writes a log line. The answer carries the
 * calibration, the preview bytes and its path.
 */
#include "live/calibration_run.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "capture/capture_file_names.hpp"
#include "capture/png_writer.hpp"
#include "capture/pos_window_finding.hpp"
#include "capture/pos_window_reader.hpp"
#include "layout/calibration_learning.hpp"
#include "layout/calibration_preview.hpp"
#include "layout/calibration_result_json.hpp"
#include "live/read_settings.hpp"
#include "records/builtin_profiles.hpp"
#include "records/data_folder.hpp"
#include "support/support_state.hpp"

namespace mercavo {
CalibrationServices system_calibration_services() {
  CalibrationWindowRead read = [](std::string_view program, const GridProfile& profile,
                                  const std::optional<std::string>& preferred_capture) {
    return read_pos_window(program, std::string("ocr"), profile, /*expect_table=*/false,
                           preferred_capture, /*capture_only=*/true);
  };
  return CalibrationServices{std::move(read), platform::system_files(),
                             platform::system_environment(), platform::system_clock()};
}

std::optional<std::string> calibration_read_error(const WindowRead& read,
                                                  std::string_view program) {
  // Without a frame there is nothing to learn from, so the read's own error is used; an empty
  // error text falls back to the generic message.
  if (!read.capture_frame) {
    if (read.error && !read.error->empty()) return *read.error;
    return std::string("No se pudo capturar la ventana.");
  }
  // A window of the program over the sale screen (a dialog, a search window) means the screen
  // is not the sale the user meant to teach; the live reading pauses on it as well.
  const std::string name = program_display_name(program);
  if (!read.overlays.empty()) {
    return fmt::format(
        "No se puede calibrar: {} tiene una ventana encima ({}). Ciérrala y vuelve a calibrar.",
        name, join_texts(read.overlays, ", "));
  }
  // A picture copied from the screen shows whatever lies over the window. (A picture the window
  // drew for itself is whole even when covered.)
  if (read.capture && read.capture->method == "screen" && read.capture->covered_points > 0) {
    const std::optional<std::string>& by = read.capture->covered_by;
    // A blank name for the covering window gives the generic message rather than empty quotes.
    if (by && !is_blank(*by)) {
      return fmt::format(
          "No se puede calibrar: la ventana de {} está tapada por \"{}\". Mueve o cierra esa "
          "ventana y vuelve a calibrar.",
          name, *by);
    }
    return fmt::format(
        "No se puede calibrar: una parte de la ventana de {} no se ve en la pantalla. Déjala "
        "completa a la vista y vuelve a calibrar.",
        name);
  }
  return std::nullopt;
}

std::expected<SavedPreview, std::string> save_calibration_preview(
    platform::FileSystem& files, const std::filesystem::path& captures_dir,
    std::string_view program, const platform::LocalTime& stamp, const BgraImage& picture) {
  if (auto made = files.create_directories(captures_dir); !made) {
    return std::unexpected(made.error());
  }
  SavedPreview saved;
  saved.path = captures_dir /
               fmt::format("calibracion-{}-{}.png", file_name_text(program), file_stamp(stamp));
  if (auto written = write_png_file(files, saved.path, picture); !written) {
    return std::unexpected(written.error());
  }
  // Reading the file back makes the returned bytes exactly those written to disk.
  auto bytes = files.read_file(saved.path);
  if (!bytes) return std::unexpected(bytes.error());
  saved.bytes = std::move(*bytes);
  return saved;
}

std::expected<JsonValue, std::string> calibrate_layout(LiveShared& live,
                                                       const std::optional<std::string>& program,
                                                       CalibrationServices& services) {
  auto settings = read_program_once(live, program);
  if (!settings) return std::unexpected(settings.error());
  const std::string& key = settings->program;

  // The settings' own profile and learned layout play no part: the table is learned afresh.
  const GridProfile built_in = key == "sicar" ? build_sicar_profile() : build_generic_profile();
  WindowRead read = services.read_window(key, built_in, settings->capture_method);
  if (auto error = calibration_read_error(read, key)) return std::unexpected(std::move(*error));
  // calibration_read_error has already returned for a read without a frame, so the frame exists
  // here.
  CaptureFrame& frame = *read.capture_frame;
  const auto width = static_cast<float>(frame.image.width);
  const auto height = static_cast<float>(frame.image.height);

  const CalibrationResult result = learn_calibration(key, frame.words, width, height);
  // The boxes are drawn on a copy, and frame.image stays as captured.
  BgraImage preview = frame.image;
  // When learning found no grid, the preview is saved without boxes.
  if (result.read) draw_calibration_boxes(preview, result.read->grid);

  auto captures_dir = get_captures_dir(services.env);
  if (!captures_dir) return std::unexpected(captures_dir.error());
  auto saved = save_calibration_preview(services.files, *captures_dir, key,
                                        services.clock.local_now(), preview);
  if (!saved) return std::unexpected(saved.error());

  {
    // The words move into the live state only after the preview is saved, so a failed save leaves
    // the earlier calibration rows in place.
    std::lock_guard lock(live.mutex);
    live.state.calibration_rows =
        CalibrationRows{.items = std::move(frame.words), .width = width, .height = height};
  }
  // Logging needs the support store; without it the run still succeeds.
  if (live.support) {
    write_log_line(*live.support, "INFO",
                   fmt::format("Calibración: {} · {}", result.note, saved->path.string()));
  }
  return calibration_answer_to_json(result, saved->bytes, saved->path.string());
}

std::expected<JsonValue, std::string> calibrate_layout(LiveShared& live,
                                                       const std::optional<std::string>& program) {
  // Each call builds a fresh set of system services.
  CalibrationServices services = system_calibration_services();
  return calibrate_layout(live, program, services);
}

std::expected<JsonValue, std::string> calibrate_body(std::optional<std::string> program,
                                                     std::shared_ptr<LiveShared> live) {
  std::expected<JsonValue, std::string> result = calibrate_layout(*live, program);
  live.reset();
  return result;
}

}  // namespace mercavo
