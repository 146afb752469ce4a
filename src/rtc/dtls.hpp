#pragma once
// DTLS 1.2 (OpenSSL) over datagrams handed in and out by the caller: no socket, the records
// pass through a datagram BIO pair of queues. Each endpoint has its own ECDSA P-256 key and
// self-signed certificate; the peer's certificate must have the SHA-256 fingerprint announced in
// its SDP, or the handshake fails. Retransmission happens on handle_timeout (OpenSSL's own timer,
// which runs on the system's clock).

#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "rtc/bytes.hpp"

namespace mercavo::rtc {

// A key and its self-signed certificate with the certificate's SHA-256 fingerprint.
class DtlsCertificate {
 public:
  static std::expected<std::shared_ptr<const DtlsCertificate>, std::string> generate();
  ~DtlsCertificate();
  const std::string& fingerprint() const { return fingerprint_; }  // "AB:CD:..."
  void* key() const { return key_; }                               // EVP_PKEY*
  void* x509() const { return x509_; }                             // X509*

 private:
  DtlsCertificate() = default;
  void* key_ = nullptr;
  void* x509_ = nullptr;
  std::string fingerprint_;
};

enum class DtlsState { Handshaking, Connected, Closed, Failed };

class DtlsEndpoint {
 public:
  // `client`: this side starts the handshake. `peer_fingerprint`: the 32-byte SHA-256 digest the
  // peer's certificate must have. `first_timeout_ms`: the first retransmission time-out.
  static std::expected<std::unique_ptr<DtlsEndpoint>, std::string> create(
      std::shared_ptr<const DtlsCertificate> certificate, bool client, Bytes peer_fingerprint,
      unsigned first_timeout_ms = 400);
  ~DtlsEndpoint();
  DtlsEndpoint(const DtlsEndpoint&) = delete;
  DtlsEndpoint& operator=(const DtlsEndpoint&) = delete;

  // Client: sends the first flight. Server: nothing.
  void start();
  // One received DTLS datagram. Bad records are dropped by DTLS itself; a failed handshake (a
  // fatal alert, a certificate that is not the announced one) moves the state to Failed.
  void handle_datagram(ByteView datagram);
  // Retransmits the last flight when its timer has run out.
  void handle_timeout();
  // Milliseconds until handle_timeout has work, or none.
  std::optional<long> timeout_ms() const;
  // Sends application data (one SCTP packet) once connected.
  std::expected<void, std::string> send(ByteView data);

  std::optional<Bytes> poll_datagram();
  std::optional<Bytes> poll_data();
  DtlsState state() const { return state_; }
  const std::string& error() const { return error_; }
  bool client() const { return client_; }

  struct Impl;

 private:
  DtlsEndpoint() = default;
  void drive();
  void fail(std::string text);

  std::unique_ptr<Impl> impl_;
  bool client_ = false;
  bool started_ = false;
  DtlsState state_ = DtlsState::Handshaking;
  std::string error_;
};

// The text of a fingerprint mismatch.
inline constexpr const char* kFingerprintMismatch =
    "el certificado DTLS de la tablet no coincide con la huella de la oferta";

}  // namespace mercavo::rtc
