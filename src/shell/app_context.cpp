/*
 * Fills in the program's fixed identity and assembles the desktop run's configuration from the
 * embedded asset table and the window icon's PNG bytes.
 */
#include "shell/app_context.hpp"

#include "records/data_folder.hpp"
#include "support/version.hpp"

namespace mercavo {

AppIdentity app_identity() {
  return {
      .product_name = "Mercavo Connector",
      .version = program_version(),
      .identifier = kAppIdentifier,
      .package_name = "mercavo-connector",
      .authors = "Norvale Software",
      .description =
          "Mercavo Connector: lee la venta de la caja y la muestra en la tablet de Opinara",
  };
}

AppContext build_app_context(const EmbeddedAssets& assets, std::span<const std::uint8_t> icon_png) {
  AppContext context;
  context.identity = app_identity();
  context.default_icon = default_window_icon(icon_png);
  context.script_hashes.assign(assets.script_hashes.begin(), assets.script_hashes.end());
  // Only the address is kept, so the asset table must outlive the returned context.
  context.assets = &assets;
  return context;
}

}  // namespace mercavo
