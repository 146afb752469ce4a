// The desktop on an X11 display through Xlib.
//
// One connection per Desktop, opened on first use and opened again after the server went away;
// every call holds the Desktop's mutex, so calls from several threads are serialised. X errors
// never end the process: a process-wide error handler records them for the call that caused
// them, and a lost server ends the call that met it with an error (the per-display I/O exit
// handler unwinds out of Xlib) and the dead connection is never touched again.
//
// Top-level windows are the children of the root window; under a reparenting window manager
// the handle is the client window inside the manager's frame (the one with WM_STATE), and the
// frame's geometry is the window's rectangle. "printwindow" redirects the one top-level window it
// captures off screen (Composite, automatic mode), so that window keeps its own pixels even where
// others cover it, and reads those pixels; the redirection lasts while that window is the one
// captured (until another window is captured, or the connection ends), and no other window of
// the desktop is ever redirected.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>

#include <fmt/format.h>

#include "platform/desktop.hpp"
#include "platform/linux/process_lifetime.hpp"

namespace mercavo::platform {
namespace {

// ---- error handling shared by every connection of the process ----

struct ErrorTrap {
  Display* display = nullptr;
  bool caught = false;
  unsigned char error_code = 0;
};

thread_local ErrorTrap* t_trap = nullptr;

std::mutex g_registry_mutex;
std::set<Display*> g_our_displays;  // guarded by g_registry_mutex
XErrorHandler g_previous_handler = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;

bool is_our_display(Display* display) {
  std::lock_guard lock(g_registry_mutex);
  return g_our_displays.contains(display);
}

int on_x_error(Display* display, XErrorEvent* event) {
  if (t_trap != nullptr && t_trap->display == display) {
    if (!t_trap->caught) {
      t_trap->caught = true;
      t_trap->error_code = event->error_code;
    }
    return 0;
  }
  if (is_our_display(display)) return 0;  // a late error of ours: nothing waits for it
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

// A lost connection of ours is left to its exit handler below; another library's keeps whatever
// handling it had.
int on_x_io_error(Display* display) {
  if (is_our_display(display)) return 0;
  return g_previous_io_handler != nullptr ? g_previous_io_handler(display) : 0;
}

// Thrown out of Xlib when the server of one of our connections went away: Xlib must not go on
// with a dead connection (returning from the exit handler makes it unlock a lock it no longer
// holds and use the connection again), so the call unwinds to the Desktop method that made it,
// which gives up the connection without touching it. Never leaves this file.
struct ServerLost {};

[[noreturn]] void on_io_exit(Display*, void*) {
  throw ServerLost{};
}

void install_error_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    g_previous_handler = XSetErrorHandler(on_x_error);
    g_previous_io_handler = XSetIOErrorHandler(on_x_io_error);
  });
}

// Sets up the trap for the calling thread for the duration of one call.
class TrapScope {
 public:
  explicit TrapScope(Display* display) {
    trap_.display = display;
    outer_ = t_trap;
    t_trap = &trap_;
  }
  TrapScope(const TrapScope&) = delete;
  TrapScope& operator=(const TrapScope&) = delete;
  ~TrapScope() { t_trap = outer_; }
  // Flushes the requests made so far and tells whether any of them failed.
  bool failed() {
    XSync(trap_.display, False);
    return trap_.caught;
  }
  std::string error_text() {
    if (!trap_.caught) return "error del servidor X";
    char buffer[256] = {};
    XGetErrorText(trap_.display, trap_.error_code, buffer, sizeof buffer);
    return buffer;
  }

 private:
  ErrorTrap trap_;
  ErrorTrap* outer_ = nullptr;
};

// ---- small Xlib helpers ----

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;
};

std::optional<Property> read_property(Display* display, Window window, Atom name, Atom type) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 1L << 20, False, type, &p.type, &p.format,
                         &p.count, &after, &data) != Success) {
    return std::nullopt;
  }
  p.data.reset(data);
  if (p.type == None || p.data == nullptr) return std::nullopt;
  return p;
}

