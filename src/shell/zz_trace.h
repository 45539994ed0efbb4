/*
 * Prints a timestamped trace line to stderr, but only when TW_TRACE is set.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <time.h>
inline void tw_trace(const char* what) {
    if (!std::getenv("TW_TRACE")) return;
    timespec ts; clock_gettime(CLOCK_REALTIME, &ts);
    std::fprintf(stderr, "TRACE %ld.%06ld %s\n", long(ts.tv_sec), long(ts.tv_nsec / 1000), what);
}
