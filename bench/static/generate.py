#!/usr/bin/env python3
"""Writes the same statically registered tests for zolttest and for
GoogleTest, as users write them: COUNT tests in suites of 100, ten suites to a
file, as ZOLT_TEST in a namespace per suite and as TEST(Suite, name).

    generate.py OUT_DIR COUNT

The files are OUT_DIR/zolt_N.cpp and OUT_DIR/gtest_N.cpp for N from 0 to
COUNT / 1000 (rounded up), less one.
Files are rewritten only when their text changes, so a build does not
recompile them for nothing.
"""

import os
import sys

PER_SUITE = 100
PER_FILE = 1000


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def main():
    out_dir, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    for n in range((count + PER_FILE - 1) // PER_FILE):
        zolt = ["#include <zolt/test.hpp>\n"]
        gtest = ["#include <gtest/gtest.h>\n"]
        first, last = n * PER_FILE, min(count, (n + 1) * PER_FILE)
        for s in range(first // PER_SUITE, (last + PER_SUITE - 1) // PER_SUITE):
            zolt.append(f"namespace parser_{s} {{")
            for i in range(max(first, s * PER_SUITE), min(last, (s + 1) * PER_SUITE)):
                zolt.append(f"ZOLT_TEST(case_{i}) {{ ZOLT_ASSERT_EQ({i} + 1, {i + 1}); }}")
                gtest.append(f"TEST(Parser{s}, Case{i}) {{ EXPECT_EQ({i} + 1, {i + 1}); }}")
            zolt.append(f"}}  // namespace parser_{s}\n")
        write_if_changed(os.path.join(out_dir, f"zolt_{n}.cpp"), "\n".join(zolt))
        write_if_changed(os.path.join(out_dir, f"gtest_{n}.cpp"),
                         "\n".join(gtest) + "\n")


if __name__ == "__main__":
    main()
