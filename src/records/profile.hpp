#pragma once
// The parse profile and its calibrated layout.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mercavo {

// A sale table's layout fixed by calibration. Every value is a fraction of the captured image:
// x of its width, y of its height, so the layout survives a change of window size.
struct Learned {
  float header_y = 0;
  std::optional<float> qty_x;
  float desc_x = 0;
  std::optional<float> price_x;
  float amount_x = 0;
  std::optional<float> desc_left;
  std::optional<float> desc_right;
  std::optional<float> price_left;
  std::optional<float> amount_left;
  std::optional<std::pair<float, float>> total_at;  // x, y
};

struct GridProfile {
  std::string name;
  std::vector<std::string> qty_kw;
  std::vector<std::string> desc_kw;
  std::vector<std::string> price_kw;
  std::vector<std::string> amount_kw;
  std::vector<std::string> total_kw;
  std::vector<std::string> stop_kw;
  bool two_line = false;       // a code line above each name line
  bool require_total = false;  // a layout read without a total counts as no read
  bool qty_sum = false;        // read the screen's article counter into the cart
  std::optional<Learned> learned;
};

}  // namespace mercavo
