#pragma once

#include <cstdio>
#include <ctime>

// Prints the monotonic clock in nanoseconds: the runner subtracts the moment it started the
// process (the same clock) to get the time from process start to this point.
inline void printMonotonicNow(const char *label)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld\n", label, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}
