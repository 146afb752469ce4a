#pragma once
// The convention every long-running loop of the live engine follows: the body's failure (an
// exception) is caught, logged as ERROR "Hilo {label}: error interno ({text})", filed once per
// thread as THREAD_PANIC, and after a 500 ms pause the body runs again with the state the loop
// keeps outside it.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "live/stop_signal.hpp"
#include "support/support_state.hpp"

namespace mercavo {

inline constexpr std::string_view kThreadPanicCode = "THREAD_PANIC";

// The failure's text: the message of a std::exception or of a thrown string, else "panic".
std::string panic_message_text(const std::exception_ptr& failure);

// Runs `body` until it returns normally (it does once `stop` is requested) or, after a failure,
// until `stop` is requested. `body` is called again after each failure.
void run_supervised(SupportState& support, std::string_view label, StopSignal& stop,
                    const std::function<void()>& body);

}  // namespace mercavo
