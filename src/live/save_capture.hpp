#pragma once
// The body of the save_capture command (the web interface's capture button): one capture of the
// chosen program's window, saved as a picture and, beside it, the whole window read as JSON.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "capture/pos_window_reader.hpp"
#include "live/live_shared.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"

namespace mercavo {

// What a save reaches outside the program; the default is the real system.
struct SaveCaptureServices {
  ReaderServices* reader = nullptr;  // null: the system's reader services
  platform::Environment* env = &platform::system_environment();
  platform::FileSystem* files = &platform::system_files();
  platform::Clock* clock = &platform::system_clock();
};

// Captures the window of `program` (absent or empty: the configured program) with the
// configured reading method and parse profile, recognising the picture afresh, and writes
// "captura-{program}-{%Y%m%d-%H%M%S}.png" and ".json" into the captures folder; the program key
// is reduced to letters, digits, ".", "_" and "-" in the names. Returns the picture's path, or
// the error text: "Primero elige el programa de venta.", the read's error, "No se pudo capturar
// la ventana.", or the folder's or the picture's write error. A JSON file that cannot be written
// does not fail the save. Logs "Captura guardada: {path}" on success. Takes the live-state lock
// only briefly, to resolve the settings; runs on any thread.
std::expected<std::string, std::string> save_capture_body(const std::optional<std::string>& program,
                                                          std::shared_ptr<LiveShared> live,
                                                          const SaveCaptureServices& services = {});

}  // namespace mercavo
