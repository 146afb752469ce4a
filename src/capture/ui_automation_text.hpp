#pragma once
// The text of a window as the automation service's element tree names it: one positioned text
// per element with a short name and a box no taller than a line of a table.

#include <string>
#include <vector>

#include "platform/ui_automation.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// Looks at no more elements than this.
inline constexpr std::size_t kUiaMaxElements = 3000;
// Names longer than this many characters are skipped.
inline constexpr std::size_t kUiaMaxNameChars = 200;
// Elements taller than this many pixels are skipped.
inline constexpr double kUiaMaxHeight = 120;

// The named elements of the window's descendants, in the service's order: the name trimmed,
// the box from the bounding rectangle (a height below 0 kept as 0). Empty when the service
// fails to give the descendants.
std::vector<TextItem> ui_automation_items(platform::UiAutomation& automation,
                                          platform::WindowHandle window);

}  // namespace mercavo
