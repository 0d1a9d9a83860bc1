/* Logging service stand-in. */
#include "dlog.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static pthread_mutex_t capture_lock = PTHREAD_MUTEX_INITIALIZER;
static dlog_capture_cb capture_cb;
static void *capture_user_data;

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
	pthread_mutex_unlock(&capture_lock);
}

int dlog_print(log_priority prio, const char *tag, const char *fmt, ...)
{
	if (!fmt)
		return -22;
	char stack_buf[1024];
	char *text = stack_buf;
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(stack_buf, sizeof(stack_buf), fmt, ap);
	va_end(ap);
	if (n < 0)
		return -5;
	if ((size_t)n >= sizeof(stack_buf)) {
		text = malloc((size_t)n + 1);
		if (!text)
			return -12;
		va_start(ap, fmt);
		vsnprintf(text, (size_t)n + 1, fmt, ap);
		va_end(ap);
	}
	if (!tag)
		tag = "(null)";

	pthread_mutex_lock(&capture_lock);
	if (capture_cb)
		capture_cb(prio, tag, text, capture_user_data);
	pthread_mutex_unlock(&capture_lock);

	if ((int)prio >= level_from_env()) {
		size_t len = strlen(text);
		const char *nl = (len > 0 && text[len - 1] == '\n') ? "" : "\n";
		fprintf(stderr, "%c/%s(%d): %s%s", priority_letter(prio), tag, (int)getpid(), text, nl);
	}
	if (text != stack_buf)
		free(text);
	return n;
}
