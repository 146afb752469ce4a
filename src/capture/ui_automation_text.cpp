/*
 * Turns the automation service's descendants of a window into positioned text items, reading at
 * most kUiaMaxElements of them and keeping only those with a trimmed, non-empty name and a box no
 * taller than kUiaMaxHeight.
 */
#include "capture/ui_automation_text.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace mercavo {

std::vector<TextItem> ui_automation_items(platform::UiAutomation& automation,
                                          platform::WindowHandle window) {
  std::vector<TextItem> items;
  auto elements = automation.descendants(window);
  if (!elements) return items;
  platform::UiaElements& list = **elements;
  const std::size_t count = std::min(list.length(), kUiaMaxElements);
  for (std::size_t i = 0; i < count; ++i) {
    if (!list.has_element(i)) continue;
    const std::string name(trim_white_space(list.name(i).value_or("")));
    // The limit counts code points, not bytes, so a name of 200 accented letters still passes.
    if (name.empty() || count_code_points(name) > kUiaMaxNameChars) continue;
    const platform::UiaRect r = list.bounds(i).value_or(platform::UiaRect{});
    const double height = r.bottom - r.top;
    if (height > kUiaMaxHeight) continue;
    // Only the height is clamped at 0; a width from a reversed rectangle stays negative.
    items.push_back({name, static_cast<float>(r.left), static_cast<float>(r.top),
                     static_cast<float>(r.right - r.left),
                     static_cast<float>(std::max(height, 0.0))});
  }
  return items;
}

}  // namespace mercavo
