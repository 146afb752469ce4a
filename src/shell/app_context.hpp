#pragma once
// The desktop program's compiled-in configuration: who it is, its one window, the default window
// icon and the embedded web interface. Built once per desktop run, on a thread of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.hpp"
#include "shell/window_icon.hpp"

namespace mercavo {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // also the data folder's name and the single-instance name
  std::string_view package_name;
  std::string_view authors;
  std::string_view description;
};

// The window "main": created hidden, shown by the shell.
struct WindowSettings {
  std::string_view label;
  std::string_view page;  // of the embedded assets
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool centred;
  bool visible_at_creation;
};

inline constexpr WindowSettings kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = "Mercavo Connector",
    .width = 480,
    .height = 760,
    .min_width = 420,
    .min_height = 560,
    .centred = true,
    .visible_at_creation = false,
};

struct AppContext {
  AppIdentity identity;
  WindowSettings window = kMainWindow;
  // None when the program's icon could not be read (a broken build): the shell then stops.
  std::optional<RgbaImage> default_icon;
  // "'sha256-…'" of each script the page loads; a content security policy would name them.
  std::vector<std::string> script_hashes;
  const EmbeddedAssets* assets = nullptr;
};

AppIdentity app_identity();

// The configuration with the asset table and the icon read from `icon_png`.
AppContext build_app_context(const EmbeddedAssets& assets, std::span<const std::uint8_t> icon_png);

}  // namespace mercavo
