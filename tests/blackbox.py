"""What the black-box test scripts share: a check that raises Failure, and
the environment without what would steer the harness under test.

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
