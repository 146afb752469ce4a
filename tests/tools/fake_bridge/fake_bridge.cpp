// A Java Access Bridge for tests: exports the bridge's entry points over an accessibility tree
// read from a JSON script, so that the worker thread loads and calls a real library.
//
// The script is the file named by the environment variable MERCAVO_FAKE_BRIDGE_SCRIPT, else
// "fake_bridge.json" in the library's own folder (tests copy the library into a folder of their
// own, which also gives each copy its own state). It is read again at every isJavaWindow call
// when its contents changed:
//
//   {"windows": [{"hwnd": 4660, "java": true, "context": true, "vm": 1, "root": NODE}],
//    "hold": {"entry": "getAccessibleContextFromHWND", "file": "/tmp/x/hold"},
//    "delay_ms": {"isJavaWindow": 20}}
//   NODE: {"name", "role", "states", "text" (the text interface's contents), "x", "y", "width",
//          "height", "info_fails", "children_count" (reported instead of the real count),
//          "children"}
//
// "hold" blocks calls of that entry point while the file exists; "delay_ms" sleeps before each
// call. The variants that lack one entry point are this library linked with that symbol kept
// local.
// fake_bridge_* functions let a test see what the bridge went through.

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_utf16.hpp"
#include "platform/java_bridge.hpp"

namespace {

using mercavo::platform::AccessibleContextInfo;
using mercavo::platform::AccessibleTextInfo;
using mercavo::platform::to_utf16;

struct Node {
  std::u16string name, role, states;
  std::optional<std::u16string> text;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool info_fails = false;
  std::optional<std::int32_t> children_count;
  std::vector<Node> children;
};

struct Window {
  bool java = true;
  bool context = true;
  std::int32_t vm = 1;
  Node root;
};

struct Script {
  std::map<std::uint64_t, Window> windows;
  std::string hold_entry;
  std::filesystem::path hold_file;
  std::map<std::string, int> delay_ms;
};

Node parse_node(const nlohmann::json& j) {
  Node n;
  n.name = to_utf16(j.value("name", ""));
  n.role = to_utf16(j.value("role", ""));
  n.states = to_utf16(j.value("states", ""));
  if (j.contains("text")) n.text = to_utf16(j["text"].get<std::string>());
  n.x = j.value("x", 0);
  n.y = j.value("y", 0);
  n.width = j.value("width", 0);
  n.height = j.value("height", 0);
  n.info_fails = j.value("info_fails", false);
  if (j.contains("children_count")) n.children_count = j["children_count"].get<std::int32_t>();
  if (j.contains("children")) {
    for (const auto& c : j["children"]) n.children.push_back(parse_node(c));
  }
  return n;
}

Script parse_script(const std::string& text) {
  Script s;
  const auto j = nlohmann::json::parse(text);
  if (j.contains("hold")) {
    s.hold_entry = j["hold"].value("entry", "");
    s.hold_file = j["hold"].value("file", "");
  }
  if (j.contains("delay_ms")) {
    for (const auto& [entry, ms] : j["delay_ms"].items()) s.delay_ms[entry] = ms.get<int>();
  }
  if (!j.contains("windows")) return s;
  for (const auto& w : j["windows"]) {
    Window win;
    win.java = w.value("java", true);
    win.context = w.value("context", true);
    win.vm = w.value("vm", 1);
    if (w.contains("root")) win.root = parse_node(w["root"]);
    s.windows[w.at("hwnd").get<std::uint64_t>()] = std::move(win);
  }
  return s;
}

struct State {
  std::mutex mutex;
  std::string script_text;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::vector<std::shared_ptr<Script>> old_scripts;  // nodes of handed-out objects stay valid
  std::map<std::int64_t, const Node*> handed_out;
  std::int64_t next_handle = 1;
  std::map<std::string, int> calls;
  int foreign_calls = 0;
  int bad_releases = 0;
  int holding = 0;
};

State& state() {
  static State s;
  return s;
}

std::filesystem::path script_path() {
  if (const char* env = std::getenv("MERCAVO_FAKE_BRIDGE_SCRIPT"); env && *env) return env;
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&state), &info);
  return std::filesystem::path(info.dli_fname ? info.dli_fname : "").parent_path() /
         "fake_bridge.json";
}

