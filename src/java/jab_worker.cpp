/*
 * Runs every Java Access Bridge call on one thread. request_java_text creates a JabReplyChannel,
 * queues a JabRequest through JabWorker::send into the shared Channel, and waits on the reply
 * channel. run_jab_worker takes requests in order and passes each one to a JabServer, which loads
 * the bridge on the first request and walks the window's tree. A reader that times out marks its
 * reply channel as abandoned, so the worker drops a late answer and skips a request it has not yet
 * begun.
 */
#include "java/jab_worker.hpp"

#include <fmt/format.h>

#include <deque>
#include <system_error>

#include "java/bridge_location.hpp"
#include "java/java_walk.hpp"
#include "java/message_pump.hpp"
#include "platform/thread_name.hpp"

namespace mercavo {

bool JabReplyChannel::send(JabReply reply) {
  {
    std::lock_guard lock(mutex_);
    // abandoned_ is set under this same mutex, so each answer is either stored before the reader
    // gives up or refused. It is never stored for a reader that is gone.
    if (abandoned_) return false;
    reply_ = std::move(reply);
  }
  ready_.notify_all();
  return true;
}

std::optional<JabReply> JabReplyChannel::receive(platform::Clock& clock,
                                                 std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock, so spurious wakeups and an answer that arrived before
  // the wait are both handled.
  if (!clock.wait_for(lock, ready_, limit, [this] { return reply_.has_value(); })) {
    abandoned_ = true;
    return std::nullopt;
  }
  return std::move(reply_);
}

bool JabReplyChannel::abandoned() {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

// The request channel: first in, first out; closed when the worker is gone or being destroyed.
struct JabWorker::Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<JabRequest> queue;
  bool closed = false;
};

namespace {

// The bridge gets 80 ms of message dispatching after it starts, and 10 ms before each later
// request.
constexpr auto kPumpAfterStart = std::chrono::milliseconds(80);
constexpr auto kPumpBeforeRequest = std::chrono::milliseconds(10);

// The worker thread's own state: the loaded bridge, which no other thread touches.
class JabServer {
 public:
  JabServer(platform::JavaBridgeLoader& loader, platform::Environment& environment,
            platform::Clock& clock)
      : loader_(loader), environment_(environment), clock_(clock) {}

  JabReply serve(const JabRequest& request) {
    if (!bridge_) {
      // bridge_ stays null after a failed load, so the next request tries again. Once a bridge is
      // loaded, later requests' bridge_dll is not used.
      if (auto loaded = load(request.bridge_dll); !loaded) return std::unexpected(loaded.error());
    } else {
      pump_window_messages(loader_, clock_, kPumpBeforeRequest);
    }
    if (!bridge_->is_java_window(request.hwnd)) {
      return std::unexpected(
          "La ventana no respondió por Java Access Bridge (verifica jabswitch -enable y reinicia "
          "SICAR)");
    }
    std::int32_t vm = 0;
    platform::JavaObject root = 0;
    // A zero root object counts as a failure even when the call succeeds.
    if (!bridge_->get_accessible_context_from_hwnd(request.hwnd, vm, root) || root == 0) {
      return std::unexpected("No se obtuvo el contexto accesible de la ventana Java");
    }
    std::vector<TextItem> items;
    int visited = 0;
    walk_java_tree(*bridge_, vm, root, 0, visited, items);
    // The walk releases the children it obtains, but the root belongs to this caller.
    bridge_->release_java_object(vm, root);
    return items;
  }

