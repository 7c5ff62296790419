// Checks for code run in a forked child, where a failed gtest expectation
// would not reach the parent: each failed condition is reported on standard
// error and counted, and the child exits with the count.
#pragma once

#include <stdio.h>

inline int gProblems;

inline void check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "not so: %s\n", what);
        gProblems++;
    }
}
