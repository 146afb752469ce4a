/*
 * Runs a DTLS 1.2 endpoint on OpenSSL whose records never touch a socket: a custom BIO queues each
 * written datagram in Impl::out and serves reads from Impl::in, and plaintext read after the
 * handshake collects in Impl::data. The caller passes datagrams to handle_datagram, which queues
 * one, runs drive and then empties the input queue, and it drains output with poll_datagram and
 * poll_data. The peer's certificate is accepted only when its SHA-256 digest equals the
 * fingerprint given at creation, checked in verify_peer and again when the handshake completes.
 * Retransmission delays come from a timer callback that starts at the configured first time-out
 * and doubles.
 */
#include "rtc/dtls.hpp"
#include "base/hex.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace mercavo::rtc {

// Owns the OpenSSL context and connection and the queues filled by the BIO and drive; its address
// is stored as both the BIO's data and SSL ex-data, so it must live as long as ssl.
struct DtlsEndpoint::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  std::deque<Bytes> in;
  std::deque<Bytes> out;
  std::deque<Bytes> data;
  Bytes peer_fingerprint;
  bool fingerprint_mismatch = false;
  // In microseconds; create overwrites it from first_timeout_ms.
  unsigned first_timeout_us = 400000;
  // Holds a reference to the certificate for as long as the endpoint exists.
  std::shared_ptr<const DtlsCertificate> certificate;

  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);  // frees the BIO too
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

namespace {

// Takes only the oldest queued OpenSSL error, then clears the rest so that later calls do not see
// stale entries.
std::string openssl_error_text() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "error desconocido";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  ERR_clear_error();
  return buffer;
}

// Returns none when OpenSSL cannot compute the digest; otherwise the 32 bytes of the SHA-256
// digest.
std::optional<Bytes> sha256_of(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest.data(), &length) != 1) return std::nullopt;
  return Bytes(digest.begin(), digest.begin() + length);
}

// The datagram BIO: each write is one datagram out, each read takes one datagram in.
int bio_write(BIO* bio, const char* buffer, int length) {
  auto* impl = static_cast<DtlsEndpoint::Impl*>(BIO_get_data(bio));
  // A zero or negative length queues nothing and reports 0 bytes written.
  if (length <= 0) return 0;
  // Each write becomes one queued datagram, so the record boundaries chosen by OpenSSL are kept.
  impl->out.emplace_back(buffer, buffer + length);
  return length;
}

int bio_read(BIO* bio, char* buffer, int length) {
  auto* impl = static_cast<DtlsEndpoint::Impl*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  // With nothing queued, the read tells OpenSSL to retry, which drive sees as SSL_ERROR_WANT_READ.
  if (impl->in.empty()) {
    BIO_set_retry_read(bio);
    return -1;
  }
  Bytes datagram = std::move(impl->in.front());
  impl->in.pop_front();
  // A datagram longer than the buffer is cut to the buffer's length; the datagram is removed from
  // the queue either way.
  int n = std::min<int>(length, static_cast<int>(datagram.size()));
  std::memcpy(buffer, datagram.data(), static_cast<std::size_t>(n));
  return n;
}

// A flush succeeds as a no-op and the MTU query reports 1200; every other control command answers
// 0.
long bio_ctrl(BIO*, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
      return 1200;
    default:
      return 0;
  }
}

int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int bio_destroy(BIO*) {
  return 1;
}

BIO_METHOD* datagram_method() {
  // Built once, on first use, and shared by every endpoint; it is never freed.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mercavo-datagram");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    BIO_meth_set_destroy(m, bio_destroy);
    return m;
  }();
  return method;
}

int endpoint_index() {
  // One ex-data slot, allocated once, in which create stores the Impl pointer so that verify_peer
  // and next_timer can reach it from an SSL.
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int verify_peer(int, X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* impl = static_cast<DtlsEndpoint::Impl*>(SSL_get_ex_data(ssl, endpoint_index()));
  // Self-signed certificates are the rule here: only the leaf's fingerprint decides.
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  auto digest = certificate ? sha256_of(certificate) : std::nullopt;
  // A missing certificate, a failed digest or a different digest sets fingerprint_mismatch, which
  // lets drive report the mismatch text instead of OpenSSL's generic error.
  if (!digest || *digest != impl->peer_fingerprint) {
    impl->fingerprint_mismatch = true;
    return 0;
  }
  return 1;
}

unsigned int next_timer(SSL* ssl, unsigned int previous_us) {
  auto* impl = static_cast<DtlsEndpoint::Impl*>(SSL_get_ex_data(ssl, endpoint_index()));
  // OpenSSL passes 0 for the first timer; each later one doubles up to a 10 s cap, so 400 ms, 800
  // ms, 1.6 s, 3.2 s, 6.4 s, then 10 s.
  if (previous_us == 0) return impl->first_timeout_us;
  return std::min(previous_us * 2, 10'000'000u);
}

}  // namespace

