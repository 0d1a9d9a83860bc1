// Log lines of the library. A call writes only its own text; the macros add
// the head (unit, function, line) that every line of its layer starts with.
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

// Every line starts with the unit, the function and the line, in one of two
// shapes: the client layer's with a space before the colon, the proxy's
// without. The macros put the head in front of fmt (a string literal, so the
// format check still sees the whole line); fmt is the text after "> ".
#define OV_HEAD "%s : %s(%d) "
#define PROXY_HEAD "%s: %s(%d) "

// Client layer; unit is kUnitResource or kUnitNotification.
#define OV_LOG_AT(prio, unit, func, line, fmt, ...) \
  dlog_print(prio, ::orvane::kClientTag, OV_HEAD "> " fmt, unit, func, line, ##__VA_ARGS__)
#define OV_LOG(prio, unit, fmt, ...) OV_LOG_AT(prio, unit, __func__, __LINE__, fmt, ##__VA_ARGS__)
#define OV_ERR(unit, fmt, ...) OV_LOG(DLOG_ERROR, unit, fmt, ##__VA_ARGS__)
#define OV_INFO(unit, fmt, ...) OV_LOG(DLOG_INFO, unit, fmt, ##__VA_ARGS__)
// A resource-client line written by a helper on behalf of the function func,
// so that it carries the name of the operation the application called.
#define OV_LOG_AS(prio, func, fmt, ...) \
  OV_LOG_AT(prio, ::orvane::kUnitResource, func, __LINE__, fmt, ##__VA_ARGS__)
// The entry trace of exported resource-client functions, senders and handlers.
#define OV_TRACE(unit) \
  dlog_print(DLOG_DEBUG, ::orvane::kClientTag, OV_HEAD ">>>>>>>> called", unit, __func__, __LINE__)

// Proxy: fmt has no newline.
#define PROXY_LOG_AS(prio, func, fmt, ...)                                                 \
  dlog_print(prio, ::orvane::kProxyTag, PROXY_HEAD "> " fmt, ::orvane::proxy_unit(), func, \
             __LINE__, ##__VA_ARGS__)
#define PROXY_LOG(prio, fmt, ...) PROXY_LOG_AS(prio, __func__, fmt, ##__VA_ARGS__)
#define PROXY_ERR(fmt, ...) PROXY_LOG(DLOG_ERROR, fmt, ##__VA_ARGS__)
#define PROXY_WARN(fmt, ...) PROXY_LOG(DLOG_WARN, fmt, ##__VA_ARGS__)
#define PROXY_INFO(fmt, ...) PROXY_LOG(DLOG_INFO, fmt, ##__VA_ARGS__)
// A shared helper writing on behalf of the function named by func.
#define PROXY_ERR_AS(func, fmt, ...) PROXY_LOG_AS(DLOG_ERROR, func, fmt, ##__VA_ARGS__)

#endif  // ORVANE_LOG_H
