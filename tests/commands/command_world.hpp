#pragma once
// The command dispatcher over real states: a support store opened in a temporary data folder
// (its backend a loopback server), the live engine's shared state as the engine builds it
// (without its loops, with the tablet channels' state), virtual time for the background
// commands' limits, and a scripted child runner. Calls go through handle_invoke with answer
// channels that keep their one answer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_services.hpp"
#include "commands/dispatcher.hpp"
#include "live/live_engine.hpp"
#include "platform/fake/fake_child_processes.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_secret_protection.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::testing {

// One call's answer as the page would receive it: exactly one of success (JSON text) or failure
// (a text). A second answer is recorded too, so a test can see that none came.
struct Answer {
  std::mutex mutex;
  std::condition_variable given;
  int answers = 0;
  bool ok = false;
  std::string text;

  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex);
    return given.wait_for(lock, limit, [&] { return answers > 0; });
  }
  bool answered() {
    std::lock_guard lock(mutex);
    return answers > 0;
  }
  int count() {
    std::lock_guard lock(mutex);
    return answers;
  }
  // The success's parsed JSON (fails the test on a failure answer).
  nlohmann::json json() {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ok) << "failed with: " << text;
    if (!ok) return nullptr;
    return nlohmann::json::parse(text);
  }
  std::string failure() {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(ok) << "succeeded with: " << text;
    return ok ? std::string() : text;
  }
};

class KeptAnswer final : public AnswerChannel {
 public:
  explicit KeptAnswer(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void succeed(std::string json_text) override { keep(true, std::move(json_text)); }
  void fail(std::string text) override { keep(false, std::move(text)); }

 private:
  void keep(bool ok, std::string text) {
    {
      std::lock_guard lock(answer_->mutex);
      if (answer_->answers++ == 0) {
        answer_->ok = ok;
        answer_->text = std::move(text);
      }
    }
    answer_->given.notify_all();
  }
  std::shared_ptr<Answer> answer_;
};

// The keys of the outermost object of a JSON text, in the order they are written.
inline std::vector<std::string> top_level_keys(const std::string& text) {
  struct Keys final : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::string> keys;
    int depth = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth, true; }
    bool key(string_t& k) override {
      if (depth == 1) keys.push_back(k);
      return true;
    }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth, true; }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }
  } sax;
  EXPECT_TRUE(nlohmann::json::sax_parse(text, &sax)) << text;
  return sax.keys;
}

// 2026-01-15T12:00:00Z.
inline constexpr std::int64_t kWorldStart = 1768478400000;

struct CommandWorld {
  explicit CommandWorld(bool with_data_dir = true) {
    env.set("APPDATA", (folder / "appdata").string());
    env.set("COMPUTERNAME", "CAJA-1");
    data_dir = folder / "appdata" / "com.norvale.mercavo.connector";
    std::filesystem::create_directories(data_dir);
    SupportServices s;
    s.clock = &clock;
    s.env = &env;
    s.secrets = &secrets;
    s.backend = Backend{{server.base_url(), "clave"}, &platform::system_http()};
    support = open_support_store(data_dir, s);
    EngineOptions options;
    options.start_loops = false;
    live = start_live_engine(support, std::nullopt, /*network_channels=*/true, options);
    services.clock = &clock;
    services.env = &env;
    services.children = &children;
    states = CommandStates{support, live, with_data_dir ? std::optional(data_dir) : std::nullopt};
  }

  ~CommandWorld() {
    if (dispatcher) dispatcher->end_background_work();
  }

  // The dispatcher over the world's states and services (made on first use, so a test may
  // change the services first).
  CommandDispatcher& commands() {
    if (!dispatcher) dispatcher = std::make_unique<CommandDispatcher>(states, services);
    return *dispatcher;
  }

  // Calls the command with the JSON text of its argument object; the answer may come later.
  std::shared_ptr<Answer> call(std::string name, std::string payload = "{}") {
    auto answer = std::make_shared<Answer>();
    CommandCall c{std::move(name), std::move(payload), std::make_unique<KeptAnswer>(answer)};
    const bool taken = commands().handle_invoke(c);
    EXPECT_TRUE(taken) << "not taken";
    return answer;
  }
  std::shared_ptr<Answer> call_bytes(std::string name, std::vector<std::uint8_t> bytes) {
    auto answer = std::make_shared<Answer>();
    CommandCall c{std::move(name), std::move(bytes), std::make_unique<KeptAnswer>(answer)};
    EXPECT_TRUE(commands().handle_invoke(c));
    return answer;
  }
  // Calls and waits for the answer (event-loop commands have it at once).
  std::shared_ptr<Answer> answer_of(std::string name, std::string payload = "{}") {
    auto answer = call(std::move(name), std::move(payload));
    EXPECT_TRUE(answer->wait()) << "no answer";
    return answer;
  }

  // Waits in real time (up to 20 s) for a condition that other threads make true.
  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const LogLine& line : log_tail(*support)) out.push_back(line.level + " " + line.text);
    return out;
  }
  // The lines written to today's log file, without their time.
  std::vector<std::string> log_file_lines() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir / "logs")) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) out.push_back(line.substr(9));
    }
    return out;
  }
  std::vector<Incident> incidents() { return list_incidents(*support); }

  template <class F>
  auto with_state(F f) {
    std::lock_guard lock(live->mutex);
    return f(live->state);
  }

  TempFolder folder;
  std::filesystem::path data_dir;
  platform::VirtualClock clock{kWorldStart};
  platform::FakeEnvironment env;
  platform::FakeSecretProtection secrets;
  platform::FakeChildProcesses children;
  BackendServer server;
  std::shared_ptr<SupportState> support;
  std::shared_ptr<LiveShared> live;
  CommandServices services;
  CommandStates states;
  std::unique_ptr<CommandDispatcher> dispatcher;
};

}  // namespace mercavo::testing
