# What schedulers see when their variables are wrong or a report cannot be
# written: one message naming the variable or the path, status 101, and no
# test run. run_schedulers.py checks the working runs.
#
# ZOLT_TEST_REQUIRE_MATCH=1 (set by the CMake package's discovered tests):
# a selection of no test is an error, status 101; a selection of an ignored
# test is still a selection.

CASES = [
    case("app_shard_index_alone", "app", env={"TEST_SHARD_INDEX": "1"},
         status=101),
    case("app_shard_total_zero", "app",
         env={"TEST_TOTAL_SHARDS": "0", "TEST_SHARD_INDEX": "0"}, status=101),
    case("app_shard_index_word", "app",
         env={"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "one"},
         status=101),
    case("app_shard_index_too_big", "app",
         env={"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "3"}, status=101),
    case("app_junit_file_missing_dir", "app",
         env={"ZOLT_TEST_JUNIT_FILE": "{tmp}/missing/report.xml"}, status=101),
    case("app_json_file_directory", "app",
         env={"ZOLT_TEST_JSON_FILE": "{tmp}"}, status=101),
    case("app_json_file_full", "app", env={"ZOLT_TEST_JSON_FILE": "/dev/full"},
         status=101),
    case("passing_require_match_none", "fixture_passing",
         ["--exact", "math::add"], env={"ZOLT_TEST_REQUIRE_MATCH": "1"},
         status=101),
    case("app_require_match_empty", "app",
         env={"ZOLT_TEST_REQUIRE_MATCH": "1"}, status=101),
    case("passing_require_match_one", "fixture_passing",
         ["--exact", "math::adds"], env={"ZOLT_TEST_REQUIRE_MATCH": "1"}),
    case("passing_require_match_ignored", "fixture_passing",
         ["--exact", "math::slow"], env={"ZOLT_TEST_REQUIRE_MATCH": "1"}),
    case("passing_require_match_skipped", "fixture_passing",
         ["adds", "--skip", "math::"], env={"ZOLT_TEST_REQUIRE_MATCH": "1"},
         status=101),
    # Any other value asks for nothing: an empty run passes.
    case("passing_require_match_off", "fixture_passing",
         ["--exact", "math::add"], env={"ZOLT_TEST_REQUIRE_MATCH": "0"}),
    # The shard's tests, the others counted as filtered out.
    case("passing_shard", "fixture_passing", SERIAL,
         env={"TEST_TOTAL_SHARDS": "2", "TEST_SHARD_INDEX": "1"}),
]
