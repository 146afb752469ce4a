#pragma once
// The result of one read of the point-of-sale window: what was found, how it was read, the text,
// the cart or why there is none, and the capture's diagnostics. A read never fails as a call;
// what went wrong is a text in `error` or `paused`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bgra_image.hpp"
#include "records/capture_report.hpp"
#include "records/cart.hpp"
#include "records/layout_grid.hpp"
#include "records/spool_job.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// The picture and the recognised words of a capture-only read, with their full boxes.
struct CaptureFrame {
  BgraImage image;
  std::vector<TextItem> words;
};

struct WindowRead {
  std::string at;                      // local clock time "%H:%M:%S" when the read started
  std::optional<std::string> program;  // the program key as given
  std::optional<std::string> window;   // the title of the window found
  std::string method;                  // the method that produced the text; empty without window
  std::uint64_t read_ms = 0;
  std::optional<std::string> error;  // why the read produced no text
  std::vector<std::string> raw;      // texts of the first 300 items, as they are
  std::vector<std::string> rows;     // the text rows (at most 300)
  std::optional<Cart> cart;          // none when paused or failed
  std::uint64_t printer_jobs = 0;    // filled in by the live engine's kept copy
  std::optional<CaptureReport> capture;
  std::optional<SpoolJob> last_ticket;  // filled in by the live engine's kept copy
  std::optional<std::string> paused;    // why the sale screen cannot be trusted
  bool payment_hint = false;
  std::vector<std::string> overlays;  // titles of windows lying over the POS window
  std::optional<LayoutGrid> grid;
  bool foreground = false;
  std::optional<std::array<std::uint64_t, 3>> shown;
  bool partial = false;
  bool unchanged = false;  // an identical frame reused the previous result
  // Not part of any JSON form: kept only by capture-only reads that were recognised by OCR.
  std::optional<CaptureFrame> capture_frame;
};

}  // namespace mercavo
