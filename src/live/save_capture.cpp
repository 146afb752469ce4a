/*
 * Resolves the program's reading settings, takes one window read through the injected reader
 * services or the system's, then writes the captured frame as a PNG and the whole read as pretty
 * JSON into the captures folder, both under one name stem. Each step before the JSON write stops
 * the save and returns its own error text unchanged. The PNG's path is the result.
 */
#include "live/save_capture.hpp"

#include <fmt/format.h>

#include "capture/capture_file_names.hpp"
#include "capture/png_writer.hpp"
#include "live/read_settings.hpp"
#include "records/data_folder.hpp"
#include "records/window_read_json.hpp"
#include "support/support_state.hpp"

namespace mercavo {

std::expected<std::string, std::string> save_capture_body(const std::optional<std::string>& program,
                                                          std::shared_ptr<LiveShared> live,
                                                          const SaveCaptureServices& services) {
  auto settings = read_program_once(*live, program);
  if (!settings) return std::unexpected(settings.error());

  // Both branches pass the same settings and flags; only the reader services differ, with the
  // injected ones taking precedence when set.
  const WindowRead read = [&] {
    if (services.reader != nullptr) {
      return read_pos_window(*services.reader, settings->program, settings->method,
                             settings->profile, settings->specific_profile,
                             settings->capture_method, true);
    }
    ReaderServices reader = system_reader_services();
    return read_pos_window(reader, settings->program, settings->method, settings->profile,
                           settings->specific_profile, settings->capture_method, true);
  }();
  // A read without a capture frame fails the save. When the read carried no error of its own, the
  // generic capture text is returned.
  if (!read.capture_frame) {
    return std::unexpected(read.error.value_or("No se pudo capturar la ventana."));
  }

  platform::FileSystem& files = *services.files;
  auto folder = get_captures_dir(*services.env);
  if (!folder) return std::unexpected(folder.error());
  // The folder is created on every save, so a removed captures folder comes back. A failure here
  // stops the save before any file is written.
  if (auto made = files.create_directories(*folder); !made) {
    return std::unexpected(made.error());
  }

  // One stamp for both names; the key is made safe for a file name only here.
  const std::string stamp = file_stamp(services.clock->local_now());
  // Because the PNG and the JSON share this name and the stamp, they differ only in extension. Two
  // saves of one program within the same second produce the same names.
  const std::string name = file_name_text(settings->program);
  const auto png_path = *folder / fmt::format("captura-{}-{}.png", name, stamp);
  if (auto written = write_png_file(files, png_path, read.capture_frame->image); !written) {
    return std::unexpected(written.error());
  }
  // The report is a companion of the picture: a failure to write it does not undo the save.
  const auto json_path = *folder / fmt::format("captura-{}-{}.json", name, stamp);
  (void)files.replace_file(json_path, window_read_pretty_text(read));

  const std::string path = png_path.string();
  if (live->support)
    write_log_line(*live->support, "INFO", fmt::format("Captura guardada: {}", path));
  // Releases this call's share of the live state once the log line is written; nothing after this
  // point uses it.
  live.reset();
  return path;
}

}  // namespace mercavo