 private:
  // Tries each candidate library in order; the first with every required entry point becomes
  // the bridge for the rest of the process.
  std::expected<void, std::string> load(const std::optional<std::filesystem::path>& requested) {
    // The message starts as "not found" and is replaced by the last path that failed with
    // kNotLoaded. Other failures keep the earlier message.
    std::string pending = fmt::format("No se encontró {}", platform::kJavaBridgeFileName);
    for (const std::filesystem::path& path :
         bridge_library_candidates(requested, environment_, loader_)) {
      auto loaded = loader_.load(path);
      if (!loaded) {
        if (loaded.error().failure == platform::BridgeLoadFailure::kNotLoaded) {
          pending = fmt::format("No se pudo cargar {}", path.string());
        }
        continue;
      }
      bridge_ = std::move(*loaded);
      // windows_run is followed by dispatching messages before the first bridge call uses the new
      // bridge.
      bridge_->windows_run();
      pump_window_messages(loader_, clock_, kPumpAfterStart);
      return {};
    }
    return std::unexpected(pending);
  }

  platform::JavaBridgeLoader& loader_;
  platform::Environment& environment_;
  platform::Clock& clock_;
  std::unique_ptr<platform::JavaBridge> bridge_;
};

void run_jab_worker(JabWorker::Channel& channel, JabServer& server) {
  platform::set_current_thread_name("jab-worker");
  while (true) {
    JabRequest request;
    {
      std::unique_lock lock(channel.mutex);
      // The wait ends on closing only when the queue is empty, so requests already queued are
      // still served after the channel closes.
      channel.arrived.wait(lock, [&] { return channel.closed || !channel.queue.empty(); });
      if (channel.queue.empty()) return;  // closed and drained
      request = std::move(channel.queue.front());
      channel.queue.pop_front();
    }
    // A reader that gave up no longer needs the walk: skipping it keeps a slow bridge from
    // piling up work behind it.
    if (request.reply == nullptr || request.reply->abandoned()) continue;
    JabReply reply;
    try {
      reply = server.serve(request);
    } catch (const std::exception& e) {
      reply = std::unexpected(std::string(e.what()));
    }
    // false means the reader stopped waiting during the walk; the answer is then simply dropped.
    request.reply->send(std::move(reply));
  }
}

}  // namespace

JabWorker::JabWorker(platform::JavaBridgeLoader& loader, platform::Environment& environment,
                     platform::Clock& clock)
    : channel_(std::make_shared<Channel>()) {
  try {
    // The thread holds its own shared_ptr to the channel. The loader, environment and clock are
    // captured by reference, so they must outlive the thread.
    thread_ = std::thread([channel = channel_, &loader, &environment, &clock] {
      JabServer server(loader, environment, clock);
      run_jab_worker(*channel, server);
    });
  } catch (const std::system_error&) {
    // No thread to receive: every send fails from now on.
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
  }
}

JabWorker::~JabWorker() {
  {
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
  }
  channel_->arrived.notify_all();
  // join waits for the thread to finish the request in hand, including any bridge call it is
  // blocked in.
  if (thread_.joinable()) thread_.join();
}

bool JabWorker::send(JabRequest request) {
  {
    std::lock_guard lock(channel_->mutex);
    if (channel_->closed) return false;
    channel_->queue.push_back(std::move(request));
  }
  channel_->arrived.notify_one();
  return true;
}

JabWorker& start_jab_worker() {
  // Never destroyed: at exit the worker may be inside a bridge call that nothing can end.
  static JabWorker& worker =
      *std::make_unique<JabWorker>(platform::system_java_bridge_loader(),
                                   platform::system_environment(), platform::system_clock())
           .release();
  return worker;
}

JabReply request_java_text(JabWorker& worker, platform::Clock& clock, platform::WindowHandle hwnd,
                           std::optional<std::filesystem::path> bridge_dll) {
  auto reply = std::make_shared<JabReplyChannel>();
  // send fails only when the channel is closed, that is, when the thread could not be started.
  if (!worker.send(JabRequest{hwnd, std::move(bridge_dll), reply})) {
    return std::unexpected("No se pudo enviar la lectura a Java Access Bridge");
  }
  std::optional<JabReply> answer = reply->receive(clock, kJabReplyWait);
  if (!answer) return std::unexpected("Java Access Bridge no respondió a tiempo");
  return std::move(*answer);
}

}  // namespace mercavo
