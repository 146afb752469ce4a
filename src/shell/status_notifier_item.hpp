#pragma once
// The tray icon as a StatusNotifierItem on the session bus: the item object at
// /StatusNotifierItem under a name of its own, registered with the desktop's
// org.kde.StatusNotifierWatcher (again whenever a watcher appears), with its menu at /MenuBar
// over com.canonical.dbusmenu. The host's Activate is the left button's release, its
// SecondaryActivate the middle button's, its ContextMenu the right button's; the host draws
// the menu itself.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray_events.hpp"
#include "shell/window_icon.hpp"

namespace mercavo {

// The icon as the item's pixmaps want it: ARGB, 32 bits a pixel in network byte order.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& icon);

class StatusNotifierItem {
 public:
  struct Handlers {
    std::function<void(const TrayIconEvent&)> icon_event;
    std::function<void(std::string_view id)> menu_event;
  };

  // The item on `bus` (kept referenced), its menu built from kTrayMenu. The bus's error text
  // when the item cannot be put on it.
  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(
      GDBusConnection* bus, RgbaImage icon, Handlers handlers);
  // Through create only.
  struct Token {
   private:
    friend class StatusNotifierItem;
    Token() = default;
  };
  StatusNotifierItem(Token, GDBusConnection* bus, RgbaImage icon, Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The bus name the item is registered under.
  const std::string& bus_name() const { return bus_name_; }

 private:
  void register_with_watcher();

  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);

  GDBusConnection* bus_;
  RgbaImage icon_;
  Handlers handlers_;
  std::string bus_name_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  GObject* menu_server_ = nullptr;
  std::vector<GObject*> menu_items_;  // the root first
};

}  // namespace mercavo
