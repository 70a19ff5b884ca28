#pragma once
// A broken invariant inside a fuzz target: print what broke and abort, so that
// libFuzzer (or the plain driver) keeps the input as a finding.
#include <QString>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                                 \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, #cond, \
                   QString(what).toLocal8Bit().constData());                                   \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)
