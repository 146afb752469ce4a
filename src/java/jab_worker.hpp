#pragma once
// The "jab-worker" thread: the one thread that calls the Java Access Bridge. It loads the
// bridge on first need and serves read requests one at a time, in arrival order; readers wait
// for its answer at most 900 ms.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/java_bridge.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// The words of the window, or a Spanish error text.
using JabReply = std::expected<std::vector<TextItem>, std::string>;

// How long a reader waits for the worker's answer.
inline constexpr std::chrono::milliseconds kJabReplyWait{900};

// The reply channel of one request: one answer for one waiting reader.
class JabReplyChannel {
 public:
  // Worker side. Hands over the answer; false (and the answer dropped) when the reader stopped
  // waiting.
  bool send(JabReply reply);

  // Reader side. Waits on `clock` until the answer arrives or `limit` has passed. With no
  // answer by then the reader stops waiting for good: the answer is dropped when it comes, and
  // the worker skips the request if it has not begun it.
  std::optional<JabReply> receive(platform::Clock& clock, std::chrono::milliseconds limit);

  // True once the reader stopped waiting.
  bool abandoned();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<JabReply> reply_;
  bool abandoned_ = false;
};

// One read request.
struct JabRequest {
  platform::WindowHandle hwnd = platform::kNoWindow;
  // A library to try before the system's copies (the one beside the POS program's Java
  // runtime); none to try only those.
  std::optional<std::filesystem::path> bridge_dll;
  std::shared_ptr<JabReplyChannel> reply;
};

class JabWorker {
 public:
  // Starts the worker thread, which calls the bridge through `loader`, reads `SystemRoot` from
  // `environment` and times its message dispatching on `clock`. All three must outlive it.
  JabWorker(platform::JavaBridgeLoader& loader, platform::Environment& environment,
            platform::Clock& clock);
  // Closes the channel; the thread finishes the request in hand and ends.
  ~JabWorker();
  JabWorker(const JabWorker&) = delete;
  JabWorker& operator=(const JabWorker&) = delete;

  // Queues a request; false when the worker thread could not be started. Any thread.
  bool send(JabRequest request);

  struct Channel;

 private:
  std::shared_ptr<Channel> channel_;
  std::thread thread_;
};

// The process's worker, started by the first call (concurrent first callers wait for it) and
// kept until the process ends.
JabWorker& start_jab_worker();

// Sends a read of window `hwnd` to `worker` and waits for the answer at most kJabReplyWait on
// `clock`. A request that cannot be sent, or no answer in time, is an error.
JabReply request_java_text(JabWorker& worker, platform::Clock& clock, platform::WindowHandle hwnd,
                           std::optional<std::filesystem::path> bridge_dll);

}  // namespace mercavo
