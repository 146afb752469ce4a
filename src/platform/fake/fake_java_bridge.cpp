/*
 * Implements the fake Java accessibility bridge. The loader keeps scripted libraries by path, and
 * load returns a FakeLoadedBridge sharing that library once every required entry point is present.
 * Most bridge calls go through the loader's enter, which counts the call, records the calling
 * thread's name and may sleep on the clock. Object handles are integers from a loader-wide
 * counter, mapped to the FakeJavaNode they stand for. Context and child lookups add entries and
 * release_java_object removes them; releasing an unknown handle is counted, so tests can check for
 * leaks and double releases.
 */
#include "platform/fake/fake_java_bridge.hpp"

#include <algorithm>

#include "platform/fake/fake_utf16.hpp"
#include "platform/thread_name.hpp"

namespace mercavo::platform {

// Shared so that a loaded bridge keeps its data even after add_library replaces the entry for the
// same path.
struct FakeJavaBridgeLoader::Library {
  std::set<std::string> missing;
  std::map<WindowHandle, FakeJavaWindow> windows;
};

namespace {

// Copies into a fixed field; a text that fills the field gets no terminating NUL.
template <std::size_t N>
void fill(char16_t (&field)[N], const std::string& text) {
  // Truncates to N UTF-16 units. With N 4, "abc" gives a, b, c, NUL; "abcd" fills all four units
  // with no NUL; "abcdef" keeps only the first four.
  const std::u16string wide = to_utf16(text);
  const std::size_t n = std::min(wide.size(), N);
  std::copy_n(wide.begin(), n, field);
  if (n < N) field[n] = u'\0';
}

}  // namespace

class FakeLoadedBridge final : public JavaBridge {
 public:
  // Holds the loader by reference, so the loader must outlive every bridge it loaded.
  FakeLoadedBridge(FakeJavaBridgeLoader& loader, std::shared_ptr<FakeJavaBridgeLoader::Library> lib)
      : loader_(loader), lib_(std::move(lib)) {}

  void windows_run() override { loader_.enter("Windows_run"); }

  bool is_java_window(WindowHandle window) override {
    loader_.enter("isJavaWindow");
    auto it = lib_->windows.find(window);
    return it != lib_->windows.end() && it->second.java;
  }

  // Every success hands out a new handle for the root, even when the same window is asked twice,
  // and each handle needs its own release.
  bool get_accessible_context_from_hwnd(WindowHandle window, std::int32_t& vm,
                                        JavaObject& context) override {
    loader_.enter("getAccessibleContextFromHWND");
    auto it = lib_->windows.find(window);
    if (it == lib_->windows.end() || !it->second.has_context) return false;
    vm = it->second.vm;
    context = hand_out(&it->second.root);
    return true;
  }

  bool get_accessible_context_info(std::int32_t, JavaObject context,
                                   AccessibleContextInfo& info) override {
    loader_.enter("getAccessibleContextInfo");
    const FakeJavaNode* node = find(context);
    if (node == nullptr || node->info_fails) return false;
    fill(info.name, node->name);
    fill(info.role, node->role);
    fill(info.role_en_US, node->role);
    fill(info.states, node->states);
    fill(info.states_en_US, node->states);
    // A scripted children_count can differ from the real number of children, which lets a test
    // report children that the child call will not return.
    info.childrenCount =
        node->children_count.value_or(static_cast<std::int32_t>(node->children.size()));
    info.x = node->x;
    info.y = node->y;
    info.width = node->width;
    info.height = node->height;
    info.accessibleText = node->text.has_value() ? 1 : 0;
    return true;
  }

  // Gives 0 for an unknown context or an out-of-range index; otherwise each call hands out a fresh
  // handle.
  JavaObject get_accessible_child_from_context(std::int32_t, JavaObject context,
                                               std::int32_t index) override {
    loader_.enter("getAccessibleChildFromContext");
    const FakeJavaNode* node = find(context);
    if (node == nullptr || index < 0 || static_cast<std::size_t>(index) >= node->children.size())
      return 0;
    return hand_out(&node->children[static_cast<std::size_t>(index)]);
  }

  // A second release of the same handle, or a release of one never handed out, raises
  // bad_releases_.
  void release_java_object(std::int32_t, JavaObject object) override {
    loader_.enter("releaseJavaObject");
    std::lock_guard lock(loader_.mutex_);
    if (loader_.handed_out_.erase(object) == 0) ++loader_.bad_releases_;
  }

  // Not routed through enter, so it is never counted, delayed or tied to a thread.
  bool has_text_entry_points() override {
    return !lib_->missing.contains("getAccessibleTextInfo") &&
           !lib_->missing.contains("getAccessibleTextRange");
  }

  bool get_accessible_text_info(std::int32_t, JavaObject context, AccessibleTextInfo& info,
                                std::int32_t, std::int32_t) override {
    loader_.enter("getAccessibleTextInfo");
    const FakeJavaNode* node = find(context);
    if (node == nullptr || !node->text) return false;
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    info.charCount = static_cast<std::int32_t>(to_utf16(*node->text).size());
    return true;
  }

