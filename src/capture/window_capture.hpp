#pragma once
// Taking a picture of a top-level window: measure it, check whether it is minimised or covered,
// try the capture methods in order and keep the first picture that is not blank or of one
// colour. The capture never fails as a call: every failure becomes the text of one attempt in
// the report. It may run on several threads at once and keeps no state between calls.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bgra_image.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "records/capture_report.hpp"

namespace mercavo {

// The capture methods in their default order.
inline constexpr std::array<std::string_view, 3> kCaptureMethods{"printwindow", "screen", "wgc"};

struct CaptureOutcome {
  std::optional<BgraImage> image;  // present exactly when some attempt is ok
  CaptureReport report;
};

// Captures `window`, trying `preferred` first when it names one of the methods exactly.
// Attempt times are measured on `clock`.
CaptureOutcome capture_window(platform::Desktop& desktop, platform::Clock& clock,
                              platform::WindowHandle window,
                              std::optional<std::string_view> preferred);
// The same on the system's desktop and clock.
CaptureOutcome capture_window(platform::WindowHandle window,
                              std::optional<std::string_view> preferred = std::nullopt);

// The order in which the methods are tried for a preference.
std::vector<std::string> capture_method_order(std::optional<std::string_view> preferred);

// The blank-picture test: none when the picture is accepted, else the reason ("imagen vacía",
// or the one-colour text with the smallest and largest sampled brightness).
std::optional<std::string> check_blank_picture(const BgraImage& image);

// Makes window coordinates physical pixels for the whole process; called once at start-up.
// On X11 coordinates are always physical pixels, so there is nothing to do. Returns the system's
// error code on failure.
std::expected<void, std::uint32_t> set_dpi_awareness();

// The text of a failed platform call: "{message} (HRESULT 0x{code:08X})". The message is the
// description carried by the error when there is one, else the system's message for the code,
// with white space trimmed at both ends.
std::string describe_winrt_error(std::optional<std::string_view> description, std::int32_t code);

// The result code of a failed system call's error number: codes above 0 become 0x8007 followed
// by their low 16 bits; 0 and negative codes stay as they are.
std::int32_t hresult_from_win32(std::int32_t code);

}  // namespace mercavo
