#pragma once
// A full ICE agent (RFC 8445) for one component and one local host candidate, sans-IO: it
// takes STUN datagrams and the time, and gives STUN datagrams to send, the time by which it
// wants to be called again and its connection state. It answers and sends connectivity checks
// (ordinary and triggered), learns peer-reflexive candidates, follows nomination (USE-CANDIDATE
// from the controlling side, or sends it when controlling) and keeps consent (RFC 7675): with no
// answer to its consent checks for `consent_timeout` the state becomes Disconnected.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/random_source.hpp"
#include "rtc/sdp.hpp"
#include "rtc/stun.hpp"

namespace mercavo::rtc {

using Millis = std::int64_t;  // monotonic milliseconds

enum class IceState { New, Checking, Connected, Disconnected, Failed };

struct IceCredentials {
  std::string ufrag;
  std::string pwd;
};

struct IceTimings {
  Millis pacing = 50;      // Ta: one new check per pacing interval
  Millis first_rto = 100;  // first retransmission of a check
  Millis max_rto = 1600;
  int max_transmissions = 7;
  Millis consent_interval = 5000;  // consent checks on the selected pair
  Millis consent_timeout = 30000;  // no consent answer for this long: Disconnected
};

struct StunTransmit {
  platform::SocketAddress destination;
  Bytes bytes;
};

// Candidate priority (RFC 8445 5.1.2.1) for a type preference, local preference and component.
std::uint32_t candidate_priority(CandidateType type, std::uint32_t local_preference = 65535,
                                 int component = 1);

class IceAgent {
 public:
  // `random` draws the checks' transaction ids; it must outlive the agent.
  IceAgent(bool controlling, IceCredentials local, std::uint64_t tie_breaker,
           IceTimings timings = {}, platform::RandomSource* random = &platform::system_random());

  void set_local_candidate(const IceCandidate& candidate) { local_ = candidate; }
  void set_remote_credentials(IceCredentials remote) { remote_creds_ = std::move(remote); }
  void add_remote_candidate(const IceCandidate& candidate, Millis now);

  // A datagram that passed looks_like_stun and parse_stun; anything invalid is dropped.
  void handle_stun(Millis now, const platform::SocketAddress& from, ByteView datagram,
                   const StunMessage& message);
  void handle_timeout(Millis now);

  std::optional<StunTransmit> poll_transmit();
  // The next instant at which handle_timeout has work to do.
  Millis next_timeout(Millis now) const;
  // State changes in the order they happened.
  std::optional<IceState> poll_state();

  IceState state() const { return state_; }
  bool controlling() const { return controlling_; }
  // Where application data (DTLS) goes: the selected pair, or before selection the last
  // address that sent a valid check.
  std::optional<platform::SocketAddress> remote_address() const;
  bool nominated() const { return selected_.has_value(); }
  // True when `from` is an address the agent has validated (a pair's remote).
  bool knows(const platform::SocketAddress& from) const;
  // Why the agent cannot go on (no random bytes for a check's transaction id), once it happened.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  enum class PairState { Waiting, InProgress, Succeeded, Failed };
  struct Pair {
    IceCandidate remote;
    PairState state = PairState::Waiting;
    bool nominate_on_success = false;  // controlled: USE-CANDIDATE seen before success
    bool triggered = false;
  };
  struct Transaction {
    TransactionId id{};
    std::size_t pair = 0;
    Millis next_send = 0;
    Millis rto = 0;
    int sent = 0;
    bool consent = false;
    bool use_candidate = false;
    bool as_controlling = false;
    Bytes request;
  };

  std::size_t pair_for(const IceCandidate& remote, Millis now);
  void start_check(std::size_t pair, Millis now, bool consent);
  void send_transaction(Transaction& t, Millis now);
  void handle_request(Millis now, const platform::SocketAddress& from, ByteView datagram,
                      const StunMessage& message);
  void handle_response(Millis now, const platform::SocketAddress& from, ByteView datagram,
                       const StunMessage& message);
  void select(std::size_t pair, Millis now);
  void set_state(IceState s);
  void respond(const platform::SocketAddress& to, const StunMessage& request, int error = 0);

  bool controlling_;
  IceCredentials local_creds_;
  IceCredentials remote_creds_;
  std::uint64_t tie_breaker_;
  IceTimings timings_;
  IceCandidate local_;
  std::vector<Pair> pairs_;
  std::deque<std::size_t> triggered_;
  std::vector<Transaction> transactions_;
  std::deque<StunTransmit> out_;
  std::deque<IceState> state_changes_;
  IceState state_ = IceState::New;
  std::optional<std::size_t> selected_;
  std::optional<platform::SocketAddress> last_checked_from_;
  Millis next_pacing_ = 0;
  Millis last_consent_ = 0;
  Millis next_consent_ = 0;
  platform::RandomSource* random_;
  std::optional<std::string> failure_;
};

}  // namespace mercavo::rtc
