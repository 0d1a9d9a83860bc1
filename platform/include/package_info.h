/* Package manager stand-in: a package is installed when <dir>/<package>.xml exists,
 * <dir> being $PACKAGE_INFO_DIR or /usr/share/packages. */
#ifndef PACKAGE_INFO_H
#define PACKAGE_INFO_H

#ifdef __cplusplus
extern "C" {
#endif

#define PACKAGE_INFO_API __attribute__((visibility("default")))

#define PACKAGE_MANAGER_ERROR_NONE 0
#define PACKAGE_MANAGER_ERROR_INVALID_PARAMETER (-22)
#define PACKAGE_MANAGER_ERROR_OUT_OF_MEMORY (-12)
#define PACKAGE_MANAGER_ERROR_NO_SUCH_PACKAGE ((int)0xFEEB0071)

typedef struct package_info_s *package_info_h;

PACKAGE_INFO_API int package_info_create(const char *package, package_info_h *package_info);
PACKAGE_INFO_API int package_info_destroy(package_info_h package_info);

#ifdef __cplusplus
}
#endif

#endif /* PACKAGE_INFO_H */
