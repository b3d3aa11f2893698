// Whether spandsp, the outside reference the tests cross-check against, is built for this
// system. It is not for Windows: there every spandsp wrapper of the testkit throws, and a test
// with spandsp's cases beside its own skips them (skip_without_spandsp()).
#ifndef VORNAK_TESTKIT_SPANDSP_REFERENCE_H
#define VORNAK_TESTKIT_SPANDSP_REFERENCE_H

namespace test {

bool spandsp_available();

}  // namespace test

// In a GoogleTest test: ends it as skipped where spandsp is not built.
#define skip_without_spandsp()                                      \
    do {                                                            \
        if (!::test::spandsp_available()) {                         \
            GTEST_SKIP() << "spandsp is not built for this system"; \
        }                                                           \
    } while (false)

#endif
