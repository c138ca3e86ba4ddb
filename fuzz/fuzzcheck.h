// SPDX-License-Identifier: GPL-3.0-or-later
// A check for the fuzz targets: a broken promise of the code under test ends the run
// like a crash, so libFuzzer keeps the input that broke it.
#ifndef FUZZCHECK_H
#define FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                         \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,     \
                         #condition);                                                 \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

#endif // FUZZCHECK_H
