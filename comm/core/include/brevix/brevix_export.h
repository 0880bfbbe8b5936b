#pragma once

/* Marks the functions that the Brevix library exports; everything else in the
 * library is hidden. On Windows the library is a DLL: its functions are
 * exported when it is built and imported by the programs that use it, built
 * with whatever compiler. BREVIX_STATIC leaves the declarations plain, the
 * calls resolved when linking: through the import library, or from the
 * library's objects that a test links in (the suite's own programs). */
#if defined(_WIN32)
#if defined(BREVIX_BUILDING_LIBRARY)
#define BREVIX_API __declspec(dllexport)
#elif defined(BREVIX_STATIC)
#define BREVIX_API
#else
#define BREVIX_API __declspec(dllimport)
#endif
#elif defined(BREVIX_BUILDING_LIBRARY)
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