std::expected<std::shared_ptr<const DtlsCertificate>, std::string> DtlsCertificate::generate() {
  std::shared_ptr<DtlsCertificate> result(new DtlsCertificate());
  // The members are set as soon as each object exists, so on any later failure the discarded
  // result's destructor frees the key and certificate.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr)
    return std::unexpected("no se pudo crear la clave ECDSA: " + openssl_error_text());
  result->key_ = key;
  X509* x = X509_new();
  if (x == nullptr) return std::unexpected("no se pudo crear el certificado");
  result->x509_ = x;
  std::array<unsigned char, 8> serial{};
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1)
    return std::unexpected("no se pudo crear el certificado: " + openssl_error_text());
  // Clearing the top bit keeps the random 64-bit serial positive as an ASN.1 integer.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // The value 2 denotes X.509 version 3.
  X509_set_version(x, 2);
  // Valid from one day before now until 30 days after it.
  X509_gmtime_adj(X509_getm_notBefore(x), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("mercavo-connector"), -1, -1,
                             0);
  // The issuer equals the subject, and the certificate is signed with its own key: it is
  // self-signed.
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  if (X509_sign(x, key, EVP_sha256()) <= 0)
    return std::unexpected("no se pudo firmar el certificado: " + openssl_error_text());
  auto digest = sha256_of(x);
  if (!digest) return std::unexpected("no se pudo calcular la huella del certificado");
  // Stored in the colon-separated text form announced to the peer.
  result->fingerprint_ = fingerprint_text(*digest);
  return result;
}

