// Counts the system allocations of a benchmark program: malloc, calloc and realloc are wrapped (link the
// program with -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc) and each call adds one to
// gSystemAllocs. Include it in exactly one file of the program. Single-threaded counting: the steady loops
// that read it run on one thread.
#pragma once
#include <cstddef>

inline long gSystemAllocs = 0;

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);
void* __wrap_malloc(size_t n) {
    ++gSystemAllocs;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t size) {
    ++gSystemAllocs;
    return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t n) {
    ++gSystemAllocs;
    return __real_realloc(p, n);
}
}
