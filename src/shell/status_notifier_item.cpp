/*
 * Puts the tray icon on the session bus as a StatusNotifierItem and routes what the desktop's host
 * does with it to the two handlers. create builds the object, registers the item interface with
 * the two static callbacks, builds a dbusmenu tree from kTrayMenu, then starts owning a
 * per-process bus name and watching for the watcher. Registration with the watcher needs both the
 * name and a present watcher, so whichever of the two callbacks arrives second sends it, and each
 * new watcher gets it again. Host method calls become TrayIconEvents, and activated menu items
 * pass their ids. The destructor undoes each of these steps.
 */
#include "shell/status_notifier_item.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <fmt/format.h>

#include "records/data_folder.hpp"

namespace mercavo {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

constexpr char kItemXml[] = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Parsed on the first call and kept for the rest of the process; the XML declares one interface,
// so index 0 is the item interface.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// A one-entry a(iiay) list of width, height and ARGB bytes; a 2 × 2 icon, for example, gives (2,
// 2, 16 bytes).
GVariant* pixmaps(const RgbaImage& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  const auto argb = argb32_network_order(icon);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon.width),
                        static_cast<gint32>(icon.height), bytes);
  return g_variant_builder_end(&list);
}

// An empty a(iiay) for each picture the item does not have.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Moves each pixel's alpha to the front: the bytes 10, 20, 30, 255 become 255, 10, 20, 30. Only
// whole four-byte pixels are moved, so a trailing 1 to 3 bytes stay zero in the output, which has
// the input's size.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& icon) {
  std::vector<std::uint8_t> out(icon.pixels.size());
  for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
    out[i] = icon.pixels[i + 3];
    out[i + 1] = icon.pixels[i];
    out[i + 2] = icon.pixels[i + 1];
    out[i + 3] = icon.pixels[i + 2];
  }
  return out;
}

// The bus is referenced here and released in the destructor. The process id keeps names apart
// between processes: process 4242 gets "org.kde.StatusNotifierItem-4242-1".
StatusNotifierItem::StatusNotifierItem(Token, GDBusConnection* bus, RgbaImage icon,
                                       Handlers handlers)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      icon_(std::move(icon)),
      handlers_(std::move(handlers)),
      bus_name_(fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid())) {}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    GDBusConnection* bus, RgbaImage icon, Handlers handlers) {
  // The callbacks below get the raw address of this object, which stays put because it lives
  // inside the unique_ptr.
  auto item =
      std::make_unique<StatusNotifierItem>(Token(), bus, std::move(icon), std::move(handlers));
  // No set-property callback: each property is read-only.
  static const GDBusInterfaceVTable vtable{
      &StatusNotifierItem::on_method_call, &StatusNotifierItem::on_get_property, nullptr, {}};
  GError* error = nullptr;
  item->object_id_ = g_dbus_connection_register_object(bus, kItemPath, item_interface(), &vtable,
                                                       item.get(), nullptr, &error);
  // Every id is still 0 here, so the destructor that runs when item goes out of scope releases
  // only the bus reference.
  if (item->object_id_ == 0) {
    std::string text = error != nullptr ? error->message : "no se pudo crear el ícono";
    g_clear_error(&error);
    return std::unexpected(text);
  }

  // The root item is pushed first, and each entry follows in kTrayMenu's order.
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  item->menu_server_ = G_OBJECT(server);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  item->menu_items_.push_back(G_OBJECT(root));
  for (const TrayMenuItem& entry : kTrayMenu) {
    DbusmenuMenuitem* menu_item = dbusmenu_menuitem_new();
    const std::string text(entry.text);
    dbusmenu_menuitem_property_set(menu_item, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
    dbusmenu_menuitem_property_set_bool(menu_item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
    dbusmenu_menuitem_property_set_bool(menu_item, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
    // The id's bytes come from kTrayMenu's string literals, which last for the whole program, so
    // the stored pointer stays valid.
    g_object_set_data(G_OBJECT(menu_item), "mercavo-tray-id", const_cast<char*>(entry.id.data()));
    g_signal_connect(menu_item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer self) {
                       const auto* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(activated), "mercavo-tray-id"));
                       auto& tray = *static_cast<StatusNotifierItem*>(self);
                       if (id != nullptr && tray.handlers_.menu_event)
                         tray.handlers_.menu_event(id);
                     }),
                     item.get());
    dbusmenu_menuitem_child_append(root, menu_item);
    // Kept so the destructor can disconnect its handler and drop its reference.
    item->menu_items_.push_back(G_OBJECT(menu_item));
  }
  dbusmenu_server_set_root(server, root);

  // Owning the name sets name_owned_ and tries to register; losing it only clears the flag.
  item->name_id_ = g_bus_own_name_on_connection(
      bus, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer self) {
        auto& tray = *static_cast<StatusNotifierItem*>(self);
        tray.name_owned_ = true;
        tray.register_with_watcher();
      },
      +[](GDBusConnection*, const char*, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->name_owned_ = false;
      },
      item.get(), nullptr);
  // Each time a watcher appears the item tries to register with it again; when it vanishes, only
  // the flag is cleared.
  item->watch_id_ = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, gpointer self) {
        auto& tray = *static_cast<StatusNotifierItem*>(self);
        tray.watcher_present_ = true;
        tray.register_with_watcher();
      },
      +[](GDBusConnection*, const char*, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->watcher_present_ = false;
      },
      item.get(), nullptr);
  return item;
}

// Stops the name watch, the name ownership and the object first, so no bus callback reaches this
// object while it is torn down. Then it disconnects the menu handlers bound to this, before it
// drops the server, the items and the bus.
StatusNotifierItem::~StatusNotifierItem() {
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (name_id_ != 0) g_bus_unown_name(name_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  for (GObject* menu_item : menu_items_) {
    g_signal_handlers_disconnect_by_data(menu_item, this);
  }
  if (menu_server_ != nullptr) g_object_unref(menu_server_);
  for (GObject* menu_item : menu_items_) g_object_unref(menu_item);
  g_object_unref(bus_);
}

void StatusNotifierItem::register_with_watcher() {
  // If the watcher appears before the name is owned, this returns, and the later name-owned
  // callback sends the registration.
  if (!name_owned_ || !watcher_present_) return;
  // A watcher that refuses or is gone again is no failure: the next watcher gets the item.
  g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto& tray = *static_cast<StatusNotifierItem*>(self);
  const std::string_view name(method);
  // The host gets an empty reply at once, before the event is handled, whatever the method. The
  // positions and the scroll arguments are ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The defaults are a click with the button up, so Activate becomes a left-button release, which
  // on_tray_icon_event turns into ShowMainWindow.
  TrayIconEvent event;
  if (name == "Activate") {
    event.button = TrayButton::Left;
  } else if (name == "SecondaryActivate") {
    event.button = TrayButton::Middle;
  } else if (name == "ContextMenu") {
    event.button = TrayButton::Right;
  } else {
    // Scroll, the one other declared method, makes no event.
    return;  // Scroll
  }
  if (tray.handlers_.icon_event) tray.handlers_.icon_event(event);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*,
                                              const char*, const char* property, GError**,
                                              gpointer self) {
  const auto& tray = *static_cast<StatusNotifierItem*>(self);
  const std::string_view name(property);
  // The same text serves as the title and as the tooltip's title.
  const std::string tooltip(kTrayTooltip);
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(std::string(kAppIdentifier).c_str());
  if (name == "Title") return g_variant_new_string(tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(tray.icon_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // Any property without its own case above gets an empty string.
  return g_variant_new_string("");  // the icon, overlay, attention and theme names
}

}  // namespace mercavo
