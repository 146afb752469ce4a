#pragma once
// The calibration run: one fresh capture of the point-of-sale window read by OCR, the sale
// table's layout learned from its words, checked, drawn on a preview picture saved in the
// captures folder, and the words kept in the live state for the calibration preview command.
// The run saves no settings; the user accepts the proposed profile in the web interface.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/live_shared.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "records/json_value.hpp"
#include "records/profile.hpp"
#include "records/window_read.hpp"

namespace mercavo {

// One capture-only OCR read of the POS window: program key, parse profile, preferred capture
// method (the reader's `read_pos_window` with the method "ocr", `expect_table` false and
// `capture_only` true).
using CalibrationWindowRead =
    std::function<WindowRead(std::string_view program, const GridProfile& profile,
                             const std::optional<std::string>& preferred_capture)>;

// What a run reaches outside the program through. All references must outlive the run.
struct CalibrationServices {
  CalibrationWindowRead read_window;
  platform::FileSystem& files;
  platform::Environment& env;  // finds the data folder
  platform::Clock& clock;      // the preview file's local time stamp
};

// The system's window reader, files, environment and clock.
CalibrationServices system_calibration_services();

// Why the read's picture may not be learned from, or none when it may: the read's error when it
// kept no picture ("No se pudo capturar la ventana." when it gives none), or the covered-window
// error when windows of the program lie over the sale screen or the picture was copied from the
// screen while another window (named in the text) covered part of it.
std::optional<std::string> calibration_read_error(const WindowRead& read, std::string_view program);

// The preview file written: its full path and its bytes as read back.
struct SavedPreview {
  std::filesystem::path path;
  std::string bytes;
};

// Creates the captures folder with its parents, writes "calibracion-{program}-{stamp}.png"
// there (the program key reduced to file-name characters) by whole-file replace, and reads it
// back. The first failure's text is returned.
std::expected<SavedPreview, std::string> save_calibration_preview(
    platform::FileSystem& files, const std::filesystem::path& captures_dir,
    std::string_view program, const platform::LocalTime& stamp, const BgraImage& picture);

// One calibration run for the program (absent or empty: the configured one). The answer in the
// value form {"calibration", "image", "path"}, or the Spanish text of the step that failed; a
// failed run leaves the live state as it was.
std::expected<JsonValue, std::string> calibrate_layout(LiveShared& live,
                                                       const std::optional<std::string>& program,
                                                       CalibrationServices& services);
std::expected<JsonValue, std::string> calibrate_layout(LiveShared& live,
                                                       const std::optional<std::string>& program);

// The body of the calibrate command's blocking task: runs the calibration and lets go of the
// shared state before handing back the result unchanged.
std::expected<JsonValue, std::string> calibrate_body(std::optional<std::string> program,
                                                     std::shared_ptr<LiveShared> live);

}  // namespace mercavo
