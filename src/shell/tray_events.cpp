/*
 * Maps tray input to actions: only a left-button click on release shows the window, and the menu
 * ids "open" and "quit" are the only others that act.
 */
#include "shell/tray_events.hpp"

namespace mercavo {

TrayAction on_tray_icon_event(const TrayIconEvent& event) {
  const bool left_release = event.kind == TrayEventKind::Click &&
                            event.button == TrayButton::Left && event.state == TrayButtonState::Up;
  return left_release ? TrayAction::ShowMainWindow : TrayAction::None;
}

TrayAction on_tray_menu_event(std::string_view id) {
  if (id == "open") return TrayAction::ShowMainWindow;
  if (id == "quit") return TrayAction::Quit;
  return TrayAction::None;
}

}  // namespace mercavo
