/*
 * Loads a shared library with dlopen and exposes its functions through the JavaBridge interface.
 * DlopenLoader::load resolves six required entry points in a fixed order and fails with the name
 * of the first one absent. It then resolves two text entry points that may be missing.
 * LoadedBridge forwards each call to the stored pointers and turns nonzero results into true.
 * system_java_bridge_loader hands out the one loader kept for the process's life.
 */
#include <dlfcn.h>

#include <system_error>

#include "platform/java_bridge.hpp"
#include "platform/linux/process_lifetime.hpp"

namespace mercavo::platform {
namespace {

// The pointers taken from the library. The six required ones are all set before a LoadedBridge is
// built; text_info and text_range may stay null.
struct EntryPoints {
  BridgeWindowsRunFn windows_run = nullptr;
  BridgeIsJavaWindowFn is_java_window = nullptr;
  BridgeContextFromHwndFn context_from_hwnd = nullptr;
  BridgeContextInfoFn context_info = nullptr;
  BridgeChildFromContextFn child_from_context = nullptr;
  BridgeReleaseFn release = nullptr;
  BridgeTextInfoFn text_info = nullptr;    // optional
  BridgeTextRangeFn text_range = nullptr;  // optional
};

class LoadedBridge final : public JavaBridge {
 public:
  explicit LoadedBridge(EntryPoints entry) : e_(entry) {}

  void windows_run() override { e_.windows_run(); }
  bool is_java_window(WindowHandle window) override { return e_.is_java_window(window) != 0; }
  bool get_accessible_context_from_hwnd(WindowHandle window, std::int32_t& vm,
                                        JavaObject& context) override {
    return e_.context_from_hwnd(window, &vm, &context) != 0;
  }
  bool get_accessible_context_info(std::int32_t vm, JavaObject context,
                                   AccessibleContextInfo& info) override {
    return e_.context_info(vm, context, &info) != 0;
  }
  JavaObject get_accessible_child_from_context(std::int32_t vm, JavaObject context,
                                               std::int32_t index) override {
    return e_.child_from_context(vm, context, index);
  }
  void release_java_object(std::int32_t vm, JavaObject object) override { e_.release(vm, object); }
  // Callers must check this before calling the two text methods, because those call their pointers
  // directly.
  bool has_text_entry_points() override { return e_.text_info && e_.text_range; }
  bool get_accessible_text_info(std::int32_t vm, JavaObject context, AccessibleTextInfo& info,
                                std::int32_t x, std::int32_t y) override {
    return e_.text_info(vm, context, &info, x, y) != 0;
  }
  bool get_accessible_text_range(std::int32_t vm, JavaObject context, std::int32_t start,
                                 std::int32_t end, char16_t* buffer, std::int16_t length) override {
    return e_.text_range(vm, context, start, end, buffer, length) != 0;
  }

 private:
  EntryPoints e_;
};

// Casts dlsym's result to the type of out and reports whether the symbol was found; out is left
// null when it was not.
template <typename Fn>
bool resolve(void* library, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(library, name));
  return out != nullptr;
}

class DlopenLoader final : public JavaBridgeLoader {
 public:
  std::expected<std::unique_ptr<JavaBridge>, BridgeLoadError> load(
      const std::filesystem::path& path) override {
    // The handle is kept open for the life of the process, also when it proves unusable.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      return std::unexpected(BridgeLoadError{BridgeLoadFailure::kNotLoaded, why ? why : ""});
    }
    EntryPoints e;
    const char* missing = nullptr;
    // The else-if chain stops at the first missing name, so the error names just that one.
    if (!resolve(library, "Windows_run", e.windows_run))
      missing = "Windows_run";
    else if (!resolve(library, "isJavaWindow", e.is_java_window))
      missing = "isJavaWindow";
    else if (!resolve(library, "getAccessibleContextFromHWND", e.context_from_hwnd))
      missing = "getAccessibleContextFromHWND";
    else if (!resolve(library, "getAccessibleContextInfo", e.context_info))
      missing = "getAccessibleContextInfo";
    else if (!resolve(library, "getAccessibleChildFromContext", e.child_from_context))
      missing = "getAccessibleChildFromContext";
    else if (!resolve(library, "releaseJavaObject", e.release))
      missing = "releaseJavaObject";
    if (missing != nullptr) {
      return std::unexpected(BridgeLoadError{BridgeLoadFailure::kMissingEntryPoint, missing});
    }
    // Results are ignored here; has_text_entry_points later tells whether both were found.
    resolve(library, "getAccessibleTextInfo", e.text_info);
    resolve(library, "getAccessibleTextRange", e.text_range);
    return std::make_unique<LoadedBridge>(e);
  }

  bool file_exists(const std::filesystem::path& path) override {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
  }

  std::filesystem::path default_windows_folder() override { return "/usr/lib"; }

  // There is no thread message queue to pump here, so this always reports that no message was
  // dispatched.
  bool dispatch_thread_message() override { return false; }
};

}  // namespace

JavaBridgeLoader& system_java_bridge_loader() {
  static ProcessLifetime<DlopenLoader> loader;
  return loader.get();
}

}  // namespace mercavo::platform
