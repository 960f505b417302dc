# Cases of benchmarks: measured with --bench, and run once as tests without
# it. The figures themselves vary from run to run and are normalised to N;
# the unit tests pin their text.

CASES = [
    # Names padded to the longest benchmark name, throughput only where the
    # benchmark set its bytes, an unmeasured benchmark reported all the same,
    # failures (a panic while measuring, an exception) reported FAILED with
    # what they printed, and the run failing because of them.
    case("benches_measured", "fixture_benches", ["--bench"], status=101),
    # The padding comes from every benchmark of the suite, not only from the
    # ones selected; passing benchmarks alone pass the run.
    case("benches_measured_filtered", "fixture_benches",
         ["--bench", "adds", "copies"]),
    # The log has one line per benchmark with the same figures.
    case("benches_measured_log", "fixture_benches",
         ["--bench", "--logfile", "{tmp}/bench.log", "never", "throws"],
         logfile="{tmp}/bench.log", status=101),
    # Without --bench each benchmark is a test, run once (iter calls its
    # function once), unpadded, and failing like a test.
    case("benches_as_tests", "fixture_benches",
         SERIAL + ["--nocapture"], status=101),
    case("benches_as_tests_captured", "fixture_benches",
         SERIAL + ["benches::"], status=101),
]
