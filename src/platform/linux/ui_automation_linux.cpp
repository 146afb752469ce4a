#include "platform/linux/process_lifetime.hpp"
#include "platform/ui_automation.hpp"

namespace mercavo::platform {
namespace {

// The desktop here has no element-tree service the POS programs publish to, so every read by
// this method falls through to the capture, as a failed service does.
class UnavailableUiAutomation final : public UiAutomation {
 public:
  std::expected<std::unique_ptr<UiaElements>, std::string> descendants(WindowHandle) override {
    return std::unexpected("UI Automation no está disponible en este sistema");
  }
};

}  // namespace

UiAutomation& system_ui_automation() {
  static ProcessLifetime<UnavailableUiAutomation> service;
  return service.get();
}

}  // namespace mercavo::platform
