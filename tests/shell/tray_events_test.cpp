// What the tray's events do.

#include "shell/tray_events.hpp"

#include <gtest/gtest.h>

#include "shell/status_notifier_item.hpp"

namespace mercavo {
namespace {

// Of every kind, button and state combination tried, only a Left Click in the Up state gives
// ShowMainWindow.
TEST(TrayIconEvent, OnlyTheLeftButtonsReleaseShowsTheWindow) {
  using enum TrayEventKind;
  using enum TrayButton;
  using enum TrayButtonState;
  const struct {
    TrayIconEvent event;
    TrayAction action;
  } cases[] = {
      {{Click, Left, Up}, TrayAction::ShowMainWindow}, {{Click, Left, Down}, TrayAction::None},
      {{Click, Right, Up}, TrayAction::None},          {{Click, Right, Down}, TrayAction::None},
      {{Click, Middle, Up}, TrayAction::None},         {{DoubleClick, Left, Up}, TrayAction::None},
      {{Enter, Left, Up}, TrayAction::None},           {{Move, Left, Up}, TrayAction::None},
      {{Leave, Left, Up}, TrayAction::None},
  };
  for (const auto& c : cases) {
    // On failure the three enum values are printed as numbers, so the failing row can be
    // identified.
    EXPECT_EQ(on_tray_icon_event(c.event), c.action)
        << static_cast<int>(c.event.kind) << static_cast<int>(c.event.button)
        << static_cast<int>(c.event.state);
  }
}

TEST(TrayMenu, OpenShowsQuitEndsAndNothingElseDoesAnything) {
  EXPECT_EQ(on_tray_menu_event("open"), TrayAction::ShowMainWindow);
  EXPECT_EQ(on_tray_menu_event("quit"), TrayAction::Quit);
  // Ids match exactly and are case-sensitive, so "Quit" does nothing.
  EXPECT_EQ(on_tray_menu_event("Quit"), TrayAction::None);
  EXPECT_EQ(on_tray_menu_event(""), TrayAction::None);
  EXPECT_EQ(on_tray_menu_event("tray"), TrayAction::None);
  // The menu holds exactly two entries, checked before indexing them.
  ASSERT_EQ(std::size(kTrayMenu), 2u);
  EXPECT_EQ(kTrayMenu[0].text, "Abrir Mercavo Connector");
  EXPECT_EQ(kTrayMenu[1].text, "Salir");
}

TEST(TrayPixmap, IsArgbInNetworkByteOrder) {
  const RgbaImage icon{{1, 2, 3, 4, 10, 20, 30, 255}, 2, 1};
  // Each 4-byte pixel moves its last byte to the front: 1,2,3,4 becomes 4,1,2,3.
  EXPECT_EQ(argb32_network_order(icon), (std::vector<std::uint8_t>{4, 1, 2, 3, 255, 10, 20, 30}));
}

}  // namespace
}  // namespace mercavo
