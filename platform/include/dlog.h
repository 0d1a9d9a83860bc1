/* Logging service stand-in: "<priority letter>/<tag>(<pid>): <text>" on stderr. */
#ifndef DLOG_H
#define DLOG_H

#ifdef __cplusplus
extern "C" {
#endif

#define DLOG_API __attribute__((visibility("default")))

typedef enum {
	DLOG_UNKNOWN = 0,
	DLOG_DEFAULT,
	DLOG_VERBOSE,
	DLOG_DEBUG,
	DLOG_INFO,
	DLOG_WARN,
	DLOG_ERROR,
	DLOG_FATAL,
	DLOG_SILENT,
} log_priority;

/* Lines below the level in the environment variable DLOG_LEVEL (a letter
 * V, D, I, W, E, F or a number 2 to 7, or 8 for none; default W) are not
 * printed. The level is read once, at the first line; a line that is
 * neither printed nor captured is not formatted at all. */
DLOG_API int dlog_print(log_priority prio, const char *tag, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

/* Tests: every line, whatever the level, is also handed to cb (NULL stops it).
 * text is the formatted text exactly as given, valid during the call. */
typedef void (*dlog_capture_cb)(int prio, const char *tag, const char *text, void *user_data);
DLOG_API void dlog_set_capture(dlog_capture_cb cb, void *user_data);

#ifdef __cplusplus
}
#endif

#endif /* DLOG_H */
