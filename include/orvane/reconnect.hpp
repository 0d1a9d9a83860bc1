// orvane-resource for C++: connection states as the binding reports them,
// the reconnect policy and its backoff.
#ifndef ORVANE_RECONNECT_HPP
#define ORVANE_RECONNECT_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

namespace orvane {

enum class ConnectionState {
  connecting,    // an attempt to reach the service has started
  connected,     // the service took the connection; handlers are registered
  disconnected,  // the connection is gone
  retrying,      // the next attempt is due in ConnectionEvent::retry_in
  rejected,      // the service refused the connection or is in update-ready mode
  gave_up,       // no more attempts: the policy's limit, or a failure not worth retrying
};

inline const char* to_string(ConnectionState state) noexcept {
  switch (state) {
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::connected: return "connected";
    case ConnectionState::disconnected: return "disconnected";
    case ConnectionState::retrying: return "retrying";
    case ConnectionState::rejected: return "rejected";
    case ConnectionState::gave_up: return "gave up";
  }
  return "unknown";
}

struct ConnectionEvent {
  ConnectionState state = ConnectionState::connecting;
  // The attempt this event belongs to: 0 for the first connection, then 1, 2,
  // ... for the reconnections since the last time the service was reached;
  // `connected` carries the attempt that succeeded.
  unsigned attempt = 0;
  std::chrono::milliseconds retry_in{0};  // retrying only
  // retrying, gave_up: the failure of the attempt before, if it failed at
  // once; connected: the first registration of a handler that failed.
  std::error_code error;
};

// Opt-in: how a Resource reaches the service again after losing it, or when
// it is not there at start. Attempt n waits
//   min(max_delay, initial_delay * multiplier^(n-1)),
// shortened by a random part of up to `jitter` of itself, so that many
// applications restarted together do not all come back at the same moment.
struct ReconnectPolicy {
  std::chrono::milliseconds initial_delay{500};
  std::chrono::milliseconds max_delay{30000};
  double multiplier = 2.0;
  double jitter = 0.2;                    // 0 to 1
  std::optional<unsigned> max_attempts;   // none: try for ever
};

// The wait before attempt `attempt` (1 for the first retry); `random` is in
// [0, 1) and picks the jitter.
inline std::chrono::milliseconds reconnect_delay(const ReconnectPolicy& policy, unsigned attempt,
                                                 double random) noexcept {
  const double cap = static_cast<double>(std::max<long long>(0, policy.max_delay.count()));
  double delay = static_cast<double>(std::max<long long>(0, policy.initial_delay.count()));
  for (unsigned i = 1; i < attempt && delay < cap; ++i) delay *= policy.multiplier;
  delay = std::min(delay, cap);
  delay -= delay * std::clamp(policy.jitter, 0.0, 1.0) * std::clamp(random, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<long long>(delay + 0.5));
}

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_RECONNECT_HPP
