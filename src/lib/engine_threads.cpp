/*
 * Builds the engine options the program runs with. Local addresses come from the system, and each
 * thread slot gets a lambda that passes the shared state and the stop signal's token or flag to
 * the real loop. The WebRTC and printer bodies run inside run_supervised, which labels them for
 * the support store.
 */
#include "lib/engine_threads.hpp"

#include "lan/lan_listener.hpp"
#include "lan/network_monitor.hpp"
#include "live/supervised_loop.hpp"
#include "rtc/signalling_loop.hpp"
#include "spool/printer_watch.hpp"

namespace mercavo {

EngineOptions system_engine_options() {
  EngineOptions options;
  options.local_addresses = [] { return list_local_addresses(); };
  EngineThreads& t = options.threads;
  t.lan_listener = [](std::shared_ptr<LanShared> lan, std::shared_ptr<StopSignal> stop) {
    run_lan_listener(std::move(lan), {}, stop->token());
  };
  t.network_monitor = [](std::shared_ptr<LanShared> lan, std::shared_ptr<StopSignal> stop) {
    run_network_monitor(std::move(lan), {}, stop->token());
  };
  t.webrtc = [](std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop) {
    const SupportServices& services = live->support->services;
    // The RTC services are built once per thread start, outside the supervised body, so every
    // restart of the body reuses them.
    const RtcServices rtc = rtc_services(services.backend, *services.clock);
    RtcPollState poll;  // kept across restarts of the body
    run_supervised(*live->support, "webrtc", *stop,
                   [&] { run_rtc_poll_thread(live, rtc, poll, stop->token()); });
  };
  t.printer_watch = [](std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop) {
    run_supervised(*live->support, "impresora", *stop,
                   [&] { run_printer_thread(live, stop->flag()); });
  };
  return options;
}

}  // namespace mercavo
