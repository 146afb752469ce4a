/*
 * Captures a top-level window by first recording its bounds, DPI and minimised state and how many
 * of nine probe points other windows cover, then trying the methods from capture_method_order
 * until one gives a picture that check_blank_picture accepts. Every try, failed or not, is
 * appended to the report with its duration on the clock. The first accepted picture sets the
 * report's method and size and ends the loop. The remaining functions turn platform error codes
 * into readable text.
 */
#include "capture/window_capture.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "java/window_text.hpp"

namespace mercavo {
namespace {

using platform::ScreenRect;
using platform::WindowHandle;
using platform::WindowPixels;

constexpr std::string_view kMinimizedText = "la ventana está minimizada";

BgraImage to_image(WindowPixels&& pixels) {
  return BgraImage{std::move(pixels.bgra), pixels.width, pixels.height};
}

std::string too_small_text(std::int32_t width, std::int32_t height) {
  return fmt::format("ventana muy chica ({}×{})", width, height);
}

// The probe coordinates are summed in 64 bits, so a rectangle near the edge of the int32 range
// cannot wrap.
std::int32_t clamp_to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Nine probe points inside the rectangle; a point owned by any other top-level window, or by
// none, is covered. The title of the first covering window in probe order is kept.
void check_covered(platform::Desktop& desktop, WindowHandle window, const ScreenRect& rect,
                   CaptureReport& report) {
  // A three-by-three grid gives the nine points that run_screen counts against. For example, a
  // width of 1000 at left 100 probes x = 300, 600 and 900.
  constexpr std::array<float, 3> kFractions{0.2f, 0.5f, 0.8f};
  for (float fy : kFractions) {
    for (float fx : kFractions) {
      const auto dx = static_cast<std::int64_t>(fx * static_cast<float>(rect.width));
      const auto dy = static_cast<std::int64_t>(fy * static_cast<float>(rect.height));
      const WindowHandle owner =
          desktop.window_at(clamp_to_i32(rect.left + dx), clamp_to_i32(rect.top + dy));
      // A point over no window (kNoWindow) still counts as covered but supplies no title.
      if (owner == window) continue;
      ++report.covered_points;
      if (!report.covered_by && owner != platform::kNoWindow) {
        report.covered_by = decode_system_text_limited(desktop.window_title(owner), 255);
      }
    }
  }
}

std::expected<BgraImage, std::string> run_printwindow(platform::Desktop& desktop,
                                                      WindowHandle window) {
  auto whole = desktop.window_rect(window);
  if (!whole) return std::unexpected(whole.error());
  // The 50-pixel minimum is checked on window_rect here, not on the frame bounds that
  // capture_window uses.
  if (whole->width < 50 || whole->height < 50) {
    return std::unexpected(too_small_text(whole->width, whole->height));
  }
  auto pixels = desktop.capture_window_contents(window);
  if (!pixels) return std::unexpected(fmt::format("XComposite falló: {}", pixels.error()));
  return to_image(std::move(*pixels));
}

std::expected<BgraImage, std::string> run_screen(platform::Desktop& desktop,
                                                 const CaptureReport& report,
                                                 const ScreenRect& rect, bool small) {
  // A screen copy shows whatever is on top, so five or more covered points of nine refuse the
  // method before the size check.
  if (report.covered_points >= 5) {
    return std::unexpected(fmt::format("la ventana está tapada ({} de 9 puntos) por \"{}\"",
                                       report.covered_points, report.covered_by.value_or("")));
  }
  if (small) return std::unexpected(too_small_text(rect.width, rect.height));
  auto pixels = desktop.capture_screen_area(rect);
  if (!pixels) return std::unexpected(fmt::format("XGetImage falló: {}", pixels.error()));
  return to_image(std::move(*pixels));
}

std::expected<BgraImage, std::string> run_wgc(platform::Desktop& desktop, WindowHandle window) {
  auto pixels = desktop.capture_window_frame(window);
  if (!pixels) return std::unexpected(pixels.error());
  return to_image(std::move(*pixels));
}

// Only ASCII white space is trimmed; text made entirely of it becomes empty.
std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// With "screen" preferred, the order is screen, printwindow, wgc. A name not in kCaptureMethods,
// such as "Screen" with a capital, is ignored and the default order is kept.
std::vector<std::string> capture_method_order(std::optional<std::string_view> preferred) {
  std::vector<std::string> order;
  const bool known =
      preferred && std::ranges::find(kCaptureMethods, *preferred) != kCaptureMethods.end();
  if (known) order.emplace_back(*preferred);
  for (std::string_view method : kCaptureMethods) {
    if (!known || method != *preferred) order.emplace_back(method);
  }
  return order;
}

std::optional<std::string> check_blank_picture(const BgraImage& image) {
  // The product is taken in 64 bits so it cannot overflow. A buffer holding fewer than four bytes
  // per pixel counts as empty.
  const std::uint64_t n = std::uint64_t{image.width} * image.height;
  if (n == 0 || image.pixels.size() / 4 < n) return "imagen vacía";
  // The step keeps the sample near 20,000 pixels. For 1920×1080 (2,073,600 pixels) the step is
  // 103, giving 20,133 samples.
  const std::uint64_t step = std::max<std::uint64_t>(n / 20'000, 1);
  unsigned smallest = 255;
  unsigned largest = 0;
  for (std::uint64_t i = 0; i < n; i += step) {
    const std::uint8_t* px = &image.pixels[i * 4];
    // Bytes are in BGRA order, so px[1] is green and is weighted twice; the result stays within
    // 0–255.
    const unsigned brightness = (px[0] + 2u * px[1] + px[2]) / 4;
    smallest = std::min(smallest, brightness);
    largest = std::max(largest, brightness);
  }
  if (largest - smallest < 10) {
    return fmt::format(
        "la imagen salió de un solo color (brillo {}–{}): el programa no se deja copiar así",
        smallest, largest);
  }
  return std::nullopt;
}

CaptureOutcome capture_window(platform::Desktop& desktop, platform::Clock& clock,
                              WindowHandle window, std::optional<std::string_view> preferred) {
  CaptureOutcome out;
  CaptureReport& report = out.report;

  // Frame bounds are preferred, with window_rect as the fallback; if both fail, the rectangle
  // stays default-constructed.
  ScreenRect rect;
  if (auto frame = desktop.frame_bounds(window)) {
    rect = *frame;
  } else if (auto whole = desktop.window_rect(window)) {
    rect = *whole;
  }
  report.rect = std::array<std::int32_t, 4>{rect.left, rect.top, rect.width, rect.height};
  report.dpi = desktop.window_dpi(window);
  report.minimized = desktop.is_minimized(window);
  if (!report.minimized) check_covered(desktop, window, rect, report);

  const bool small = rect.width < 50 || rect.height < 50;
  for (const std::string& method : capture_method_order(preferred)) {
    const std::int64_t start = clock.steady_ms();
    // The error is preset so that a minimised window fails every method with the same text,
    // without any capture call.
    std::expected<BgraImage, std::string> picture = std::unexpected(std::string(kMinimizedText));
    if (!report.minimized) {
      if (method == "printwindow") {
        picture = run_printwindow(desktop, window);
      } else if (method == "screen") {
        picture = run_screen(desktop, report, rect, small);
      } else {
        // Only names from kCaptureMethods reach this point, so this branch handles "wgc".
        picture = run_wgc(desktop, window);
      }
    }
    if (picture) {
      // The blank test applies to every method, so a one-colour picture moves on to the next
      // method.
      if (auto blank = check_blank_picture(*picture)) picture = std::unexpected(std::move(*blank));
    }
    CaptureAttempt attempt;
    attempt.method = method;
    attempt.ok = picture.has_value();
    if (!picture) attempt.error = picture.error();
    // A negative clock difference is recorded as 0 ms.
    attempt.ms = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.steady_ms() - start, 0));
    report.attempts.push_back(std::move(attempt));
    if (picture) {
      report.method = method;
      report.width = picture->width;
      report.height = picture->height;
      out.image = std::move(*picture);
      return out;
    }
  }
  // No image is set here, and the report lists every failed attempt.
  return out;
}

CaptureOutcome capture_window(WindowHandle window, std::optional<std::string_view> preferred) {
  return capture_window(platform::system_desktop(), platform::system_clock(), window, preferred);
}

std::expected<void, std::uint32_t> set_dpi_awareness() {
  return {};
}

std::int32_t hresult_from_win32(std::int32_t code) {
  // For example, code 5 becomes 0x80070005, while 0 and negative codes are returned unchanged.
  if (code <= 0) return code;
  return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

std::string describe_winrt_error(std::optional<std::string_view> description, std::int32_t code) {
  const auto bits = static_cast<std::uint32_t>(code);
  std::string message;
  if (description) {
    // A description takes precedence even when the code is also derived from a system error.
    message = trim(*description);
  } else if (code == 0 || (bits & 0xFFFF0000u) == 0x80070000u) {
    // Result codes made from a system error number carry it in their low 16 bits.
    message = trim(std::system_category().message(static_cast<int>(bits & 0xFFFFu)));
  } else {
    message = "error desconocido";
  }
  // The code is printed as unsigned, so 0x80070005 appears as eight hex digits rather than as a
  // negative number.
  return fmt::format("{} (HRESULT 0x{:08X})", message, bits);
}

}  // namespace mercavo
