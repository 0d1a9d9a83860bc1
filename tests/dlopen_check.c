/* The library opened with dlopen once the process runs, the way a plugin
 * host takes it: its thread-locals and its facility's sit in the static TLS
 * block, so they must work both in a thread started before the library was
 * opened and in one started after. Prints "ok" or what failed; the argument
 * is the library's path. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>

typedef int (*payload_create_fn)(void **payload);
typedef int (*payload_destroy_fn)(void *payload);
typedef int (*last_result_fn)(void);
typedef void (*set_last_result_fn)(int result);
typedef int (*deinitialize_fn)(void *handle);
typedef int (*parcel_create_fn)(void **parcel);
typedef int (*parcel_write_string_fn)(void *parcel, const char *value);
typedef int (*parcel_destroy_fn)(void *parcel);

static struct {
	payload_create_fn payload_create;
	payload_destroy_fn payload_destroy;
	last_result_fn last_result;
	set_last_result_fn set_last_result;
	deinitialize_fn deinitialize;
	parcel_create_fn parcel_create;
	parcel_write_string_fn parcel_write_string;
	parcel_destroy_fn parcel_destroy;
} lib;

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t opened_cv = PTHREAD_COND_INITIALIZER;
static int opened;

/* One round of calls that read and write the thread-locals; 0 when each
 * gave what it should. */
static int calls(const char *who, int mark)
{
	int failures = 0;
	lib.set_last_result(mark); /* each thread its own */
	int not_a_handle;
	if (lib.deinitialize(&not_a_handle) == 0) { /* the entry check reads the thread's held handles */
		fprintf(stderr, "%s: an address that is no handle was taken for one\n", who);
		failures++;
	}
	if (lib.last_result() != mark) {
		fprintf(stderr, "%s: the last result is %d, not the %d this thread set\n", who, lib.last_result(), mark);
		failures++;
	}
	void *payload = NULL;
	if (lib.payload_create(&payload) != 0 || lib.payload_destroy(payload) != 0) {
		fprintf(stderr, "%s: a payload could not be made and destroyed\n", who);
		failures++;
	}
	for (int i = 0; i < 3; i++) { /* the second and third come from the spares */
		void *parcel = NULL;
		if (lib.parcel_create(&parcel) != 0 || lib.parcel_write_string(parcel, "text") != 0 ||
		    lib.parcel_destroy(parcel) != 0) {
			fprintf(stderr, "%s: parcel %d could not be made, written and destroyed\n", who, i);
			failures++;
		}
	}
	return failures;
}

static void *started_before(void *arg)
{
	(void)arg;
	pthread_mutex_lock(&mu);
	while (!opened)
		pthread_cond_wait(&opened_cv, &mu);
	pthread_mutex_unlock(&mu);
	return (void *)(long)calls("a thread started before dlopen", 11);
}

static void *started_after(void *arg)
{
	(void)arg;
	return (void *)(long)calls("a thread started after dlopen", 12);
}

static int resolve(void *h)
{
	void **slots[] = {(void **)&lib.payload_create, (void **)&lib.payload_destroy, (void **)&lib.last_result,
			  (void **)&lib.set_last_result, (void **)&lib.deinitialize,
			  (void **)&lib.parcel_create, (void **)&lib.parcel_write_string, (void **)&lib.parcel_destroy};
	const char *names[] = {"orvane_payload_create", "orvane_payload_destroy", "get_last_result",
			       "set_last_result", "orvane_resource_deinitialize",
			       "rpc_port_parcel_create", "rpc_port_parcel_write_string", "rpc_port_parcel_destroy"};
	for (unsigned i = 0; i < sizeof slots / sizeof slots[0]; i++) {
		*slots[i] = dlsym(h, names[i]); /* a dependency's symbols too */
		if (*slots[i] == NULL) {
			fprintf(stderr, "no symbol %s\n", names[i]);
			return 1;
		}
	}
	return 0;
}

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: dlopen_check LIBRARY\n");
		return 2;
	}
	pthread_t before, after;
	if (pthread_create(&before, NULL, started_before, NULL) != 0)
		return 2;
	void *h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
	if (h == NULL) {
		fprintf(stderr, "dlopen: %s\n", dlerror());
		return 1;
	}
	if (resolve(h) != 0)
		return 1;
	pthread_mutex_lock(&mu);
	opened = 1;
	pthread_cond_signal(&opened_cv);
	pthread_mutex_unlock(&mu);
	int failures = calls("the main thread", 10);
	if (pthread_create(&after, NULL, started_after, NULL) != 0)
		return 2;
	void *r1, *r2;
	pthread_join(before, &r1);
	pthread_join(after, &r2);
	failures += (int)(long)r1 + (int)(long)r2;
	/* Not closed: a host keeps such a library open, and its singletons
	 * stay reachable only while it is mapped. */
	if (failures != 0)
		return 1;
	printf("ok\n");
	return 0;
}
