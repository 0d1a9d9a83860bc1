/* Logging service stand-in. */
#include "dlog.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static pthread_mutex_t capture_lock = PTHREAD_MUTEX_INITIALIZER;
static dlog_capture_cb capture_cb;
static void *capture_user_data;
/* Whether a capture callback is installed, readable without the lock, so that
 * a line nobody will see costs a load and a compare. */
static atomic_bool capturing;
/* The shown level, read from the environment at the first line; -1 until then. */
static atomic_int shown_level = -1;

static int level_from_env(void)
{
	const char *v = getenv("DLOG_LEVEL");
	if (!v || !*v)
		return DLOG_WARN;
	static const char letters[] = "??VDIWEF";
	for (int i = DLOG_VERBOSE; i <= DLOG_FATAL; i++)
		if (v[0] == letters[i] || v[0] == letters[i] + 32)
			return i;
	int n = atoi(v);
	return (n >= DLOG_VERBOSE && n <= DLOG_SILENT) ? n : DLOG_WARN;
}

static int level(void)
{
	int l = atomic_load_explicit(&shown_level, memory_order_relaxed);
	if (l < 0) {
		/* Two threads racing here both read the same environment. */
		l = level_from_env();
		atomic_store_explicit(&shown_level, l, memory_order_relaxed);
	}
	return l;
}

static char priority_letter(log_priority prio)
{
	static const char letters[] = "??VDIWEF";
	return (prio >= DLOG_VERBOSE && prio <= DLOG_FATAL) ? letters[prio] : '?';
}

void dlog_set_capture(dlog_capture_cb cb, void *user_data)
{
	pthread_mutex_lock(&capture_lock);
	capture_cb = cb;
	capture_user_data = user_data;
	atomic_store(&capturing, cb != NULL);
	pthread_mutex_unlock(&capture_lock);
}

/* The formatted line in buf, or in a new buffer when it does not fit (the
 * caller frees a result that is not buf); NULL on failure with *rc set. */
static char *format_line(char *buf, size_t size, int *rc, const char *fmt, va_list ap)
{
	va_list again;
	va_copy(again, ap);
	int n = vsnprintf(buf, size, fmt, ap);
	char *text = buf;
	if (n < 0) {
		text = NULL;
		*rc = -5;
	} else if ((size_t)n >= size) {
		text = malloc((size_t)n + 1);
		if (text)
			vsnprintf(text, (size_t)n + 1, fmt, again);
		*rc = text ? n : -12;
	} else {
		*rc = n;
	}
	va_end(again);
	return text;
}

static void show_line(log_priority prio, const char *tag, const char *text)
{
	size_t len = strlen(text);
	const char *nl = (len > 0 && text[len - 1] == '\n') ? "" : "\n";
	fprintf(stderr, "%c/%s(%d): %s%s", priority_letter(prio), tag, (int)getpid(), text, nl);
}

int dlog_print(log_priority prio, const char *tag, const char *fmt, ...)
{
	if (!fmt)
		return -22;
	/* Filter before formatting: most lines are debug lines nobody sees. */
	const int shown = (int)prio >= level();
	if (!shown && !atomic_load_explicit(&capturing, memory_order_relaxed))
		return 0;
	char stack_buf[1024];
	int rc;
	va_list ap;
	va_start(ap, fmt);
	char *text = format_line(stack_buf, sizeof(stack_buf), &rc, fmt, ap);
	va_end(ap);
	if (!text)
		return rc;
	if (!tag)
		tag = "(null)";

	pthread_mutex_lock(&capture_lock);
	if (capture_cb)
		capture_cb(prio, tag, text, capture_user_data);
	pthread_mutex_unlock(&capture_lock);

	if (shown)
		show_line(prio, tag, text);
	if (text != stack_buf)
		free(text);
	return rc;
}
