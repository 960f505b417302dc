"""What the black-box test scripts share: a check that raises Failure, the
environment without what would steer the harness under test, and the
option that says forked children may hang in this build.

    sys.path.insert(0, <this folder>); from blackbox import ...
"""

import os

# The harness's own variables and the test protocols it follows (Bazel's,
# GoogleTest's sharding, JUnit report paths).
STEERING = ("ZOLT", "__ZOLT", "TEST_", "GTEST_", "TESTBRIDGE_",
            "XML_OUTPUT_FILE")


class Failure(Exception):
    """A check that did not hold; the message says what was expected."""


def check(cond, what):
    if not cond:
        raise Failure(what)


def clean_env(more=(), **extra):
    """This process's environment less every variable that starts with one
    of STEERING or `more`, plus `extra`."""
    prefixes = STEERING + tuple(more)
    env = {k: v for k, v in os.environ.items() if not k.startswith(prefixes)}
    env.update(extra)
    return env


# A build whose AddressSanitizer runtime does not hold its allocator's locks
# across fork: a child forked while another thread allocates may hang on its
# first allocation. Checks whose tests fork children that go on running
# C++ are skipped there.
FORK_UNSAFE_HEAP = "--heap-not-fork-safe"
FORK_UNSAFE_SKIP = "in this build a forked child may hang in the sanitizer's allocator"


def add_fork_unsafe_heap_option(parser):
    parser.add_argument(FORK_UNSAFE_HEAP, action="store_true",
                        dest="heap_not_fork_safe",
                        help="a forked child that allocates may hang (this "
                        "build's AddressSanitizer runtime)")