DtlsCertificate::~DtlsCertificate() {
  if (x509_ != nullptr) X509_free(static_cast<X509*>(x509_));
  if (key_ != nullptr) EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

std::expected<std::unique_ptr<DtlsEndpoint>, std::string> DtlsEndpoint::create(
    std::shared_ptr<const DtlsCertificate> certificate, bool client, Bytes peer_fingerprint,
    unsigned first_timeout_ms) {
  std::unique_ptr<DtlsEndpoint> e(new DtlsEndpoint());
  e->impl_ = std::make_unique<Impl>();
  e->client_ = client;
  Impl& impl = *e->impl_;
  impl.peer_fingerprint = std::move(peer_fingerprint);
  // Converted to microseconds with a 1 ms floor: 0 becomes 1000 µs and 400 becomes 400000 µs.
  impl.first_timeout_us = std::max(1u, first_timeout_ms) * 1000;
  impl.certificate = certificate;
  ERR_clear_error();
  impl.ctx = SSL_CTX_new(DTLS_method());
  if (impl.ctx == nullptr) return std::unexpected("DTLS: " + openssl_error_text());
  // The minimum and maximum are both pinned, so only DTLS 1.2 can be negotiated.
  SSL_CTX_set_min_proto_version(impl.ctx, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(impl.ctx, DTLS1_2_VERSION);
  SSL_CTX_set_cipher_list(impl.ctx,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305");
  SSL_CTX_set1_groups_list(impl.ctx, "X25519:P-256");
  // The MTU is never queried from the link; it is fixed at 1200 below, matching the BIO's answer.
  SSL_CTX_set_options(impl.ctx, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET);
  SSL_CTX_set_read_ahead(impl.ctx, 1);
  if (SSL_CTX_use_certificate(impl.ctx, static_cast<X509*>(certificate->x509())) != 1 ||
      SSL_CTX_use_PrivateKey(impl.ctx, static_cast<EVP_PKEY*>(certificate->key())) != 1)
    return std::unexpected("DTLS: " + openssl_error_text());
  // The peer must present a certificate, and verify_peer checks its fingerprint in place of chain
  // validation.
  SSL_CTX_set_verify(impl.ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_peer);
  impl.ssl = SSL_new(impl.ctx);
  if (impl.ssl == nullptr) return std::unexpected("DTLS: " + openssl_error_text());
  // This must be set before any handshake step, since verify_peer and next_timer read it back.
  SSL_set_ex_data(impl.ssl, endpoint_index(), &impl);
  BIO* bio = BIO_new(datagram_method());
  BIO_set_data(bio, &impl);
  // One BIO serves both reads and writes; ssl takes ownership of it, and Impl's destructor frees
  // it along with ssl.
  SSL_set_bio(impl.ssl, bio, bio);
  SSL_set_mtu(impl.ssl, 1200);
  DTLS_set_link_mtu(impl.ssl, 1200);
  DTLS_set_timer_cb(impl.ssl, next_timer);
  // The role is fixed here; only a client sends anything when start runs.
  if (client)
    SSL_set_connect_state(impl.ssl);
  else
    SSL_set_accept_state(impl.ssl);
  return e;
}

DtlsEndpoint::~DtlsEndpoint() = default;

// Failed is final: handle_datagram ignores further input, and timers stop.
void DtlsEndpoint::fail(std::string text) {
  state_ = DtlsState::Failed;
  error_ = std::move(text);
}

void DtlsEndpoint::start() {
  // Repeated calls do nothing.
  if (started_) return;
  started_ = true;
  drive();
}

void DtlsEndpoint::drive() {
  SSL* ssl = impl_->ssl;
  if (state_ == DtlsState::Handshaking) {
    ERR_clear_error();
    int r = SSL_do_handshake(ssl);
    // Success still requires the peer's current certificate to match the fingerprint; no
    // certificate, or a different digest, fails the endpoint.
    if (r == 1) {
      X509* peer = SSL_get1_peer_certificate(ssl);
      auto digest = peer ? sha256_of(peer) : std::nullopt;
      if (peer != nullptr) X509_free(peer);
      if (!digest || *digest != impl_->peer_fingerprint) return fail(kFingerprintMismatch);
      state_ = DtlsState::Connected;
    } else {
      int error = SSL_get_error(ssl, r);
      // Waiting for more datagrams is not an error; drive runs again when the next one arrives.
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
      if (impl_->fingerprint_mismatch) return fail(kFingerprintMismatch);
      return fail("DTLS: " + openssl_error_text());
    }
  }
  // Once connected, the loop keeps reading until OpenSSL has no more plaintext, so every record in
  // the datagram just queued is read.
  while (state_ == DtlsState::Connected) {
    std::array<std::uint8_t, 4096> buffer;
    ERR_clear_error();
    int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
    if (n > 0) {
      impl_->data.emplace_back(buffer.begin(), buffer.begin() + n);
      continue;
    }
    int error = SSL_get_error(ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    // A close notify from the peer ends the endpoint as Closed, not Failed.
    if (error == SSL_ERROR_ZERO_RETURN) {
      state_ = DtlsState::Closed;
      return;
    }
    return fail("DTLS: " + openssl_error_text());
  }
}

void DtlsEndpoint::handle_datagram(ByteView datagram) {
  if (state_ == DtlsState::Failed || state_ == DtlsState::Closed) return;
  impl_->in.emplace_back(datagram.begin(), datagram.end());
  // A server counts as started on its first datagram, which lets timeout_ms and handle_timeout
  // start working for it.
  if (!client_) started_ = true;
  drive();
  // A record DTLS could not use is simply gone; never let input pile up.
  impl_->in.clear();
}

void DtlsEndpoint::handle_timeout() {
  // Timers run only while handshaking and after start; a connected endpoint never retransmits
  // here.
  if (state_ != DtlsState::Handshaking || !started_) return;
  ERR_clear_error();
  // A negative result fails the endpoint with the no-response text.
  if (DTLSv1_handle_timeout(impl_->ssl) < 0) fail("DTLS: la tablet no responde al saludo DTLS");
}

std::optional<long> DtlsEndpoint::timeout_ms() const {
  if (state_ != DtlsState::Handshaking || !started_) return std::nullopt;
  timeval tv{};
  if (DTLSv1_get_timeout(impl_->ssl, &tv) != 1) return std::nullopt;
  // Rounds microseconds up, so 1 s and 1 µs gives 1001 ms and the caller never wakes before the
  // timer has run out.
  return static_cast<long>(tv.tv_sec) * 1000 + (static_cast<long>(tv.tv_usec) + 999) / 1000;
}

std::expected<void, std::string> DtlsEndpoint::send(ByteView data) {
  if (state_ != DtlsState::Connected) return std::unexpected("DTLS: la conexión no está abierta");
  ERR_clear_error();
  // One call is one record, and its datagram then waits in poll_datagram.
  int n = SSL_write(impl_->ssl, data.data(), static_cast<int>(data.size()));
  if (n <= 0) return std::unexpected("DTLS: " + openssl_error_text());
  return {};
}

// Returns the oldest queued datagram first, or none when the queue is empty.
std::optional<Bytes> DtlsEndpoint::poll_datagram() {
  if (impl_->out.empty()) return std::nullopt;
  Bytes d = std::move(impl_->out.front());
  impl_->out.pop_front();
  return d;
}

std::optional<Bytes> DtlsEndpoint::poll_data() {
  if (impl_->data.empty()) return std::nullopt;
  Bytes d = std::move(impl_->data.front());
  impl_->data.pop_front();
  return d;
}

}  // namespace mercavo::rtc
