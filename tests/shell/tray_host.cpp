/*
 * Runs a StatusNotifierWatcher for the tests on the given bus address and acts as the host that
 * queries the items registering with it. start opens client_ on the calling thread, then runs
 * serve on a thread of its own and blocks on changed_ until serve sets ready_ or failure_. serve
 * opens a second connection with its own context as thread default, so the watcher's callbacks run
 * on that thread, then claims the watcher name and turns its loop until the destructor quits it.
 * items_, registrations_, ready_ and failure_ are shared under mutex_, and the item queries use
 * client_ with synchronous calls from whichever thread calls them.
 */
#include "tray_host.hpp"

#include <string_view>

namespace mercavo::test {
namespace {

constexpr char kWatcherXml[] = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Takes the error and frees it, so the caller must not use it afterwards; a null error gives the
// text "error".
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "error";
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<std::unique_ptr<TrayHost>, std::string> TrayHost::start(std::string address) {
  std::unique_ptr<TrayHost> host(new TrayHost());
  host->address_ = std::move(address);
  GError* error = nullptr;
  host->client_ = g_dbus_connection_new_for_address_sync(
      host->address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // No thread exists yet here, and context_ and loop_ are still null, so the destructor frees only
  // client_'s absence and returns.
  if (host->client_ == nullptr) return std::unexpected(error_text(error));
  host->context_ = g_main_context_new();
  host->loop_ = g_main_loop_new(host->context_, FALSE);
  // The thread gets a raw pointer to the host; the destructor joins it before any member is
  // destroyed, so the pointer stays valid for the thread's whole life.
  host->thread_ = std::thread([h = host.get()] { h->serve(); });
  std::unique_lock lock(host->mutex_);
  // Both outcomes are written under mutex_ before notify_all, so the wakeup cannot be missed; when
  // failure_ is set, the returned error destroys the host, and serve has already finished.
  host->changed_.wait(lock, [&] { return host->ready_ || !host->failure_.empty(); });
  if (!host->failure_.empty()) return std::unexpected(host->failure_);
  return host;
}

void TrayHost::serve() {
  // Pushed before the connection and the registration so GDBus dispatches the watcher's callbacks
  // in this context, which only this thread iterates.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // The XML holds one interface, which is what interfaces[0] is taken to be below.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // Capture-free lambdas turned into plain function pointers by the unary plus; self is the host
  // given to register_object. There is no set-property handler, since every property is read-only.
  static const GDBusInterfaceVTable vtable{
      +[](GDBusConnection* connection, const char* sender, const char*, const char*,
          const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
          gpointer self) {
        auto& host = *static_cast<TrayHost*>(self);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
          const char* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          TrayItemAddress item{service, "/StatusNotifierItem"};
          // A service argument beginning with '/' is an object path, so the item is the caller's
          // unique name at that path. Otherwise the argument is a bus name served at
          // /StatusNotifierItem. For example ":1.5" gives {":1.5", "/StatusNotifierItem"}, while
          // "/org/x" sent from ":1.7" gives {":1.7", "/org/x"}.
          if (service[0] == '/') item = {sender, service};
          // The signal carries the argument as it came, not the resolved bus name and path pair.
          g_dbus_connection_emit_signal(
              connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
              "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
          std::lock_guard lock(host.mutex_);
          host.items_.push_back(item);
          // registrations_ counts every call, repeats included; items_ grows in arrival order, and
          // wait_for_item reads only its front.
          ++host.registrations_;
          host.changed_.notify_all();
        }
        // Every method, RegisterStatusNotifierHost included, is answered with an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      +[](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
          gpointer self) -> GVariant* {
        auto& host = *static_cast<TrayHost*>(self);
        const std::string_view name(property);
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // Any other property name gets the RegisteredStatusNotifierItems list: each item as its
        // bus name directly followed by its path, such as ":1.7/org/x".
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        std::lock_guard lock(host.mutex_);
        for (const auto& item : host.items_) {
          g_variant_builder_add(&list, "s", (item.bus_name + item.path).c_str());
        }
        return g_variant_builder_end(&list);
      },
      nullptr,
      {}};
  // ok is false when either the connection or the registration failed; in both cases error holds
  // the reason.
  bool ok = bus != nullptr &&
            g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                              &vtable, this, nullptr, &error) != 0;
  if (ok) {
    // Claims the watcher's well-known name with no flags, waiting up to 5000 ms; only whether the
    // call returned at all decides ok.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ok = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
  }
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      ready_ = true;
    } else {
      failure_ = error_text(error);
    }
    changed_.notify_all();
  }
  // Runs until the destructor queues a quit. On failure the thread goes straight to cleanup, so
  // both start's waiter and the destructor's join still end.
  if (ok) g_main_loop_run(loop_);
  if (bus != nullptr) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
}

