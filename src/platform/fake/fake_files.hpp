#pragma once
// In-memory files for tests that must drive read failures a real folder cannot produce.

#include <map>
#include <mutex>
#include <optional>

#include "platform/file_system.hpp"

namespace mercavo::platform {

class FakeFiles final : public FileSystem {
 public:
  void put(const std::filesystem::path& path, std::string data) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(data);
  }
  void fail(const std::filesystem::path& path, std::string error) {
    std::lock_guard lock(mutex_);
    errors_[path] = std::move(error);
  }
  // Makes every replace_file of `path` fail with `error`, leaving the stored file as it was.
  void fail_replace(const std::filesystem::path& path, std::string error) {
    std::lock_guard lock(mutex_);
    replace_errors_[path] = std::move(error);
  }
  std::optional<std::string> get(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    if (auto f = files_.find(path); f != files_.end()) return f->second;
    return std::nullopt;
  }

  std::expected<std::string, std::string> read_file(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (auto e = errors_.find(path); e != errors_.end()) return std::unexpected(e->second);
    if (auto f = files_.find(path); f != files_.end()) return f->second;
    return std::unexpected("No se pudo abrir " + path.string() + ": No such file or directory");
  }

  std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                std::string_view data) override {
    std::lock_guard lock(mutex_);
    if (auto e = replace_errors_.find(path); e != replace_errors_.end()) {
      return std::unexpected(e->second);
    }
    files_[path] = std::string(data);
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::string> files_;
  std::map<std::filesystem::path, std::string> errors_;
  std::map<std::filesystem::path, std::string> replace_errors_;
};

}  // namespace mercavo::platform
