// mini-wm: the smallest window manager that gives the tests' Xvfb what a desktop's manager
// gives a real X session, so that minimised and active windows are told the standard way:
// - windows are mapped where they ask, not reparented, and raised when mapped;
// - WM_STATE is NormalState on a shown window and IconicState on a minimised one, and
//   _NET_WM_STATE holds _NET_WM_STATE_HIDDEN while minimised;
// - a client's request to minimise (WM_CHANGE_STATE with IconicState, as XIconifyWindow sends)
//   unmaps it; mapping it again or asking to activate it restores it;
// - _NET_ACTIVE_WINDOW names the window last mapped or activated (none after it is minimised
//   or destroyed), and it gets the keyboard focus.
// Prints "ready" on standard output once it manages the screen; ends with the X server.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace {

Display* dpy = nullptr;
Window root = None;
Atom WM_STATE, WM_CHANGE_STATE, NET_WM_STATE, NET_WM_STATE_HIDDEN, NET_ACTIVE_WINDOW, NET_SUPPORTED,
    NET_SUPPORTING_WM_CHECK, NET_WM_NAME, UTF8_STRING;
std::set<Window> iconic;           // minimised by us
std::multiset<Window> our_unmaps;  // UnmapNotify events we caused ourselves

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

void set_wm_state(Window w, long state) {
  long data[2] = {state, static_cast<long>(None)};
  XChangeProperty(dpy, w, WM_STATE, WM_STATE, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data), 2);
}

void set_hidden(Window w, bool hidden) {
  std::vector<long> states;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, NET_WM_STATE, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (static_cast<Atom>(values[i]) != NET_WM_STATE_HIDDEN) states.push_back(values[i]);
    }
  }
  if (data != nullptr) XFree(data);
  if (hidden) states.push_back(static_cast<long>(NET_WM_STATE_HIDDEN));
  XChangeProperty(dpy, w, NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

void set_active(Window w) {
  long value = static_cast<long>(w);
  XChangeProperty(dpy, root, NET_ACTIVE_WINDOW, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  if (w != None) XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
}

Window active() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window w = None;
  if (XGetWindowProperty(dpy, root, NET_ACTIVE_WINDOW, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    w = static_cast<Window>(*reinterpret_cast<const long*>(data));
  }
  if (data != nullptr) XFree(data);
  return w;
}

void show(Window w) {
  iconic.erase(w);
  XMapRaised(dpy, w);
  set_wm_state(w, NormalState);
  set_hidden(w, false);
  set_active(w);
}

void minimise(Window w) {
  if (iconic.contains(w)) return;
  iconic.insert(w);
  our_unmaps.insert(w);
  XUnmapWindow(dpy, w);
  set_wm_state(w, IconicState);
  set_hidden(w, true);
  if (active() == w) set_active(None);
}

bool wants_iconic_start(Window w) {
  XWMHints* hints = XGetWMHints(dpy, w);
  const bool iconic_start =
      hints != nullptr && (hints->flags & StateHint) && hints->initial_state == IconicState;
  if (hints != nullptr) XFree(hints);
  return iconic_start;
}

void announce_support() {
  Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  long id = static_cast<long>(check);
  XChangeProperty(dpy, root, NET_SUPPORTING_WM_CHECK, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  XChangeProperty(dpy, check, NET_SUPPORTING_WM_CHECK, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  const char name[] = "mini-wm";
  XChangeProperty(dpy, check, NET_WM_NAME, UTF8_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
  long supported[] = {static_cast<long>(NET_ACTIVE_WINDOW), static_cast<long>(NET_WM_STATE),
                      static_cast<long>(NET_WM_STATE_HIDDEN)};
  XChangeProperty(dpy, root, NET_SUPPORTED, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), 3);
  set_active(None);
}

}  // namespace

int main() {
  dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "mini-wm: no display\n");
    return 1;
  }
  root = DefaultRootWindow(dpy);
  WM_STATE = XInternAtom(dpy, "WM_STATE", False);
  WM_CHANGE_STATE = XInternAtom(dpy, "WM_CHANGE_STATE", False);
  NET_WM_STATE = XInternAtom(dpy, "_NET_WM_STATE", False);
  NET_WM_STATE_HIDDEN = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
  NET_ACTIVE_WINDOW = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  NET_SUPPORTED = XInternAtom(dpy, "_NET_SUPPORTED", False);
  NET_SUPPORTING_WM_CHECK = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  NET_WM_NAME = XInternAtom(dpy, "_NET_WM_NAME", False);
  UTF8_STRING = XInternAtom(dpy, "UTF8_STRING", False);

  XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(dpy, False);
  XSetErrorHandler(ignore_errors);  // windows come and go between an event and our answer
  announce_support();
  XSync(dpy, False);
  std::puts("ready");
  std::fflush(stdout);

  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    switch (e.type) {
      case MapRequest: {
        const Window w = e.xmaprequest.window;
        if (wants_iconic_start(w) && !iconic.contains(w)) {
          iconic.insert(w);
          set_wm_state(w, IconicState);
          set_hidden(w, true);
        } else {
          show(w);
        }
        break;
      }
      case ConfigureRequest: {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(dpy, r.window, static_cast<unsigned>(r.value_mask), &changes);
        break;
      }
      case ClientMessage: {
        const XClientMessageEvent& m = e.xclient;
        if (m.message_type == WM_CHANGE_STATE && m.data.l[0] == IconicState) {
          minimise(m.window);
        } else if (m.message_type == NET_ACTIVE_WINDOW) {
          show(m.window);
        }
        break;
      }
      case UnmapNotify: {
        const Window w = e.xunmap.window;
        if (auto it = our_unmaps.find(w); it != our_unmaps.end()) {
          our_unmaps.erase(it);
        } else if (e.xunmap.event == root && !iconic.contains(w)) {
          // The client withdrew its window.
          XDeleteProperty(dpy, w, WM_STATE);
          if (active() == w) set_active(None);
        }
        break;
      }
      case DestroyNotify: {
        const Window w = e.xdestroywindow.window;
        iconic.erase(w);
        if (active() == w) set_active(None);
        break;
      }
      default:
        break;
    }
  }
}
