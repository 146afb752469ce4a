#pragma once
// The live engine's shared state: one mutex and one condition variable over LiveState, shared
// by reference counting (std::shared_ptr<LiveShared>) with every thread and command that reads
// or changes it. Hold the mutex only for short steps, never during capture, OCR or file work.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/app_config.hpp"
#include "records/text_item.hpp"
#include "support/support_state.hpp"

namespace mercavo {

struct LiveState {
  // The settings in force: the program, the reading method and the learned layout profile.
  AppConfig settings;
  // The capture method named by the latest live read whose capture report names one; reads
  // without a capture, or whose capture failed, leave it unchanged.
  std::optional<std::string> last_capture_method;
  // The OCR words of the last successful calibration run, and its picture's width and height.
  std::optional<std::vector<TextItem>> calibration_items;
  std::pair<float, float> calibration_size{0.0f, 0.0f};
};

struct LiveShared {
  std::mutex mutex;  // guards `state`
  std::condition_variable changed;
  LiveState state;
  // The support store every user of the live state logs through; set at creation.
  std::shared_ptr<SupportState> support;
};

}  // namespace mercavo
