// The only file built with the backend's build settings, so that changing them rebuilds one file.
#include "support/backend_client.hpp"

#ifndef MERCAVO_BACKEND_URL
#define MERCAVO_BACKEND_URL ""
#endif
#ifndef MERCAVO_BACKEND_KEY
#define MERCAVO_BACKEND_KEY ""
#endif

namespace mercavo {

BackendSettings backend_settings(platform::Environment& env) {
  auto pick = [&](std::string_view name, std::string_view built) {
    auto value = env.get(name);
    return value && !value->empty() ? *value : std::string(built);
  };
  return {pick("MERCAVO_BACKEND_URL", MERCAVO_BACKEND_URL),
          pick("MERCAVO_BACKEND_KEY", MERCAVO_BACKEND_KEY)};
}

}  // namespace mercavo
