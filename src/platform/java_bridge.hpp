#pragma once
// The Java Access Bridge: the accessibility library of Java programs, loaded at run time and
// called through its published entry points. Every call on a loaded bridge, and every call of
// `dispatch_thread_message`, is made by the one thread that loaded it (the "jab-worker").
//
// On Linux the library is any ELF shared object that exports the bridge's entry points with the
// bridge's records laid out as on Windows (UTF-16 text fields, 32-bit BOOL and jint, 32-bit
// virtual machine identifier, 64-bit object handles); it is opened with dlopen and resolved with
// dlsym. Its file keeps the Windows name "WindowsAccessBridge-64.dll" so that the names looked
// for, and the messages that name them, are the same on every system.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace mercavo::platform {

// The bridge's fixed text sizes, in UTF-16 units.
inline constexpr int kBridgeLongText = 1024;
inline constexpr int kBridgeShortText = 256;

// The bridge's description of one accessible node, in its published layout.
struct AccessibleContextInfo {
  char16_t name[kBridgeLongText];
  char16_t description[kBridgeLongText];
  char16_t role[kBridgeShortText];
  char16_t role_en_US[kBridgeShortText];
  char16_t states[kBridgeShortText];
  char16_t states_en_US[kBridgeShortText];  // comma-separated state words
  std::int32_t indexInParent;
  std::int32_t childrenCount;
  std::int32_t x;
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
  std::int32_t accessibleComponent;
  std::int32_t accessibleAction;
  std::int32_t accessibleSelection;
  std::int32_t accessibleText;  // non-zero: the node offers the text interface
  std::int32_t accessibleInterfaces;
};

struct AccessibleTextInfo {
  std::int32_t charCount;
  std::int32_t caretIndex;
  std::int32_t indexAtPoint;
};

// Window handles are those of the window listing (platform/desktop.hpp): an X11 window id on
// Linux, passed to the library as the same 64-bit value.
// An accessible object handed out by the bridge; 0 is none.
using JavaObject = std::int64_t;

// The entry points as the library exports them (C linkage, the bridge's argument types).
extern "C" {
using BridgeWindowsRunFn = void (*)();
using BridgeIsJavaWindowFn = std::int32_t (*)(WindowHandle);
using BridgeContextFromHwndFn = std::int32_t (*)(WindowHandle, std::int32_t*, JavaObject*);
using BridgeContextInfoFn = std::int32_t (*)(std::int32_t, JavaObject, AccessibleContextInfo*);
using BridgeChildFromContextFn = JavaObject (*)(std::int32_t, JavaObject, std::int32_t);
using BridgeReleaseFn = void (*)(std::int32_t, JavaObject);
using BridgeTextInfoFn = std::int32_t (*)(std::int32_t, JavaObject, AccessibleTextInfo*,
                                          std::int32_t, std::int32_t);
using BridgeTextRangeFn = std::int32_t (*)(std::int32_t, JavaObject, std::int32_t, std::int32_t,
                                           char16_t*, std::int16_t);
}

// The library file the bridge is looked for under.
inline constexpr const char* kJavaBridgeFileName = "WindowsAccessBridge-64.dll";

// One loaded bridge library and its resolved entry points. Only the thread that loaded it may
// call it. The library is never unloaded.
class JavaBridge {
 public:
  virtual ~JavaBridge() = default;

  // Starts the bridge on the calling thread; called once, right after loading.
  virtual void windows_run() = 0;
  // True when the window belongs to a Java virtual machine the bridge can reach.
  virtual bool is_java_window(WindowHandle window) = 0;
  // The window's virtual machine and root context; false when there is none.
  virtual bool get_accessible_context_from_hwnd(WindowHandle window, std::int32_t& vm,
                                                JavaObject& context) = 0;
  // Fills `info`; false when the node cannot be read.
  virtual bool get_accessible_context_info(std::int32_t vm, JavaObject context,
                                           AccessibleContextInfo& info) = 0;
  // The child's context, 0 when there is none. The caller releases it.
  virtual JavaObject get_accessible_child_from_context(std::int32_t vm, JavaObject context,
                                                       std::int32_t index) = 0;
  virtual void release_java_object(std::int32_t vm, JavaObject object) = 0;

  // True when both optional text entry points were found; the two calls below may only be
  // made then.
  virtual bool has_text_entry_points() = 0;
  virtual bool get_accessible_text_info(std::int32_t vm, JavaObject context,
                                        AccessibleTextInfo& info, std::int32_t x,
                                        std::int32_t y) = 0;
  // Copies the characters from `start` to `end` (both included) into `buffer` of `length`
  // units.
  virtual bool get_accessible_text_range(std::int32_t vm, JavaObject context, std::int32_t start,
                                         std::int32_t end, char16_t* buffer,
                                         std::int16_t length) = 0;
};

// Why a library could not be used as a bridge.
enum class BridgeLoadFailure {
  kNotLoaded,          // the library could not be opened
  kMissingEntryPoint,  // it opened but lacks one of the six required entry points
};

struct BridgeLoadError {
  BridgeLoadFailure failure = BridgeLoadFailure::kNotLoaded;
  std::string detail;  // the system's words, for logs
};

class JavaBridgeLoader {
 public:
  virtual ~JavaBridgeLoader() = default;

  // Opens the library at `path` (a bare file name is left to the system's library search) and
  // resolves the entry points. A library that opened stays open whatever the outcome. Called
  // only by the thread that will use the bridge.
  virtual std::expected<std::unique_ptr<JavaBridge>, BridgeLoadError> load(
      const std::filesystem::path& path) = 0;

  // Whether a regular file exists at `path`. Any thread.
  virtual bool file_exists(const std::filesystem::path& path) = 0;

  // The system folder whose "System32" subfolder holds the system's copy of the bridge when
  // the environment names none (Windows: "C:\Windows"; Linux: "/usr/lib"). Any thread.
  virtual std::filesystem::path default_windows_folder() = 0;

  // Takes one pending window message of the calling thread and dispatches it; false when the
  // queue is empty. Linux threads have no message queue: always false there.
  virtual bool dispatch_thread_message() = 0;
};

// The system's loader (dlopen/dlsym on Linux).
JavaBridgeLoader& system_java_bridge_loader();

}  // namespace mercavo::platform
