# A stand-in for the rules_cc repository, which Bazel 4 would download: its
# rules are the ones built into Bazel, under the names the real rules_cc
# exports. Enough for the tools Bazel itself loads when it builds C++.

def cc_binary(**kwargs):
    native.cc_binary(**kwargs)


def cc_import(**kwargs):
    native.cc_import(**kwargs)


def cc_library(**kwargs):
    native.cc_library(**kwargs)


def cc_proto_library(**kwargs):
    native.cc_proto_library(**kwargs)


def cc_test(**kwargs):
    native.cc_test(**kwargs)


def cc_toolchain(**kwargs):
    native.cc_toolchain(**kwargs)


def cc_toolchain_suite(**kwargs):
    native.cc_toolchain_suite(**kwargs)


def fdo_prefetch_hints(**kwargs):
    native.fdo_prefetch_hints(**kwargs)


def fdo_profile(**kwargs):
    native.fdo_profile(**kwargs)


def objc_import(**kwargs):
    native.objc_import(**kwargs)


def objc_library(**kwargs):
    native.objc_library(**kwargs)
