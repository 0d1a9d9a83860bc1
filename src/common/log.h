// Log lines of the library. Each format string is written out in full at the
// call, prefix included; the macros add the unit, function and line.
#ifndef ORVANE_LOG_H
#define ORVANE_LOG_H

#include <dlog.h>

namespace orvane {

// A null string prints as "(null)" instead of reaching printf.
inline const char* nz(const char* s) { return s ? s : "(null)"; }

inline constexpr const char kClientTag[] = "OV-RIVAVU-API";
inline constexpr const char kProxyTag[] = "RPC_PORT_PROXY";
inline constexpr const char kUnitResource[] = "orvane_resource";
inline constexpr const char kUnitNotification[] = "orvane_notification";

// Base name of the proxy's unit, as its lines print it.
const char* proxy_unit();

}  // namespace orvane

// Client layer: fmt is "%s : %s(%d) > ...\n"; unit is kUnitResource or kUnitNotification.
#define OV_LOG(prio, unit, fmt, ...) \
  dlog_print(prio, ::orvane::kClientTag, fmt, unit, __func__, __LINE__, ##__VA_ARGS__)
#define OV_ERR(unit, fmt, ...) OV_LOG(DLOG_ERROR, unit, fmt, ##__VA_ARGS__)
#define OV_INFO(unit, fmt, ...) OV_LOG(DLOG_INFO, unit, fmt, ##__VA_ARGS__)
// The entry trace of exported resource-client functions, senders and handlers.
#define OV_TRACE(unit) OV_LOG(DLOG_DEBUG, unit, "%s : %s(%d) >>>>>>>> called")

// Proxy: fmt is "%s: %s(%d) > ..." without a newline.
#define PROXY_LOG(prio, fmt, ...) \
  dlog_print(prio, ::orvane::kProxyTag, fmt, ::orvane::proxy_unit(), __func__, __LINE__, \
             ##__VA_ARGS__)
#define PROXY_ERR(fmt, ...) PROXY_LOG(DLOG_ERROR, fmt, ##__VA_ARGS__)
#define PROXY_WARN(fmt, ...) PROXY_LOG(DLOG_WARN, fmt, ##__VA_ARGS__)
#define PROXY_INFO(fmt, ...) PROXY_LOG(DLOG_INFO, fmt, ##__VA_ARGS__)
// A shared helper writing on behalf of the function named by func.
#define PROXY_LOG_AS(prio, func, fmt, ...) \
  dlog_print(prio, ::orvane::kProxyTag, fmt, ::orvane::proxy_unit(), func, __LINE__, \
             ##__VA_ARGS__)
#define PROXY_ERR_AS(func, fmt, ...) PROXY_LOG_AS(DLOG_ERROR, func, fmt, ##__VA_ARGS__)

#endif  // ORVANE_LOG_H
