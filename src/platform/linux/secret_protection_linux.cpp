/*
 * Protects secrets with AES-256-GCM under a 32-byte key kept in a per-user file, so a blob can be
 * read back only with that key file. A blob is a format byte, a 12-byte nonce, the ciphertext and
 * a 16-byte tag, with a fixed associated text bound in. protect gets the key through
 * key_for_protect, which under a mutex reads the key file and creates it when missing or unusable;
 * unprotect only reads it. A new key is written to a temporary file and put in place by link() or
 * rename(), so concurrent processes end up sharing one key file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/linux/descriptor.hpp"
#include "platform/linux/process_lifetime.hpp"
#include "platform/random_source.hpp"
#include "platform/secret_protection.hpp"

namespace mercavo::platform {
namespace {

// Sizes for AES-256-GCM: a 32-byte key, the 12-byte nonce stored in each blob and the 16-byte tag
// at its end.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr unsigned char kFormat = 1;  // first byte of every blob
// Bound to every blob, as the description of the protected data.
constexpr std::string_view kAssociated = "Mercavo Connector";
constexpr std::string_view kFolderName = "com.norvale.mercavo.connector";
constexpr std::string_view kKeyFileName = "secret-key";

using Key = std::array<unsigned char, kKeyBytes>;

std::string os_error(std::string_view what, int err) {
  return fmt::format("{}: {}", what, os_error_text(err));
}

// Frees its OpenSSL cipher context on every return path; callers check ctx for null before using
// it.
struct CipherCtx {
  CipherCtx() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
  EVP_CIPHER_CTX* ctx;
};

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

class KeyFileProtection final : public SecretProtection {
 public:
  explicit KeyFileProtection(Environment& env) : env_(env) {}

  // Each call draws a fresh random nonce, so the same secret protected twice gives different
  // blobs.
  std::expected<std::string, std::string> protect(std::string_view secret) override {
    auto key = key_for_protect();
    if (!key) return std::unexpected(key.error());
    std::array<unsigned char, kNonceBytes> nonce{};
    if (auto ok = system_random().fill(std::as_writable_bytes(std::span(nonce))); !ok) {
      return std::unexpected(ok.error());
    }
    // A 5-byte secret gives 1 + 12 + 5 + 16 = 34 bytes.
    std::string blob(1 + kNonceBytes + secret.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kFormat;
    std::memcpy(out + 1, nonce.data(), kNonceBytes);
    CipherCtx c;
    int len = 0;
    // The chain stops at the first failing step: cipher, nonce length, key and nonce, the
    // associated text with no output, the ciphertext after the nonce, the final step that adds no
    // bytes, then the tag right after the ciphertext.
    const bool ok = c.ctx != nullptr &&
                    EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                    EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce.data()) == 1 &&
                    EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(kAssociated),
                                      static_cast<int>(kAssociated.size())) == 1 &&
                    EVP_EncryptUpdate(c.ctx, out + 1 + kNonceBytes, &len, bytes(secret),
                                      static_cast<int>(secret.size())) == 1 &&
                    EVP_EncryptFinal_ex(c.ctx, out + 1 + kNonceBytes + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                        out + 1 + kNonceBytes + secret.size()) == 1;
    if (!ok) return std::unexpected(std::string("No se pudo cifrar el secreto"));
    return blob;
  }

  std::expected<std::string, std::string> unprotect(std::string_view blob) override {
    // Anything shorter than 29 bytes or with another format byte is refused before the key is
    // read.
    if (blob.size() < 1 + kNonceBytes + kTagBytes ||
        static_cast<unsigned char>(blob[0]) != kFormat) {
      return std::unexpected(std::string("El secreto guardado no tiene la forma esperada"));
    }
    auto key = read_key();
    if (!key) return std::unexpected(key.error());
    // A missing key is an error here, since a new key could not open an existing blob.
    if (!*key) return std::unexpected(std::string("No hay llave para leer el secreto guardado"));
    // For a 34-byte blob this is 34 - 1 - 12 - 16 = 5.
    const std::size_t text_size = blob.size() - 1 - kNonceBytes - kTagBytes;
    const auto* in = bytes(blob);
    std::string secret(text_size, '\0');
    std::array<unsigned char, kTagBytes> tag{};
    std::memcpy(tag.data(), in + 1 + kNonceBytes + text_size, kTagBytes);
    CipherCtx c;
    int len = 0;
    auto* out = reinterpret_cast<unsigned char*>(secret.data());
    // Mirrors protect, taking the nonce from bytes 1 to 12. The expected tag is set before the
    // final step, which fails on a mismatch, so a wrong key, an altered blob or different
    // associated text all end in the error below.
    const bool ok = c.ctx != nullptr &&
                    EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                    EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, (**key).data(), in + 1) == 1 &&
                    EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(kAssociated),
                                      static_cast<int>(kAssociated.size())) == 1 &&
                    EVP_DecryptUpdate(c.ctx, out, &len, in + 1 + kNonceBytes,
                                      static_cast<int>(text_size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, out + len, &len) == 1;
    if (!ok)
      return std::unexpected(std::string("El secreto guardado no se pudo leer con la llave"));
    return secret;
  }

 private:
  // "$XDG_DATA_HOME" when it names an absolute folder, else "$HOME/.local/share".
  std::optional<std::filesystem::path> key_folder() {
    // A value counts only when set, non-empty and starting with '/'; a relative XDG_DATA_HOME
    // falls through to HOME.
    auto absolute =
        [](const std::optional<std::string>& v) -> std::optional<std::filesystem::path> {
      if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
      return std::filesystem::path(*v);
    };
    if (auto data = absolute(env_.get("XDG_DATA_HOME"))) return *data / kFolderName;
    if (auto home = absolute(env_.get("HOME"))) {
      return *home / ".local" / "share" / kFolderName;
    }
    return std::nullopt;
  }

  // The key, none when there is no key file yet, or an error (a key file that is no key counts
  // as none: nothing protected with it could be read back).
  std::expected<std::optional<Key>, std::string> read_key() {
    auto folder = key_folder();
    if (!folder) return std::unexpected(std::string(kNoFolderText));
    const std::filesystem::path path = *folder / kKeyFileName;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      // Only a missing file means no key yet; any other open error is reported.
      if (errno == ENOENT) return std::optional<Key>();
      return std::unexpected(os_error("No se pudo abrir la llave de protección", errno));
    }
    struct stat st {};
    // The key is used only from a regular file owned by this process's effective user.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      return std::unexpected(std::string("La llave de protección no pertenece a este usuario"));
    }
    // A key readable by others is narrowed to its owner again.
    if ((st.st_mode & 077) != 0) (void)::fchmod(fd.get(), 0600);
    Key key{};
    std::size_t got = 0;
    unsigned char extra = 0;
    while (got < kKeyBytes) {
      const ssize_t n = ::read(fd.get(), key.data() + got, kKeyBytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(os_error("No se pudo leer la llave de protección", errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Any length but exactly 32 bytes counts as no key: 31 stops short, and with 33 the extra
    // one-byte read returns 1.
    if (got != kKeyBytes || ::read(fd.get(), &extra, 1) != 0) return std::optional<Key>();
    return std::optional<Key>(key);
  }

  // The mutex makes the check and the creation one step for this object's threads; other processes
  // are settled in write_new_key.
  std::expected<Key, std::string> key_for_protect() {
    std::lock_guard lock(mutex_);
    auto existing = read_key();
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;
    auto folder = key_folder();
    if (!folder) return std::unexpected(std::string(kNoFolderText));
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) {
      return std::unexpected(
          os_error("No se pudo crear la carpeta de la llave de protección", ec.value()));
    }
    (void)::chmod(folder->c_str(), 0700);
    return write_new_key(*folder);
  }

  // Writes a fresh key whole to a private temporary file and puts it in place: by link() when no
  // key file exists (another process that got there first wins, and its key is used), by
  // rename() over a key file that holds no key.
  std::expected<Key, std::string> write_new_key(const std::filesystem::path& folder) {
    // With the pid, the counter gives each attempt its own temporary name, e.g. pid 4242 and count
    // 0 give .secret-key.4242-0.tmp.
    static std::atomic<unsigned> counter{0};
    Key key{};
    if (auto ok = system_random().fill(std::as_writable_bytes(std::span(key))); !ok) {
      return std::unexpected(ok.error());
    }
    const std::filesystem::path path = folder / kKeyFileName;
    const std::filesystem::path temp =
        folder / fmt::format(".{}.{}-{}.tmp", kKeyFileName, ::getpid(), counter.fetch_add(1));
    {
      Descriptor fd(
          ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (fd.get() < 0) {
        return std::unexpected(os_error("No se pudo crear la llave de protección", errno));
      }
      // The key is written and synced before it gets its real name, so the key file is never seen
      // partly written.
      if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
          ::fsync(fd.get()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error("No se pudo guardar la llave de protección", err));
      }
    }
    // link() fails with EEXIST instead of replacing a file, so a key another process just put in
    // place is not overwritten.
    int rc = ::link(temp.c_str(), path.c_str());
    if (rc != 0 && errno == EEXIST) {
      auto theirs = read_key();
      // Their key is valid: ours is dropped and theirs used, so both processes share one key.
      if (theirs && *theirs) {
        ::unlink(temp.c_str());
        return **theirs;
      }
      rc = ::rename(temp.c_str(), path.c_str());
    }
    const int err = errno;
    ::unlink(temp.c_str());
    if (rc != 0) return std::unexpected(os_error("No se pudo guardar la llave de protección", err));
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return key;
  }

  static constexpr std::string_view kNoFolderText =
      "No hay carpeta para la llave de protección (ni XDG_DATA_HOME ni HOME)";

  Environment& env_;
  std::mutex mutex_;
};

}  // namespace

// Each object has its own mutex, so separate instances coordinate only through the key file.
std::unique_ptr<SecretProtection> make_key_file_protection(Environment& env) {
  return std::make_unique<KeyFileProtection>(env);
}

SecretProtection& system_secret_protection() {
  static ProcessLifetime<KeyFileProtection> protection(system_environment());
  return protection.get();
}

}  // namespace mercavo::platform
