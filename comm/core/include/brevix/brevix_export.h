#pragma once

/* Marks the functions that the Brevix library exports; everything else in the
 * library is hidden. */
#if defined(BREVIX_BUILDING_LIBRARY)
#define BREVIX_API __attribute__((visibility("default")))
#else
#define BREVIX_API
#endif

#ifdef __cplusplus
#define BREVIX_EXTERN_C_BEGIN extern "C" {
#define BREVIX_EXTERN_C_END }
#else
#define BREVIX_EXTERN_C_BEGIN
#define BREVIX_EXTERN_C_END
#endif
