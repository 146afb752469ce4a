#pragma once
// Protection of secrets at rest for the current user (the counterpart of DPAPI): protect() turns
// bytes into an opaque blob that only unprotect() of the same user on the same computer turns
// back. Calls may run on any thread at the same time.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace mercavo::platform {

class SecretProtection {
 public:
  virtual ~SecretProtection() = default;

  // The protected blob of `secret` (never empty, even for an empty secret), or a Spanish text
  // saying why the secret could not be protected.
  virtual std::expected<std::string, std::string> protect(std::string_view secret) = 0;

  // The secret a blob of protect() holds, or a Spanish text when the blob is not one (damaged,
  // made by another user or computer, or with a key that no longer exists).
  virtual std::expected<std::string, std::string> unprotect(std::string_view blob) = 0;
};

// AES-256-GCM under a random 32-byte key kept in the per-user key file
// "$XDG_DATA_HOME/com.norvale.mercavo.connector/secret-key" (else under "$HOME/.local/share"),
// mode 0600 in a folder of mode 0700. The key is made on the first protect(); unprotect() never
// makes one. The variables are read through `env` at every call.
std::unique_ptr<SecretProtection> make_key_file_protection(Environment& env);

// make_key_file_protection over the process environment.
SecretProtection& system_secret_protection();

}  // namespace mercavo::platform