void reload_script() {
  std::ifstream in(script_path(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (text.str() == s.script_text) return;
  s.script_text = text.str();
  s.old_scripts.push_back(s.script);
  try {
    s.script = std::make_shared<Script>(parse_script(s.script_text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake bridge: bad script %s: %s\n", script_path().c_str(), e.what());
    s.script = std::make_shared<Script>();
  }
}

// Counts the call, checks the calling thread, and applies the script's delay and hold.
std::shared_ptr<Script> enter(const std::string& entry) {
  // Each request begins with isJavaWindow; the bridge's start reads the script too.
  if (entry == "isJavaWindow" || entry == "Windows_run") reload_script();
  State& s = state();
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::shared_ptr<Script> script;
  {
    std::lock_guard lock(s.mutex);
    ++s.calls[entry];
    if (std::string(name) != "jab-worker") ++s.foreign_calls;
    script = s.script;
  }
  if (auto it = script->delay_ms.find(entry); it != script->delay_ms.end())
    std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
  if (script->hold_entry == entry) {
    {
      std::lock_guard lock(s.mutex);
      ++s.holding;
    }
    while (std::filesystem::exists(script->hold_file))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      std::lock_guard lock(s.mutex);
      --s.holding;
    }
  }
  return script;
}

std::int64_t hand_out(const Node* node) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const std::int64_t handle = s.next_handle++;
  s.handed_out[handle] = node;
  return handle;
}

const Node* find(std::int64_t handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.handed_out.find(handle);
  return it == s.handed_out.end() ? nullptr : it->second;
}

template <std::size_t N>
void fill(char16_t (&field)[N], const std::u16string& text) {
  const std::size_t n = std::min(text.size(), N);
  std::copy_n(text.begin(), n, field);
  if (n < N) field[n] = u'\0';
}

}  // namespace

extern "C" {

void Windows_run() {
  enter("Windows_run");
}

std::int32_t isJavaWindow(std::uint64_t window) {
  auto script = enter("isJavaWindow");
  auto it = script->windows.find(window);
  return it != script->windows.end() && it->second.java ? 1 : 0;
}

std::int32_t getAccessibleContextFromHWND(std::uint64_t window, std::int32_t* vm,
                                          std::int64_t* context) {
  auto script = enter("getAccessibleContextFromHWND");
  auto it = script->windows.find(window);
  if (it == script->windows.end() || !it->second.context) return 0;
  *vm = it->second.vm;
  *context = hand_out(&it->second.root);
  return 1;
}

std::int32_t getAccessibleContextInfo(std::int32_t, std::int64_t context,
                                      AccessibleContextInfo* info) {
  enter("getAccessibleContextInfo");
  const Node* node = find(context);
  if (node == nullptr || node->info_fails) return 0;
  fill(info->name, node->name);
  fill(info->role, node->role);
  fill(info->role_en_US, node->role);
  fill(info->states, node->states);
  fill(info->states_en_US, node->states);
  info->childrenCount =
      node->children_count.value_or(static_cast<std::int32_t>(node->children.size()));
  info->x = node->x;
  info->y = node->y;
  info->width = node->width;
  info->height = node->height;
  info->accessibleText = node->text ? 1 : 0;
  return 1;
}

std::int64_t getAccessibleChildFromContext(std::int32_t, std::int64_t context, std::int32_t index) {
  enter("getAccessibleChildFromContext");
  const Node* node = find(context);
  if (node == nullptr || index < 0 || static_cast<std::size_t>(index) >= node->children.size())
    return 0;
  return hand_out(&node->children[static_cast<std::size_t>(index)]);
}

void releaseJavaObject(std::int32_t, std::int64_t object) {
  enter("releaseJavaObject");
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.handed_out.erase(object) == 0) ++s.bad_releases;
}

std::int32_t getAccessibleTextInfo(std::int32_t, std::int64_t context, AccessibleTextInfo* info,
                                   std::int32_t, std::int32_t) {
  enter("getAccessibleTextInfo");
  const Node* node = find(context);
  if (node == nullptr || !node->text) return 0;
  info->charCount = static_cast<std::int32_t>(node->text->size());
  return 1;
}

std::int32_t getAccessibleTextRange(std::int32_t, std::int64_t context, std::int32_t start,
                                    std::int32_t end, char16_t* buffer, std::int16_t length) {
  enter("getAccessibleTextRange");
  const Node* node = find(context);
  if (node == nullptr || !node->text || start < 0 || end < start || length <= 0 ||
      static_cast<std::size_t>(end) >= node->text->size())
    return 0;
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(end - start + 1),
                                       static_cast<std::size_t>(length));
  std::copy_n(node->text->begin() + start, n, buffer);
  if (n < static_cast<std::size_t>(length)) buffer[n] = u'\0';
  return 1;
}

// What the bridge went through, for tests.
int fake_bridge_calls(const char* entry) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.calls.find(entry);
  return it == s.calls.end() ? 0 : it->second;
}
int fake_bridge_outstanding() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.handed_out.size());
}
int fake_bridge_bad_releases() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.bad_releases;
}
int fake_bridge_foreign_calls() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.foreign_calls;
}
int fake_bridge_holding() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.holding;
}

}  // extern "C"

// The exports must keep the bridge's signatures.
static_assert(
    std::is_same_v<decltype(&getAccessibleTextRange), mercavo::platform::BridgeTextRangeFn>);
static_assert(
    std::is_same_v<decltype(&getAccessibleContextInfo), mercavo::platform::BridgeContextInfoFn>);
