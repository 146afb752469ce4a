#pragma once
// In-memory files and folders for tests that must drive failures a real folder cannot produce
// (a full disk, a rename refused, a folder that cannot be listed). Folders exist once created or
// once a file was put inside them; a failure scripted for a path applies to every operation on it
// named by `Op` until cleared. Every file and folder belongs to the administrator and only its
// owner may change it, unless the test says otherwise with set_ownership.

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/file_system.hpp"

namespace mercavo::platform {

class FakeFiles final : public FileSystem {
 public:
  enum class Op { read, replace, append, create_directories, list, remove, ownership };

  void put(const std::filesystem::path& path, std::string data) {
    std::lock_guard lock(mutex_);
    add_parents(path);
    files_[path] = std::move(data);
  }
  // Makes reads of `path` fail with `error` (kept from the first version of this fake).
  void fail(const std::filesystem::path& path, std::string error) {
    fail_on(Op::read, path, std::move(error));
  }
  void fail_on(Op op, const std::filesystem::path& path, std::string error) {
    std::lock_guard lock(mutex_);
    errors_[{op, path}] = std::move(error);
  }
  // Makes every replace_file of `path` fail with `error`, leaving the stored file as it was.
  void fail_replace(const std::filesystem::path& path, std::string error) {
    fail_on(Op::replace, path, std::move(error));
  }
  void clear_failures() {
    std::lock_guard lock(mutex_);
    errors_.clear();
  }
  std::optional<std::string> get(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    auto f = files_.find(path);
    if (f == files_.end()) return std::nullopt;
    return f->second;
  }
  // What ownership() reports for the path from now on (also for a path that holds nothing).
  void set_ownership(const std::filesystem::path& path, PathOwnership ownership) {
    std::lock_guard lock(mutex_);
    ownerships_[path] = ownership;
  }
  bool has_folder(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return folders_.contains(path);
  }
  // How many times each operation ran on a path (failed runs included).
  int calls(Op op, const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return calls_[{op, path}];
  }

  std::expected<std::string, std::string> read_file(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::read, path)) return std::unexpected(*e);
    if (auto f = files_.find(path); f != files_.end()) return f->second;
    return std::unexpected("No se pudo abrir " + path.string() + ": No such file or directory");
  }

  std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                std::string_view contents) override {
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::replace, path)) return std::unexpected(*e);
    // Replacing never needed the folder to be created first by this fake's older users.
    add_parents(path);
    files_[path] = std::string(contents);
    return {};
  }

  // Private files are stored like any other; `is_private` tells which were saved so.
  std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                        std::string_view contents) override {
    auto result = replace_file(path, contents);
    if (result) {
      std::lock_guard lock(mutex_);
      private_.insert(path);
    }
    return result;
  }
  bool is_private(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return private_.contains(path);
  }

  // Public files are stored like any other, as the administrator's, which the saver is.
  std::expected<void, std::string> replace_public_file(const std::filesystem::path& path,
                                                       std::string_view contents) override {
    auto result = replace_file(path, contents);
    if (result) {
      std::lock_guard lock(mutex_);
      ownerships_.erase(path);
    }
    return result;
  }

  std::expected<PathOwnership, std::string> ownership(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::ownership, path)) return std::unexpected(*e);
    if (auto o = ownerships_.find(path); o != ownerships_.end()) return o->second;
    PathOwnership o{.owned_by_administrator = true};
    if (files_.contains(path)) {
      o.kind = PathOwnership::Kind::file;
    } else if (folders_.contains(path)) {
      o.kind = PathOwnership::Kind::folder;
    } else {
      return missing_folder(path);
    }
    return o;
  }

  // The saver is the administrator: a folder scripted as another's, or anything but a folder,
  // is refused; scripted failures of create_directories apply.
  std::expected<void, std::string> make_public_folder(const std::filesystem::path& path) override {
    {
      std::lock_guard lock(mutex_);
      if (auto o = ownerships_.find(path); o != ownerships_.end()) {
        if (o->second.kind != PathOwnership::Kind::folder || !o->second.owned_by_administrator) {
          return std::unexpected(path.string() + " no es una carpeta del administrador");
        }
        o->second.writable_by_others = false;
      }
      if (files_.contains(path)) return std::unexpected(path.string() + " no es una carpeta");
    }
    return create_directories(path);
  }

  std::expected<void, std::string> append_file(const std::filesystem::path& path,
                                               std::string_view contents) override {
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::append, path)) return std::unexpected(*e);
    if (!folders_.contains(path.parent_path())) return missing_folder(path);
    files_[path].append(contents);
    return {};
  }

  std::expected<void, std::string> create_directories(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::create_directories, path)) return std::unexpected(*e);
    for (auto p = path; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
      folders_.insert(p);
    }
    return {};
  }

  std::expected<std::vector<std::string>, std::string> list_directory(
      const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::list, path)) return std::unexpected(*e);
    if (!folders_.contains(path)) return missing_folder(path);
    std::vector<std::string> names;
    for (const auto& [file, data] : files_) {
      if (file.parent_path() == path) names.push_back(file.filename().string());
    }
    for (const auto& folder : folders_) {
      if (folder.parent_path() == path && folder != path) {
        names.push_back(folder.filename().string());
      }
    }
    return names;
  }

  // Runs at the start of every remove_file, with no lock of this fake held.
  std::function<void(const std::filesystem::path&)> before_remove;

  std::expected<void, std::string> remove_file(const std::filesystem::path& path) override {
    if (before_remove) before_remove(path);
    std::lock_guard lock(mutex_);
    if (auto e = scripted(Op::remove, path)) return std::unexpected(*e);
    if (files_.erase(path) == 0) return missing_folder(path);
    return {};
  }

 private:
  std::optional<std::string> scripted(Op op, const std::filesystem::path& path) {
    ++calls_[{op, path}];
    if (auto e = errors_.find({op, path}); e != errors_.end()) return e->second;
    return std::nullopt;
  }
  static std::unexpected<std::string> missing_folder(const std::filesystem::path& path) {
    return std::unexpected(path.string() + ": No such file or directory");
  }
  void add_parents(const std::filesystem::path& path) {
    for (auto p = path.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
      folders_.insert(p);
    }
  }

  std::mutex mutex_;
  std::map<std::filesystem::path, std::string> files_;
  std::set<std::filesystem::path> folders_ = {"/"};
  std::set<std::filesystem::path> private_;
  std::map<std::pair<Op, std::filesystem::path>, std::string> errors_;
  std::map<std::pair<Op, std::filesystem::path>, int> calls_;
  std::map<std::filesystem::path, PathOwnership> ownerships_;
};

}  // namespace mercavo::platform
