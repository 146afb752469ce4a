#pragma once
// What the tray's events do. The tray icon "tray" has a menu of two items; a click with the
// left button, on release, shows the main window, and the menu opens on the right button (the
// desktop's tray host draws it). Every other mouse event is ignored.

#include <string_view>

namespace mercavo {

inline constexpr std::string_view kTrayId = "tray";
inline constexpr std::string_view kTrayTooltip = "Mercavo Connector";

struct TrayMenuItem {
  std::string_view id;
  std::string_view text;
};
inline constexpr TrayMenuItem kTrayMenu[] = {
    {"open", "Abrir Mercavo Connector"},
    {"quit", "Salir"},
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
};

enum class TrayAction { None, ShowMainWindow, Quit };

TrayAction on_tray_icon_event(const TrayIconEvent& event);
// The chosen menu item's id: "open" shows the window, "quit" ends the program; others nothing.
TrayAction on_tray_menu_event(std::string_view id);

}  // namespace mercavo
