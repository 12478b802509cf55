// Tells code which sanitizer it is compiled under. GCC defines a macro for each; clang answers through
// __has_feature instead.
//   QEL_ASAN_BUILD  AddressSanitizer
//   QEL_TSAN_BUILD  ThreadSanitizer
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ASAN_BUILD 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QEL_TSAN_BUILD 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(QEL_ASAN_BUILD)
#define QEL_ASAN_BUILD 1
#endif
#if __has_feature(thread_sanitizer) && !defined(QEL_TSAN_BUILD)
#define QEL_TSAN_BUILD 1
#endif
#endif
