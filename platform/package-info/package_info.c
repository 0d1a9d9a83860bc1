/* Package manager stand-in: a package is installed when its manifest
 * <dir>/<package>.xml exists; <dir> is $PACKAGE_INFO_DIR or /usr/share/packages. */
#include "package_info.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

struct package_info_s {
	char *package;
};

/* A package name is used as one file name: nothing that could leave the directory. */
static int is_safe_name(const char *s)
{
	size_t n = strlen(s);
	/* The two dot names are refused here because the character test below would let them through. */
	if (n == 0 || n > 128 || strcmp(s, ".") == 0 || strcmp(s, "..") == 0)
		return 0;
	for (size_t i = 0; i < n; i++) {
		char c = s[i];
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		      c == '.' || c == '-' || c == '_'))
			return 0;
	}
	return 1;
}

/* Writes *package_info only on success; the caller then owns the handle and releases it with
   package_info_destroy. */
int package_info_create(const char *package, package_info_h *package_info)
{
	if (!package || !package_info || !is_safe_name(package))
		return PACKAGE_MANAGER_ERROR_INVALID_PARAMETER;
	const char *dir = getenv("PACKAGE_INFO_DIR");
	if (!dir || !*dir)
		dir = "/usr/share/packages";
	char path[4096];
	int n = snprintf(path, sizeof(path), "%s/%s.xml", dir, package);
	/* snprintf returns the length it wanted to write, so 4096 or more means the path was cut
	   short; stat would then look at a different file. */
	if (n < 0 || (size_t)n >= sizeof(path))
		return PACKAGE_MANAGER_ERROR_INVALID_PARAMETER;
	struct stat st;
	/* Since stat follows links, a link to a regular file counts as a manifest, and a stat failure
	   of whatever cause reads as not installed. */
	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
		return PACKAGE_MANAGER_ERROR_NO_SUCH_PACKAGE;
	struct package_info_s *info = calloc(1, sizeof(*info));
	if (!info)
		return PACKAGE_MANAGER_ERROR_OUT_OF_MEMORY;
	/* The handle keeps its own copy, so the caller's string need not outlive this call. */
	info->package = strdup(package);
	if (!info->package) {
		free(info);
		return PACKAGE_MANAGER_ERROR_OUT_OF_MEMORY;
	}
	*package_info = info;
	return PACKAGE_MANAGER_ERROR_NONE;
}

int package_info_destroy(package_info_h package_info)
{
	if (!package_info)
		return PACKAGE_MANAGER_ERROR_INVALID_PARAMETER;
	free(package_info->package);
	free(package_info);
	return PACKAGE_MANAGER_ERROR_NONE;
}