  // `end` is inclusive and must be below the text length. Start 2 and end 4 copy three units. The
  // copy is capped at `length`, and a NUL follows only when room remains: length 3 with those
  // bounds leaves none.
  bool get_accessible_text_range(std::int32_t, JavaObject context, std::int32_t start,
                                 std::int32_t end, char16_t* buffer, std::int16_t length) override {
    loader_.enter("getAccessibleTextRange");
    const FakeJavaNode* node = find(context);
    if (node == nullptr || !node->text || start < 0 || end < start || length <= 0) return false;
    const std::u16string wide = to_utf16(*node->text);
    if (static_cast<std::size_t>(end) >= wide.size()) return false;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(end - start + 1),
                                         static_cast<std::size_t>(length));
    std::copy_n(wide.begin() + start, n, buffer);
    if (n < static_cast<std::size_t>(length)) buffer[n] = u'\0';
    return true;
  }

 private:
  // The counter only grows, so a handle is never reused after release.
  JavaObject hand_out(const FakeJavaNode* node) {
    std::lock_guard lock(loader_.mutex_);
    const JavaObject handle = loader_.next_handle_++;
    loader_.handed_out_[handle] = node;
    return handle;
  }
  const FakeJavaNode* find(JavaObject handle) {
    std::lock_guard lock(loader_.mutex_);
    auto it = loader_.handed_out_.find(handle);
    return it == loader_.handed_out_.end() ? nullptr : it->second;
  }

  FakeJavaBridgeLoader& loader_;
  std::shared_ptr<FakeJavaBridgeLoader::Library> lib_;
};

FakeJavaBridgeLoader::FakeJavaBridgeLoader(Clock& clock) : clock_(clock) {}
FakeJavaBridgeLoader::~FakeJavaBridgeLoader() = default;

// Replaces any library already at the path and also makes file_exists true for it.
void FakeJavaBridgeLoader::add_library(const std::filesystem::path& path,
                                       FakeBridgeLibrary library) {
  std::lock_guard lock(mutex_);
  libraries_[path] =
      std::make_shared<Library>(Library{std::move(library.missing), std::move(library.windows)});
  files_.insert(path);
}

// The file exists but load still fails with kNotLoaded, since no library is registered under it.
void FakeJavaBridgeLoader::add_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  files_.insert(path);
}

void FakeJavaBridgeLoader::set_default_windows_folder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  windows_folder_ = std::move(folder);
}

void FakeJavaBridgeLoader::set_delay(const std::string& entry, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delays_[entry] = delay;
}

// Each dispatch_thread_message call consumes one of these, in addition to any already queued.
void FakeJavaBridgeLoader::queue_messages(int count) {
  std::lock_guard lock(mutex_);
  messages_ += count;
}

std::vector<std::filesystem::path> FakeJavaBridgeLoader::load_attempts() {
  std::lock_guard lock(mutex_);
  return attempts_;
}

int FakeJavaBridgeLoader::calls(const std::string& entry) {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(entry);
  return it == calls_.end() ? 0 : it->second;
}

int FakeJavaBridgeLoader::outstanding_objects() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handed_out_.size());
}

int FakeJavaBridgeLoader::bad_releases() {
  std::lock_guard lock(mutex_);
  return bad_releases_;
}

int FakeJavaBridgeLoader::messages_dispatched() {
  std::lock_guard lock(mutex_);
  return dispatched_;
}

std::set<std::string> FakeJavaBridgeLoader::calling_threads() {
  std::lock_guard lock(mutex_);
  return threads_;
}

// Every attempt is recorded, failing ones too. The required names are checked in list order, and
// the first missing one becomes the error text. The text entry points are optional and are
// reported later through has_text_entry_points.
std::expected<std::unique_ptr<JavaBridge>, BridgeLoadError> FakeJavaBridgeLoader::load(
    const std::filesystem::path& path) {
  std::shared_ptr<Library> lib;
  {
    std::lock_guard lock(mutex_);
    attempts_.push_back(path);
    auto it = libraries_.find(path);
    if (it == libraries_.end()) {
      return std::unexpected(
          BridgeLoadError{BridgeLoadFailure::kNotLoaded, path.string() + ": no such library"});
    }
    lib = it->second;
  }
  for (const char* required :
       {"Windows_run", "isJavaWindow", "getAccessibleContextFromHWND", "getAccessibleContextInfo",
        "getAccessibleChildFromContext", "releaseJavaObject"}) {
    if (lib->missing.contains(required)) {
      return std::unexpected(BridgeLoadError{BridgeLoadFailure::kMissingEntryPoint, required});
    }
  }
  return std::make_unique<FakeLoadedBridge>(*this, std::move(lib));
}

bool FakeJavaBridgeLoader::file_exists(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  return files_.contains(path);
}

std::filesystem::path FakeJavaBridgeLoader::default_windows_folder() {
  std::lock_guard lock(mutex_);
  return windows_folder_;
}

bool FakeJavaBridgeLoader::dispatch_thread_message() {
  std::lock_guard lock(mutex_);
  // Once the queue is empty, nothing is counted.
  if (messages_ == 0) return false;
  --messages_;
  ++dispatched_;
  return true;
}

void FakeJavaBridgeLoader::enter(const std::string& entry) {
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(mutex_);
    ++calls_[entry];
    threads_.insert(current_thread_name());
    if (auto it = delays_.find(entry); it != delays_.end()) delay = it->second;
  }
  // The sleep runs after the lock is released, so other threads' calls and the test's queries are
  // not held up during a delay.
  if (delay.count() > 0) clock_.sleep_for(delay);
}

}  // namespace mercavo::platform
