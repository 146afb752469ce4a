#pragma once
// Answering one WebRTC offer fetched from the backend: a UDP socket on the chosen private
// address (on the first free port of the sessions' range, which the firewall rules open), a new
// answering session with that socket as its only host candidate, the offer accepted (candidate
// lines without an IP address removed first), the answer delivered with connector_rtc_answer,
// and the session handed to a thread of its own.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "lan/lan_shared.hpp"
#include "platform/udp_socket.hpp"
#include "rtc/rtc_services.hpp"

namespace mercavo {

// True when the offer line stays: anything but an "a=candidate:" line, or a candidate line
// whose connection address (its fifth field) is an IP address. Host names (mDNS ".local"
// names) and short lines are removed.
bool parse_candidate_line(std::string_view line);

// The offer with the candidate lines removed that parse_candidate_line refuses; pieces are split
// and joined at CR LF, so a text without CR LF passes unchanged.
std::string filter_offer_candidates(std::string_view offer);

// Answers the offer; on success the session runs on its own thread. The error texts are the
// ones the signalling loop shows after "WebRTC: ", among them "los puertos UDP {} a {} están
// ocupados" when every port of the sessions' range is taken on the address.
std::expected<void, std::string> answer_rtc_offer(std::shared_ptr<LanShared> lan,
                                                  const platform::IpAddress& address,
                                                  std::string_view offer, std::string token,
                                                  std::int64_t id, const RtcServices& services);

}  // namespace mercavo