TrayHost::~TrayHost() {
  if (thread_.joinable()) {
    // The quit is queued onto the serve thread's context because that thread is the one iterating
    // it. If serve failed, the loop never ran, and join returns anyway.
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  // Each of these can still be null when start failed at the client connection.
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
  if (client_ != nullptr) {
    g_dbus_connection_close_sync(client_, nullptr, nullptr);
    g_object_unref(client_);
  }
}

// Returns the earliest registered item, not the newest; nullopt when none has registered within
// limit.
std::optional<TrayItemAddress> TrayHost::wait_for_item(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

std::size_t TrayHost::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

// Calls Properties.Get for the StatusNotifierItem interface and unwraps the boxed value. A failure
// is swallowed and gives null; otherwise the caller owns the returned reference.
GVariant* TrayHost::get_property(const TrayItemAddress& item, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      client_, item.bus_name.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::optional<std::string> TrayHost::text_property(const TrayItemAddress& item, const char* name) {
  GVariant* value = get_property(item, name);
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> text;
  // String and object-path values both read as text, so the object path in Menu works here. A
  // ToolTip struct (icon name, pixmaps, title, description) yields child 2, the title. Any other
  // type gives nullopt.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const char* title = nullptr;
    g_variant_get_child(value, 2, "&s", &title);
    text = title;
  }
  g_variant_unref(value);
  return text;
}

std::optional<bool> TrayHost::bool_property(const TrayItemAddress& item, const char* name) {
  GVariant* value = get_property(item, name);
  if (value == nullptr) return std::nullopt;
  std::optional<bool> flag;
  // A value that is not boolean gives nullopt, the same as a failed call.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) flag = g_variant_get_boolean(value);
  g_variant_unref(value);
  return flag;
}

std::vector<std::tuple<int, int, std::size_t>> TrayHost::icon_pixmaps(const TrayItemAddress& item) {
  std::vector<std::tuple<int, int, std::size_t>> out;
  GVariant* value = get_property(item, "IconPixmap");
  if (value == nullptr) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  // Each entry gives width, height and the number of bytes in its data; a 2×1 ARGB pixmap gives
  // (2, 1, 8).
  while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
    out.emplace_back(width, height, g_variant_n_children(bytes));
    g_variant_unref(bytes);
  }
  g_variant_unref(value);
  return out;
}

// Every method gets the arguments (0, 0), and the null reply type accepts whatever the item
// answers.
std::expected<void, std::string> TrayHost::call(const TrayItemAddress& item, const char* method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      client_, item.bus_name.c_str(), item.path.c_str(), "org.kde.StatusNotifierItem", method,
      g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) return std::unexpected(error_text(error));
  g_variant_unref(reply);
  return {};
}

std::expected<std::vector<TrayMenuEntry>, std::string> TrayHost::menu(const TrayItemAddress& item) {
  auto path = text_property(item, "Menu");
  if (!path) return std::unexpected("the item has no Menu property");
  GError* error = nullptr;
  // Asks for the layout from the root (id 0) at every depth (-1) with all properties (empty name
  // list). The reply is (revision, (id, properties, children)).
  GVariant* reply = g_dbus_connection_call_sync(
      client_, item.bus_name.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
      G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) return std::unexpected(error_text(error));
  std::vector<TrayMenuEntry> entries;
  // Child 1 is the root node, and its child 2 holds the top-level entries, each boxed in a
  // variant; deeper levels are not read.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    TrayMenuEntry entry;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &entry.id);
    properties = g_variant_get_child_value(child, 1);
    GVariantDict dict;
    g_variant_dict_init(&dict, properties);
    const char* text = nullptr;
    if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
    if (g_variant_dict_lookup(&dict, "type", "&s", &text)) entry.type = text;
    // When enabled or visible are absent, the entry keeps its true defaults; an absent label or
    // type stays empty.
    gboolean flag = TRUE;
    if (g_variant_dict_lookup(&dict, "enabled", "b", &flag)) entry.enabled = flag;
    if (g_variant_dict_lookup(&dict, "visible", "b", &flag)) entry.visible = flag;
    g_variant_dict_clear(&dict);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
    entries.push_back(entry);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

std::expected<void, std::string> TrayHost::click(const TrayItemAddress& item, int id) {
  auto path = text_property(item, "Menu");
  if (!path) return std::unexpected("the item has no Menu property");
  GError* error = nullptr;
  // The event is "clicked" with int32 0 as its data and 0 as its timestamp, sent to the object the
  // Menu property names.
  GVariant* reply = g_dbus_connection_call_sync(
      client_, item.bus_name.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) return std::unexpected(error_text(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace mercavo::test
