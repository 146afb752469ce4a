#pragma once
// One read of the point-of-sale window: find the window, note whether it is in front and which
// windows of its program lie over it, read its positioned text (the Java Access Bridge first for
// "sicar", UI Automation for the reading method "window", otherwise a capture read by OCR
// through the frame cache), group the text into rows and turn it into a cart, or into the reason
// why the sale screen cannot be trusted. A read never fails as a call: every failure is a text
// in the result.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/frame_cache.hpp"
#include "java/jab_worker.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/java_bridge.hpp"
#include "platform/ocr.hpp"
#include "platform/processes.hpp"
#include "platform/ui_automation.hpp"
#include "records/profile.hpp"
#include "records/window_read.hpp"

namespace mercavo {

// Everything a read touches outside the program. All references must outlive the read.
struct ReaderServices {
  platform::Desktop& desktop;
  platform::Processes& processes;
  platform::UiAutomation& ui_automation;
  platform::Clock& clock;
  platform::TextRecognizer& recognizer;
  // The frame cache the OCR goes through (the process's own outside tests).
  FrameCache& frame_cache;
  // Tells whether the bridge library beside the POS program's Java runtime exists.
  platform::JavaBridgeLoader& bridge_loader;
  // The worker that serves Java Access Bridge reads. Called only by a read that sends a
  // request, so the worker thread starts with the first "sicar" read.
  std::function<JabWorker&()> jab_worker;
};

// The system's desktop, processes, automation service, clock, the process's screen recogniser,
// frame cache and bridge worker.
ReaderServices system_reader_services();

// Reads the POS window of `program` ("sicar", "eleventa", "abarrotes", "mybusiness", or
// "title:" followed by a window title). `method` "window" tries UI Automation before the
// capture. `profile` is handed to the layout detection; with `expect_table` a read that finds no
// sale table (and no window over the POS window) is paused instead of giving the cart parsed
// from the rows. `preferred_capture` is the capture method to try first. `capture_only` skips
// the bridge and UI Automation, recognises the picture afresh and keeps it with its words in
// `capture_frame`. Any thread may read; several may read at once.
WindowRead read_pos_window(ReaderServices& services, std::string_view program,
                           const std::optional<std::string>& method, const GridProfile& profile,
                           bool expect_table, const std::optional<std::string>& preferred_capture,
                           bool capture_only);
WindowRead read_pos_window(std::string_view program, const std::optional<std::string>& method,
                           const GridProfile& profile, bool expect_table,
                           const std::optional<std::string>& preferred_capture, bool capture_only);

}  // namespace mercavo
