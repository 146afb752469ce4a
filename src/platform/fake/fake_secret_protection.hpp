/*
 * Protect puts the fixed marker in front of the secret's bytes reversed, and unprotect checks and
 * strips the marker and reverses the rest back, so "abc" becomes "blob:cba" and then "abc" again.
 * Scripted errors hold until cleared with nullopt.
 */
#pragma once
// Secret protection scripted by the test: a reversible, visibly different blob ("blob:" and the
// secret's bytes reversed), or a failure of either direction.

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/secret_protection.hpp"

namespace mercavo::platform {

class FakeSecretProtection final : public SecretProtection {
 public:
  void fail_protect(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    protect_error_ = std::move(error);
  }
  void fail_unprotect(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    unprotect_error_ = std::move(error);
  }
  int protect_calls() {
    std::lock_guard lock(mutex_);
    return protect_calls_;
  }

  std::expected<std::string, std::string> protect(std::string_view secret) override {
    std::lock_guard lock(mutex_);
    // Counted before the error check, so failed protects are counted too; unprotect keeps no
    // count.
    ++protect_calls_;
    if (protect_error_) return std::unexpected(*protect_error_);
    std::string blob(kPrefix);
    blob.append(secret.rbegin(), secret.rend());
    return blob;
  }

  std::expected<std::string, std::string> unprotect(std::string_view blob) override {
    std::lock_guard lock(mutex_);
    if (unprotect_error_) return std::unexpected(*unprotect_error_);
    // Any input without the marker is rejected, including one from another protector.
    if (!blob.starts_with(kPrefix)) return std::unexpected(std::string("no es un blob"));
    blob.remove_prefix(kPrefix.size());
    return std::string(blob.rbegin(), blob.rend());
  }

 private:
  static constexpr std::string_view kPrefix = "blob:";
  std::mutex mutex_;
  std::optional<std::string> protect_error_;
  std::optional<std::string> unprotect_error_;
  int protect_calls_ = 0;
};

}  // namespace mercavo::platform