// The 32-bit values of a format-32 property (Xlib hands them over as longs).
std::vector<unsigned long> property_longs(const Property& p) {
  std::vector<unsigned long> out;
  if (p.format != 32) return out;
  const auto* values = reinterpret_cast<const unsigned long*>(p.data.get());
  out.assign(values, values + p.count);
  return out;
}

std::string latin1_to_utf8(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(std::string display_name) : display_name_(std::move(display_name)) {}
  ~X11Desktop() override {
    std::lock_guard lock(mutex_);
    try {
      close_display();
    } catch (const ServerLost&) {
      abandon_display();
    }
  }

  std::vector<WindowHandle> top_level_windows() override {
    return guarded<std::vector<WindowHandle>>(
        std::vector<WindowHandle>{}, [&]() -> std::vector<WindowHandle> {
          std::vector<WindowHandle> out;
          TrapScope trap(display_);
          const std::vector<Window> children = root_children();
          for (auto it = children.rbegin(); it != children.rend(); ++it) {
            out.push_back(static_cast<WindowHandle>(client_of(*it)));
          }
          return out;
        });
  }

  std::string window_title(WindowHandle window) override {
    return guarded<std::string>(std::string{}, [&]() -> std::string {
      TrapScope trap(display_);
      const Window w = to_x(window);
      if (auto p = read_property(display_, w, atom_net_wm_name_, atom_utf8_string_)) {
        if (p->format == 8) {
          return std::string(reinterpret_cast<const char*>(p->data.get()), p->count);
        }
      }
      XTextProperty text{};
      if (XGetWMName(display_, w, &text) == 0 || text.value == nullptr) return {};
      std::unique_ptr<unsigned char, XFreeDeleter> owned(text.value);
      const std::string_view bytes(reinterpret_cast<const char*>(text.value), text.nitems);
      if (text.format != 8) return {};
      if (text.encoding == XA_STRING) return latin1_to_utf8(bytes);
      if (text.encoding == atom_utf8_string_) return std::string(bytes);
      // COMPOUND_TEXT and other encodings: let Xlib convert; fall back to the raw bytes.
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success && count > 0 &&
          list != nullptr) {
        std::string out = list[0];
        XFreeStringList(list);
        return out;
      }
      if (list != nullptr) XFreeStringList(list);
      return latin1_to_utf8(bytes);
    });
  }

  std::uint32_t window_pid(WindowHandle window) override {
    return guarded<std::uint32_t>(0, [&]() -> std::uint32_t {
      TrapScope trap(display_);
      if (auto p = read_property(display_, to_x(window), atom_net_wm_pid_, XA_CARDINAL)) {
        const auto values = property_longs(*p);
        if (!values.empty()) return static_cast<std::uint32_t>(values[0]);
      }
      return 0;
    });
  }

  bool is_visible(WindowHandle window) override {
    return guarded<bool>(false, [&]() -> bool {
      TrapScope trap(display_);
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, to_x(window), &attributes) == 0) return false;
      if (attributes.map_state == IsViewable) return true;
      return minimized_locked(to_x(window));
    });
  }

  bool is_minimized(WindowHandle window) override {
    return guarded<bool>(false, [&]() -> bool {
      TrapScope trap(display_);
      return minimized_locked(to_x(window));
    });
  }

  std::expected<ScreenRect, std::string> frame_bounds(WindowHandle window) override {
    return guarded<std::expected<ScreenRect, std::string>>(
        kUnreachableOrLost, [&]() -> std::expected<ScreenRect, std::string> {
          TrapScope trap(display_);
          auto rect = whole_rect_locked(to_x(window), trap);
          if (!rect) return rect;
          // Client-side decorations draw invisible shadows around the visible frame. The values
          // come from another program: taken in 64 bits, and only when they leave some window over.
          if (auto p =
                  read_property(display_, to_x(window), atom_gtk_frame_extents_, XA_CARDINAL)) {
            const auto e = property_longs(*p);  // left, right, top, bottom
            if (e.size() == 4) {
              const auto value = [](unsigned long v) {
                return std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
              };
              const std::int64_t left = value(e[0]), right = value(e[1]);
              const std::int64_t top = value(e[2]), bottom = value(e[3]);
              const bool sound = left >= 0 && right >= 0 && top >= 0 && bottom >= 0 &&
                                 left + right < rect->width && top + bottom < rect->height;
              if (sound) {
                rect->left = static_cast<std::int32_t>(rect->left + left);
                rect->top = static_cast<std::int32_t>(rect->top + top);
                rect->width = static_cast<std::int32_t>(rect->width - (left + right));
                rect->height = static_cast<std::int32_t>(rect->height - (top + bottom));
              }
            }
          }
          return rect;
        });
  }

  std::expected<ScreenRect, std::string> window_rect(WindowHandle window) override {
    return guarded<std::expected<ScreenRect, std::string>>(
        kUnreachableOrLost, [&]() -> std::expected<ScreenRect, std::string> {
          TrapScope trap(display_);
          return whole_rect_locked(to_x(window), trap);
        });
  }

  std::uint32_t window_dpi(WindowHandle) override {
    return guarded<std::uint32_t>(0, [&]() -> std::uint32_t {
      TrapScope trap(display_);
      // The desktop's font resolution (Xft.dpi) is what toolkits scale by.
      if (auto p = read_property(display_, root_, XA_RESOURCE_MANAGER, XA_STRING)) {
        const std::string_view db(reinterpret_cast<const char*>(p->data.get()), p->count);
        const std::size_t at = db.find("Xft.dpi:");
        if (at != std::string_view::npos && (at == 0 || db[at - 1] == '\n')) {
          const std::string value(db.substr(at + 8, db.find('\n', at) - at - 8));
          const double dpi = std::strtod(value.c_str(), nullptr);
          if (dpi >= 1 && dpi < 10000) return static_cast<std::uint32_t>(std::lround(dpi));
        }
      }
      const int screen = DefaultScreen(display_);
      const int mm = DisplayWidthMM(display_, screen);
      if (mm > 0) {
        return static_cast<std::uint32_t>(std::lround(DisplayWidth(display_, screen) * 25.4 / mm));
      }
      return 96;
    });
  }

  WindowHandle window_at(std::int32_t x, std::int32_t y) override {
    return guarded<WindowHandle>(kNoWindow, [&]() -> WindowHandle {
      TrapScope trap(display_);
      const std::vector<Window> children = root_children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, *it, &a) == 0) continue;
        if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
        const int right = a.x + a.width + 2 * a.border_width;
        const int bottom = a.y + a.height + 2 * a.border_width;
        if (x >= a.x && x < right && y >= a.y && y < bottom) {
          return static_cast<WindowHandle>(client_of(*it));
        }
      }
      return kNoWindow;
    });
  }

  WindowHandle window_owner(WindowHandle window) override {
    return guarded<WindowHandle>(kNoWindow, [&]() -> WindowHandle {
      TrapScope trap(display_);
      Window owner = None;
      if (XGetTransientForHint(display_, to_x(window), &owner) == 0) return kNoWindow;
      return owner == root_ ? kNoWindow : static_cast<WindowHandle>(owner);
    });
  }

  WindowHandle foreground_window() override {
    return guarded<WindowHandle>(kNoWindow, [&]() -> WindowHandle {
      TrapScope trap(display_);
      if (auto p = read_property(display_, root_, atom_net_active_window_, XA_WINDOW)) {
        const auto values = property_longs(*p);
        if (!values.empty()) return static_cast<WindowHandle>(values[0]);
      }
      // Without a window manager that names the active window, the keyboard focus tells.
      Window focus = None;
      int revert = 0;
      XGetInputFocus(display_, &focus, &revert);
      if (focus == None || focus == PointerRoot || focus == root_) return kNoWindow;
      const Window top = top_level_of(focus);
      return top == None ? kNoWindow : static_cast<WindowHandle>(client_of(top));
    });
  }

  std::expected<WindowPixels, std::string> capture_window_contents(WindowHandle window) override {
    return guarded<std::expected<WindowPixels, std::string>>(
        kUnreachableOrLost, [&]() -> std::expected<WindowPixels, std::string> {
          if (!composite_) return std::unexpected("el servidor X no tiene la extensión Composite");
          TrapScope trap(display_);
          const Window top = top_level_of(to_x(window));
          XWindowAttributes a{};
          if (top == None || XGetWindowAttributes(display_, top, &a) == 0) {
            trap.failed();
            return std::unexpected(trap.error_text());
          }
          if (auto redirected = redirect_for_capture(top, trap); !redirected) {
            return std::unexpected(redirected.error());
          }
          return read_image(top, a.visual, a.depth, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), trap);
        });
  }

  std::expected<WindowPixels, std::string> capture_screen_area(ScreenRect area) override {
    return guarded<std::expected<WindowPixels, std::string>>(
        kUnreachableOrLost, [&]() -> std::expected<WindowPixels, std::string> {
          if (area.width <= 0 || area.height <= 0) {
            return std::unexpected(fmt::format("área vacía ({}×{})", area.width, area.height));
          }
          TrapScope trap(display_);
          WindowPixels out;
          out.width = static_cast<std::uint32_t>(area.width);
          out.height = static_cast<std::uint32_t>(area.height);
          out.bgra.assign(std::size_t{out.width} * out.height * 4, 0);
          // Only the part on the screen can be read; the rest stays black, as a screen copy shows
          // it.
          const int screen = DefaultScreen(display_);
          const std::int64_t x0 = std::max<std::int64_t>(area.left, 0);
          const std::int64_t y0 = std::max<std::int64_t>(area.top, 0);
          const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{area.left} + area.width,
                                                         DisplayWidth(display_, screen));
          const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{area.top} + area.height,
                                                         DisplayHeight(display_, screen));
          if (x1 <= x0 || y1 <= y0) return out;
          auto part =
              read_image(root_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                         static_cast<int>(x0), static_cast<int>(y0), static_cast<unsigned>(x1 - x0),
                         static_cast<unsigned>(y1 - y0), trap);
          if (!part) return part;
          const std::size_t dx = static_cast<std::size_t>(x0 - area.left);
          const std::size_t dy = static_cast<std::size_t>(y0 - area.top);
          for (std::uint32_t row = 0; row < part->height; ++row) {
            std::memcpy(&out.bgra[((dy + row) * out.width + dx) * 4],
                        &part->bgra[std::size_t{row} * part->width * 4],
                        std::size_t{part->width} * 4);
          }
          return out;
        });
  }

  std::expected<WindowPixels, std::string> capture_window_frame(WindowHandle) override {
    return std::unexpected("Este método de captura no está disponible en este sistema");
  }

 private:
  static Window to_x(WindowHandle window) { return static_cast<Window>(window); }

  std::string no_display_text() const {
    return fmt::format("no se pudo abrir la pantalla X \"{}\"", display_name_);
  }

  // What a failed call gives: its own value, or for the calls with an error text the text of
  // what failed (marked by kUnreachableOrLost).
  struct UnreachableOrLost {};
  static constexpr UnreachableOrLost kUnreachableOrLost{};

  // Runs one call with the mutex held and the connection open. A server that goes away during
  // the call ends it with `failure` and the connection is given up; the next call connects anew.
  template <typename R, typename Failure, typename Body>
  R guarded(const Failure& failure, Body body) {
    std::lock_guard lock(mutex_);
    try {
      if (!connect()) return failed<R>(failure, no_display_text());
      return body();
    } catch (const ServerLost&) {
      abandon_display();
      return failed<R>(failure, lost_text());
    }
  }

  template <typename R, typename Failure>
  static R failed(const Failure& failure, std::string text) {
    if constexpr (std::is_same_v<Failure, UnreachableOrLost>) {
      return std::unexpected(std::move(text));
    } else {
      return R(failure);
    }
  }

  std::string lost_text() const {
    return fmt::format("se perdió la conexión con la pantalla X \"{}\"", display_name_);
  }

  // Opens the connection when there is none (the first call, or the server went away). Mutex
  // held.
  bool connect() {
    if (display_ != nullptr) return true;
    install_error_handler_once();
    display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (display_ == nullptr) return false;
    {
      std::lock_guard lock(g_registry_mutex);
      g_our_displays.insert(display_);
    }
    XSetIOErrorExitHandler(display_, on_io_exit, nullptr);
    root_ = DefaultRootWindow(display_);
    atom_net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
    atom_utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
    atom_net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    atom_net_wm_state_ = XInternAtom(display_, "_NET_WM_STATE", False);
    atom_net_wm_state_hidden_ = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
    atom_wm_state_ = XInternAtom(display_, "WM_STATE", False);
    atom_net_active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    atom_gtk_frame_extents_ = XInternAtom(display_, "_GTK_FRAME_EXTENTS", False);
    int event_base = 0, error_base = 0, major = 0, minor = 2;
    composite_ = XCompositeQueryExtension(display_, &event_base, &error_base) &&
                 XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
    damage_ = XDamageQueryExtension(display_, &damage_event_base_, &error_base);
    shm_ = XShmQueryExtension(display_) == True;
    redirected_ = None;
    return true;
  }

  // Keeps `top` redirected off screen for capture, and only it: the window redirected for an
  // earlier capture goes back to the screen. A window redirected just now holds a copy of what
  // the screen showed there (other windows over it included) until its program repaints it, so
  // the first capture waits for that repaint, for at most kRepaintWait. Mutex held.
  std::expected<void, std::string> redirect_for_capture(Window top, TrapScope& trap) {
    if (top == redirected_) return {};
    if (redirected_ != None) {
      // The earlier window may be gone by now: that error is nobody's concern.
      TrapScope earlier(display_);
      XCompositeUnredirectWindow(display_, redirected_, CompositeRedirectAutomatic);
      earlier.failed();
      redirected_ = None;
    }
    const Damage damage = damage_ ? XDamageCreate(display_, top, XDamageReportNonEmpty) : None;
    XCompositeRedirectWindow(display_, top, CompositeRedirectAutomatic);
    if (trap.failed()) {
      if (damage != None) XDamageDestroy(display_, damage);
      return std::unexpected(trap.error_text());
    }
    redirected_ = top;
    if (damage != None) {
      wait_for_repaint(damage);
      XDamageDestroy(display_, damage);
      XSync(display_, False);
    }
    return {};
  }

  // Waits until the window's program has drawn after the redirection (a damage report arrives
  // and then none for kRepaintQuiet), or kRepaintWait has passed. Reports already queued when the
  // redirection took effect are the server's own copying, not a repaint, and are dropped.
  void wait_for_repaint(Damage damage) {
    using Clock = std::chrono::steady_clock;
    const auto drain = [&] {
      bool damaged = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damage_event_base_ + XDamageNotify) damaged = true;
      }
      if (damaged) XDamageSubtract(display_, damage, None, None);
      return damaged;
    };
    drain();
    const auto deadline = Clock::now() + kRepaintWait;
    std::optional<Clock::time_point> last_paint;
    for (;;) {
      XFlush(display_);
      if (drain()) last_paint = Clock::now();
      const auto now = Clock::now();
      if (now >= deadline || (last_paint && now - *last_paint >= kRepaintQuiet)) return;
      pollfd socket{ConnectionNumber(display_), POLLIN, 0};
      const auto step = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(5));
      ::poll(&socket, 1,
             static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
    }
  }

  void close_display() {
    if (display_ == nullptr) return;
    release_shared_image(true);
    XCloseDisplay(display_);  // may find the server gone and throw ServerLost
    forget_display();
  }

  // The connection died: it is never used again, not even to close it (Xlib would try to write
  // to it). Only its socket is closed; the little memory Xlib holds for it is left behind.
  void abandon_display() {
    if (display_ == nullptr) return;
    release_shared_image(false);
    ::close(ConnectionNumber(display_));
    forget_display();
  }

  void forget_display() {
    redirected_ = None;
    {
      std::lock_guard lock(g_registry_mutex);
      g_our_displays.erase(display_);
    }
    display_ = nullptr;
  }

  std::vector<Window> root_children() {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display_, root_, &root, &parent, &children, &count) != 0 && children) {
      out.assign(children, children + count);  // bottom to top
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  bool has_wm_state(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display_, w, atom_wm_state_, 0, 0, False, AnyPropertyType,
                                      &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return rc == Success && type != None;
  }

  // The client window of a root child: itself when it carries WM_STATE or when no window below
  // it does (no window manager), else the first descendant with WM_STATE, breadth first.
  Window client_of(Window top) {
    if (has_wm_state(top)) return top;
    std::vector<Window> level{top};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
      std::vector<Window> next;
      for (Window w : level) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count) != 0 && children) {
          next.insert(next.end(), children, children + count);
        }
        if (children != nullptr) XFree(children);
      }
      for (Window w : next) {
        if (has_wm_state(w)) return w;
      }
      level = std::move(next);
    }
    return top;
  }

  // The root child that holds the window (the manager's frame, or the window itself); None
  // when the window is gone.
  Window top_level_of(Window w) {
    for (int guard = 0; guard < 64; ++guard) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display_, w, &root, &parent, &children, &count) == 0) return None;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == None) return w;
      w = parent;
    }
    return None;
  }

  bool minimized_locked(Window w) {
    if (auto p = read_property(display_, w, atom_wm_state_, atom_wm_state_)) {
      const auto values = property_longs(*p);
      if (!values.empty() && values[0] == IconicState) return true;
    }
    if (auto p = read_property(display_, w, atom_net_wm_state_, XA_ATOM)) {
      for (unsigned long a : property_longs(*p)) {
        if (a == atom_net_wm_state_hidden_) return true;
      }
    }
    return false;
  }

  std::expected<ScreenRect, std::string> whole_rect_locked(Window w, TrapScope& trap) {
    const Window top = top_level_of(w);
    XWindowAttributes a{};
    if (top == None || XGetWindowAttributes(display_, top, &a) == 0) {
      trap.failed();
      return std::unexpected(trap.error_text());
    }
    ScreenRect r;
    r.left = a.x;
    r.top = a.y;
    r.width = a.width + 2 * a.border_width;
    r.height = a.height + 2 * a.border_width;
    return r;
  }

  // The pixels of an area of the drawable. Through a shared-memory segment kept for the next
  // capture of the same size when the server offers one (a window's pixels then never cross the
  // socket, which costs far more than the copy out of the segment); else through the socket.
  std::expected<WindowPixels, std::string> read_image(Drawable drawable, Visual* visual, int depth,
                                                      int x, int y, unsigned width, unsigned height,
                                                      TrapScope& trap) {
    if (XImage* shared = shared_image(drawable, visual, depth, x, y, width, height)) {
      return to_pixels(*shared, width, height);
    }
    XImage* image = XGetImage(display_, drawable, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
      trap.failed();
      return std::unexpected(trap.error_text());
    }
    WindowPixels out = to_pixels(*image, width, height);
    XDestroyImage(image);
    return out;
  }

  // The area read into the shared segment, or null when it could not be (no extension, a
  // server on another machine, a segment refused): the caller reads it through the socket, and
  // after a refused segment every later capture does. Mutex held.
  XImage* shared_image(Drawable drawable, Visual* visual, int depth, int x, int y, unsigned width,
                       unsigned height) {
    if (!shm_) return nullptr;
    SharedImage& s = shared_;
    if (s.image == nullptr || s.width != width || s.height != height || s.depth != depth ||
        s.visual != visual) {
      release_shared_image(true);
      if (!create_shared_image(visual, depth, width, height)) {
        release_shared_image(true);
        shm_ = false;
        return nullptr;
      }
    }
    // Its own trap: a failed read here falls back to the socket and is not the caller's error.
    TrapScope trap(display_);
    const bool read = XShmGetImage(display_, drawable, s.image, x, y, AllPlanes) == True;
    if (trap.failed() || !read) return nullptr;
    return s.image;
  }

  bool create_shared_image(Visual* visual, int depth, unsigned width, unsigned height) {
    SharedImage& s = shared_;
    s.image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                              &s.info, width, height);
    if (s.image == nullptr) return false;
    s.width = width;
    s.height = height;
    s.depth = depth;
    s.visual = visual;
    const std::size_t bytes = std::size_t(s.image->bytes_per_line) * height;
    s.info.shmid = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s.info.shmid < 0) return false;
    void* address = ::shmat(s.info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      ::shmctl(s.info.shmid, IPC_RMID, nullptr);
      s.info.shmid = -1;
      return false;
    }
    s.info.shmaddr = static_cast<char*>(address);
    s.image->data = s.info.shmaddr;
    s.info.readOnly = False;
    TrapScope trap(display_);
    const bool attached = XShmAttach(display_, &s.info) == True;
    const bool failed = trap.failed();
    // Marked for removal at once: it goes when both sides have let go of it, even after a crash.
    ::shmctl(s.info.shmid, IPC_RMID, nullptr);
    s.attached = attached && !failed;
    return s.attached;
  }

  // `server_alive` false: the connection is dead and only this side lets go.
  void release_shared_image(bool server_alive) {
    SharedImage& s = shared_;
    if (s.attached && server_alive) {
      XShmDetach(display_, &s.info);
      XSync(display_, False);
    }
    if (s.image != nullptr) {
      s.image->data = nullptr;  // the segment's memory is not Xlib's to free
      XDestroyImage(s.image);
    }
    if (s.info.shmaddr != nullptr) ::shmdt(s.info.shmaddr);
    if (s.info.shmid >= 0 && !s.attached) ::shmctl(s.info.shmid, IPC_RMID, nullptr);
    s = SharedImage{};
  }

  static WindowPixels to_pixels(const XImage& image, unsigned width, unsigned height) {
    WindowPixels out;
    out.width = width;
    out.height = height;
    out.bgra.resize(std::size_t{width} * height * 4);
    const bool direct = image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                        image.red_mask == 0xff0000 && image.green_mask == 0xff00 &&
                        image.blue_mask == 0xff;
    if (direct) {
      for (unsigned row = 0; row < height; ++row) {
        std::memcpy(&out.bgra[std::size_t{row} * width * 4],
                    image.data + std::size_t{row} * image.bytes_per_line, std::size_t{width} * 4);
      }
    } else {
      const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        if (mask == 0) return 0;
        const int shift = __builtin_ctzl(mask);
        const unsigned long max = mask >> shift;
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
      };
      XImage& pixels = const_cast<XImage&>(image);  // XGetPixel takes a non-const image
      for (unsigned row = 0; row < height; ++row) {
        for (unsigned col = 0; col < width; ++col) {
          const unsigned long pixel =
              XGetPixel(&pixels, static_cast<int>(col), static_cast<int>(row));
          std::uint8_t* px = &out.bgra[(std::size_t{row} * width + col) * 4];
          px[0] = channel(pixel, image.blue_mask);
          px[1] = channel(pixel, image.green_mask);
          px[2] = channel(pixel, image.red_mask);
          px[3] = 255;
        }
      }
    }
    return out;
  }

  // The segment kept between captures.
  struct SharedImage {
    XShmSegmentInfo info{.shmseg = 0, .shmid = -1, .shmaddr = nullptr, .readOnly = False};
    XImage* image = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    int depth = 0;
    Visual* visual = nullptr;
    bool attached = false;
  };

  std::string display_name_;
  std::mutex mutex_;
  Display* display_ = nullptr;
  bool composite_ = false;
  bool damage_ = false;
  bool shm_ = false;  // the server offers shared-memory images and has not refused one
  SharedImage shared_;
  int damage_event_base_ = 0;
  Window redirected_ = None;  // the top-level window redirected for capture
  static constexpr std::chrono::milliseconds kRepaintWait{400};
  static constexpr std::chrono::milliseconds kRepaintQuiet{20};
  Window root_ = None;
  Atom atom_net_wm_name_ = None;
  Atom atom_utf8_string_ = None;
  Atom atom_net_wm_pid_ = None;
  Atom atom_net_wm_state_ = None;
  Atom atom_net_wm_state_hidden_ = None;
  Atom atom_wm_state_ = None;
  Atom atom_net_active_window_ = None;
  Atom atom_gtk_frame_extents_ = None;
};

}  // namespace

Desktop& system_desktop() {
  static ProcessLifetime<X11Desktop> desktop([] {
    const char* name = std::getenv("DISPLAY");
    return std::string(name != nullptr ? name : "");
  }());
  return desktop.get();
}

std::unique_ptr<Desktop> open_x11_desktop(std::string display_name) {
  return std::make_unique<X11Desktop>(std::move(display_name));
}

}  // namespace mercavo::platform
