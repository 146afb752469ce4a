#pragma once
// A desktop's tray host for the tests: an org.kde.StatusNotifierWatcher of the test's own on a
// private session bus, served on a thread of its own, and the calls a host makes on the items
// that register with it (their properties, Activate, the dbusmenu layout and its events).

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mercavo::test {

struct TrayItemAddress {
  std::string bus_name;
  std::string path;
};

struct TrayMenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string type;  // "" for a plain item, "separator"...
};

class TrayHost {
 public:
  static std::expected<std::unique_ptr<TrayHost>, std::string> start(std::string address);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The first item that registered, once one has (waiting up to `limit`).
  std::optional<TrayItemAddress> wait_for_item(std::chrono::milliseconds limit);
  std::size_t registrations() const;

  // A property of the item's org.kde.StatusNotifierItem interface; none on an error.
  std::optional<std::string> text_property(const TrayItemAddress& item, const char* name);
  std::optional<bool> bool_property(const TrayItemAddress& item, const char* name);
  // The icon pixmaps: width, height and byte count of each.
  std::vector<std::tuple<int, int, std::size_t>> icon_pixmaps(const TrayItemAddress& item);
  // A method of the item with (x, y) = (0, 0): Activate, SecondaryActivate, ContextMenu. The
  // bus's error text on failure.
  std::expected<void, std::string> call(const TrayItemAddress& item, const char* method);
  // The menu's top-level entries, from the object the item's Menu property names.
  std::expected<std::vector<TrayMenuEntry>, std::string> menu(const TrayItemAddress& item);
  // Sends the "clicked" event for the entry, as a host does when the user chooses it.
  std::expected<void, std::string> click(const TrayItemAddress& item, int id);

 private:
  TrayHost() = default;
  GVariant* get_property(const TrayItemAddress& item, const char* name);
  void serve();

  std::string address_;
  GDBusConnection* client_ = nullptr;  // the test thread's connection
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::string failure_;
  std::vector<TrayItemAddress> items_;
  std::size_t registrations_ = 0;
};

}  // namespace mercavo::test
