/*
 * Computes ICE candidate priorities and runs IceAgent over a list of candidate pairs. Remote
 * candidates and incoming checks create pairs through pair_for. handle_timeout retransmits due
 * transactions and starts at most one new check per pacing interval, triggered pairs first.
 * Responses move pairs to Succeeded and may select one. Datagrams and state changes wait in out_
 * and state_changes_ until poll_transmit and poll_state drain them. After selection, consent
 * checks refresh last_consent_; when it ages past consent_timeout the state becomes Disconnected.
 */
#include "rtc/ice_agent.hpp"

#include <algorithm>
#include <span>

namespace mercavo::rtc {
namespace {

// Ranks host over peer-reflexive over server-reflexive over relay; the result fills the top byte
// of a priority.
std::uint32_t type_preference(CandidateType type) {
  switch (type) {
    case CandidateType::Host:
      return 126;
    case CandidateType::PeerReflexive:
      return 110;
    case CandidateType::ServerReflexive:
      return 100;
    case CandidateType::Relay:
      return 0;
  }
  return 0;
}

}  // namespace

// Type preference goes in bits 24 and up, the low 16 bits of local_preference in bits 8 to 23, and
// 256 - component in the low byte; the mask keeps a large local_preference out of the type byte. A
// host candidate with the defaults gives 2113929216 + 16776960 + 255 = 2130706431.
std::uint32_t candidate_priority(CandidateType type, std::uint32_t local_preference,
                                 int component) {
  return (type_preference(type) << 24) + ((local_preference & 0xFFFF) << 8) +
         static_cast<std::uint32_t>(256 - component);
}

IceAgent::IceAgent(bool controlling, IceCredentials local, std::uint64_t tie_breaker,
                   IceTimings timings, platform::RandomSource* random)
    : controlling_(controlling),
      local_creds_(std::move(local)),
      tie_breaker_(tie_breaker),
      timings_(timings),
      random_(random) {}

void IceAgent::set_state(IceState s) {
  if (s == state_) return;
  state_ = s;
  state_changes_.push_back(s);
}

// Pairs are keyed by remote address alone: a later candidate with a known address returns the
// existing pair, which keeps its first priority and type. The first new pair moves the agent from
// New to Checking.
std::size_t IceAgent::pair_for(const IceCandidate& remote, Millis now) {
  for (std::size_t i = 0; i < pairs_.size(); ++i)
    if (pairs_[i].remote.address == remote.address) return i;
  pairs_.push_back(Pair{.remote = remote});
  if (state_ == IceState::New) set_state(IceState::Checking);
  if (next_pacing_ == 0) next_pacing_ = now;
  return pairs_.size() - 1;
}

void IceAgent::add_remote_candidate(const IceCandidate& candidate, Millis now) {
  // Only one local candidate: a remote of the other family can never pair with it.
  if (candidate.address.ip.v6 != local_.address.ip.v6 || candidate.address.port == 0) return;
  // At most 32 pairs; further candidates are dropped without notice, and handle_request applies
  // the same cap to new addresses.
  if (pairs_.size() >= 32) return;
  pair_for(candidate, now);
}

// A succeeded pair proves an address, and so does being the source of the last authenticated
// check, even before that address's own pair succeeds.
bool IceAgent::knows(const platform::SocketAddress& from) const {
  for (const auto& p : pairs_)
    if (p.remote.address == from && p.state == PairState::Succeeded) return true;
  return last_checked_from_ && *last_checked_from_ == from;
}

std::optional<platform::SocketAddress> IceAgent::remote_address() const {
  if (selected_) return pairs_[*selected_].remote.address;
  return last_checked_from_;
}

// Builds one Binding request: USERNAME as remote ufrag, colon, local ufrag; PRIORITY as a
// peer-reflexive candidate; the role attribute with the tie-breaker; USE-CANDIDATE only on
// ordinary checks sent while controlling; integrity with the remote password.
void IceAgent::start_check(std::size_t pair, Millis now, bool consent) {
  Transaction t;
  // A predictable id would let anyone on the path answer the check: no id, no check.
  if (failure_) return;
  if (auto drawn = random_->fill(std::as_writable_bytes(std::span(t.id))); !drawn) {
    failure_ = drawn.error();
    return;
  }
  t.pair = pair;
  t.consent = consent;
  t.use_candidate = controlling_ && !consent;
  // Records the role at send time, so a 487 answer flips away from the role this request claimed
  // even if controlling_ changed meanwhile.
  t.as_controlling = controlling_;
  StunWriter w(StunType::BindingRequest, t.id);
  w.add_text(stun_attr::kUsername, remote_creds_.ufrag + ":" + local_creds_.ufrag);
  w.add_u32(stun_attr::kPriority, candidate_priority(CandidateType::PeerReflexive));
  w.add_u64(controlling_ ? stun_attr::kIceControlling : stun_attr::kIceControlled, tie_breaker_);
  if (t.use_candidate) w.add(stun_attr::kUseCandidate, {});
  w.add_integrity(remote_creds_.pwd).add_fingerprint();
  t.request = w.finish();
  t.rto = timings_.first_rto;
  if (!consent) pairs_[pair].state = PairState::InProgress;
  transactions_.push_back(std::move(t));
  send_transaction(transactions_.back(), now);
}

// Sends now and doubles the timeout up to max_rto. With the defaults, sends fall at 0, 100, 300,
// 700, 1500, 3100 and 4700 ms, and handle_timeout gives up at 6300 ms.
void IceAgent::send_transaction(Transaction& t, Millis now) {
  out_.push_back({pairs_[t.pair].remote.address, t.request});
  ++t.sent;
  t.next_send = now + t.rto;
  t.rto = std::min(t.rto * 2, timings_.max_rto);
}

void IceAgent::respond(const platform::SocketAddress& to, const StunMessage& request, int error) {
  StunWriter w(error == 0 ? StunType::BindingSuccess : StunType::BindingError, request.transaction);
  if (error == 0)
    w.add_xor_address(stun_attr::kXorMappedAddress, to);
  else
    w.add_error(error, "Role Conflict");
  w.add_integrity(local_creds_.pwd).add_fingerprint();
  out_.push_back({to, w.finish()});
}

void IceAgent::handle_stun(Millis now, const platform::SocketAddress& from, ByteView datagram,
                           const StunMessage& message) {
  if (message.type == static_cast<std::uint16_t>(StunType::BindingRequest))
    handle_request(now, from, datagram, message);
  else if (message.type == static_cast<std::uint16_t>(StunType::BindingSuccess) ||
           message.type == static_cast<std::uint16_t>(StunType::BindingError))
    handle_response(now, from, datagram, message);
  // Indications (keep-alives) and other methods need nothing.
}

void IceAgent::handle_request(Millis now, const platform::SocketAddress& from, ByteView datagram,
                              const StunMessage& message) {
  auto user = message.username();
  if (!user || !user->starts_with(local_creds_.ufrag + ":")) return;
  if (!stun_integrity_ok(datagram, message, local_creds_.pwd)) return;
  if (from.ip.v6 != local_.address.ip.v6) return;

  // Role conflict (RFC 8445 7.3.1.1): the larger tie-breaker keeps the controlling role.
  if (controlling_) {
    if (auto theirs = message.tie_breaker(stun_attr::kIceControlling)) {
      // Both sides claim controlling: with ours greater or equal, this side keeps the role and
      // answers 487 so the peer switches; otherwise it turns controlled and goes on.
      if (tie_breaker_ >= *theirs) return respond(from, message, 487);
      controlling_ = false;
    }
  } else if (auto theirs = message.tie_breaker(stun_attr::kIceControlled)) {
    // Both sides claim controlled: a greater or equal tie-breaker takes control; a smaller one
    // answers 487.
    if (tie_breaker_ >= *theirs)
      controlling_ = true;
    else
      return respond(from, message, 487);
  }

  // This is answered before the pair cap is checked, so a check from an address that gets no pair
  // is still answered and becomes last_checked_from_.
  respond(from, message);
  last_checked_from_ = from;

  IceCandidate remote;
  remote.address = from;
  remote.type = CandidateType::PeerReflexive;
  // Falls back to the peer-reflexive default, (110 << 24) + 16776960 + 255 = 1862270975.
  remote.priority = message.priority().value_or(candidate_priority(CandidateType::PeerReflexive));
  remote.foundation = "prflx";
  if (pairs_.size() >= 32 && std::none_of(pairs_.begin(), pairs_.end(),
                                          [&](const Pair& p) { return p.remote.address == from; }))
    return;
  std::size_t index = pair_for(remote, now);
  Pair& pair = pairs_[index];
  // The nomination counts only while this side is controlled, judged after any role switch above.
  bool use_candidate = message.has(stun_attr::kUseCandidate) && !controlling_;
  if (pair.state == PairState::Succeeded) {
    if (use_candidate && selected_ != index) select(index, now);
    return;
  }
  if (use_candidate) pair.nominate_on_success = true;
  // A pair is queued only once: never while its check is in flight or already queued. A Failed
  // pair gets another chance by going back to Waiting.
  if (pair.state != PairState::InProgress && !pair.triggered) {
    pair.triggered = true;
    pair.state = PairState::Waiting;
    triggered_.push_back(index);
    // Pulls the pacing clock forward, so the next handle_timeout sends the triggered check at
    // once.
    if (next_pacing_ > now) next_pacing_ = now;
  }
}

void IceAgent::handle_response(Millis now, const platform::SocketAddress& from, ByteView datagram,
                               const StunMessage& message) {
  auto it = std::find_if(transactions_.begin(), transactions_.end(),
                         [&](const Transaction& t) { return t.id == message.transaction; });
  if (it == transactions_.end()) return;
  if (!stun_integrity_ok(datagram, message, remote_creds_.pwd)) return;
  // The transaction is moved out and erased first because start_check below appends to
  // transactions_, which would invalidate it.
  Transaction t = std::move(*it);
  transactions_.erase(it);
  Pair& pair = pairs_[t.pair];
  if (!(from == pair.remote.address)) {
    // Not symmetric: the check fails (RFC 8445 7.2.5.2.1).
    if (!t.consent) pair.state = PairState::Failed;
    return;
  }
  if (message.type == static_cast<std::uint16_t>(StunType::BindingError)) {
    // A 487 to an ordinary check takes the opposite of the role the request claimed and retries
    // the same pair at once. Errors to consent checks change nothing.
    if (message.error_code() == 487 && !t.consent) {
      controlling_ = !t.as_controlling;
      start_check(t.pair, now, false);
    } else if (!t.consent) {
      pair.state = PairState::Failed;
    }
    return;
  }
  if (t.consent) {
    if (selected_ == t.pair) last_consent_ = now;
    return;
  }
  pair.state = PairState::Succeeded;
  pair.triggered = false;
  // A controlling side selects when this check carried USE-CANDIDATE. A controlled side selects
  // when the peer's nomination arrived before this success.
  if (controlling_ ? t.use_candidate : pair.nominate_on_success) {
    if (selected_ != t.pair) select(t.pair, now);
  }
}

void IceAgent::select(std::size_t pair, Millis now) {
  selected_ = pair;
  last_consent_ = now;
  next_consent_ = now + timings_.consent_interval;
  if (state_ != IceState::Disconnected) set_state(IceState::Connected);
}

void IceAgent::handle_timeout(Millis now) {
  // Retransmissions and given-up checks.
  for (std::size_t i = 0; i < transactions_.size();) {
    Transaction& t = transactions_[i];
    if (t.next_send > now) {
      ++i;
      continue;
    }
    if (t.sent >= timings_.max_transmissions) {
      if (!t.consent && pairs_[t.pair].state == PairState::InProgress)
        pairs_[t.pair].state = PairState::Failed;
      // Erasing without advancing i makes the transaction now at index i the next one examined.
      transactions_.erase(transactions_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    send_transaction(t, now);
    ++i;
  }
  // One new check per pacing interval: triggered ones first, then the ordinary list.
  if (now >= next_pacing_ && !remote_creds_.ufrag.empty()) {
    std::optional<std::size_t> next;
    while (!triggered_.empty() && !next) {
      std::size_t p = triggered_.front();
      triggered_.pop_front();
      if (pairs_[p].state == PairState::Waiting) next = p;
    }
    // Ordinary checks stop once a pair is selected. Among Waiting pairs the highest remote
    // priority wins, and ties go to the lower index.
    if (!next && !selected_) {
      std::optional<std::size_t> best;
      for (std::size_t i = 0; i < pairs_.size(); ++i)
        if (pairs_[i].state == PairState::Waiting &&
            (!best || pairs_[i].remote.priority > pairs_[*best].remote.priority))
          best = i;
      next = best;
    }
    if (next) {
      pairs_[*next].triggered = false;
      start_check(*next, now, false);
    }
    next_pacing_ = now + timings_.pacing;
  }
  // Consent freshness on the selected pair.
  if (selected_ && state_ == IceState::Connected) {
    // The test is strictly greater. With last_consent_ at 1000 and the default 30000 ms,
    // Disconnected comes at 31001, the instant next_timeout asks for.
    if (now - last_consent_ > timings_.consent_timeout) {
      set_state(IceState::Disconnected);
    } else if (now >= next_consent_) {
      start_check(*selected_, now, true);
      next_consent_ = now + timings_.consent_interval;
    }
  }
  if (!selected_ && state_ == IceState::Checking && transactions_.empty() && triggered_.empty() &&
      std::all_of(pairs_.begin(), pairs_.end(),
                  [](const Pair& p) { return p.state == PairState::Failed; }))
    set_state(IceState::Failed);
}

Millis IceAgent::next_timeout(Millis now) const {
  Millis next = now + 1000;
  for (const auto& t : transactions_) next = std::min(next, t.next_send);
  // Pacing matters only when handle_timeout could start a check, which is a queued triggered pair
  // or a Waiting pair before selection.
  bool waiting = !triggered_.empty() ||
                 (!selected_ && std::any_of(pairs_.begin(), pairs_.end(), [](const Pair& p) {
                   return p.state == PairState::Waiting;
                 }));
  if (waiting) next = std::min(next, next_pacing_);
  if (selected_ && state_ == IceState::Connected) {
    next = std::min(next, next_consent_);
    // Adds one past the timeout because handle_timeout needs now - last_consent_ to exceed it.
    next = std::min(next, last_consent_ + timings_.consent_timeout + 1);
  }
  return std::max(next, now);
}

std::optional<StunTransmit> IceAgent::poll_transmit() {
  if (out_.empty()) return std::nullopt;
  auto t = std::move(out_.front());
  out_.pop_front();
  return t;
}

std::optional<IceState> IceAgent::poll_state() {
  if (state_changes_.empty()) return std::nullopt;
  auto s = state_changes_.front();
  state_changes_.pop_front();
  return s;
}

}  // namespace mercavo::rtc
