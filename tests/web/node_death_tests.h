// Included first into every test compiled to WebAssembly for node: a
// module cannot start a second process there, so a death test skips the
// rest of its test (reported as skipped) instead of not compiling.
#pragma once

#include <gtest/gtest.h>

#if !GTEST_HAS_DEATH_TEST
// The dead branch still compiles the statement, so its names count as used and its errors still
// show, but it never runs. The predicate and regex are dropped by the preprocessor and are not
// even type-checked. No semicolon ends the macro: the caller's closes it, and a message streamed
// after the call joins the skip text.
#define EXPECT_EXIT(statement, predicate, regex)                                                   \
    if (false) {                                                                                   \
        statement;                                                                                 \
    } else                                                                                         \
        GTEST_SKIP() << "no death tests under node"
// GTEST_SKIP returns from the enclosing function, which must therefore return void; inside a
// helper, only the helper ends and its caller runs on.
#define ASSERT_EXIT(statement, predicate, regex)                                                   \
    if (false) {                                                                                   \
        statement;                                                                                 \
    } else                                                                                         \
        GTEST_SKIP() << "no death tests under node"
// Unlike the usual EXPECT form, this one also returns, so checks placed after it do not run.
#define EXPECT_DEATH(statement, regex)                                                             \
    if (false) {                                                                                   \
        statement;                                                                                 \
    } else                                                                                         \
        GTEST_SKIP() << "no death tests under node"
// A failure recorded before this point still makes the test fail, not skip.
#define ASSERT_DEATH(statement, regex)                                                             \
    if (false) {                                                                                   \
        statement;                                                                                 \
    } else                                                                                         \
        GTEST_SKIP() << "no death tests under node"
#endif
