/* Last-result stand-in: one value per thread, 0 at thread start. */
#ifndef LAST_RESULT_H
#define LAST_RESULT_H

#ifdef __cplusplus
extern "C" {
#endif

#define LAST_RESULT_API __attribute__((visibility("default")))

LAST_RESULT_API void set_last_result(int result);
LAST_RESULT_API int get_last_result(void);

#ifdef __cplusplus
}
#endif

#endif /* LAST_RESULT_H */
