# Cases of the structure fixture: sections, tests named by text, fixtures
# and a shared object, and of two tests of one name, one of them given as
# text. The reports keep their columns: the same expected files hold under
# g++ and clang.

CASES = [
    case("structure_serial", "fixture_structure", SERIAL, status=101,
         exact_columns=True),
    case("structure_in_process", "fixture_structure", SERIAL, status=101,
         env={"ZOLT_TEST_ISOLATE": "0"}, exact_columns=True),
    case("structure_list", "fixture_structure", ["--list"]),
    # Names given as text are selected as any name is.
    case("structure_exact_text", "fixture_structure",
         SERIAL + ["--exact", "parses arguments"], status=101,
         exact_columns=True),
    case("structure_fixture_filter", "fixture_structure",
         SERIAL + ["--show-output", "db::Db::starts"]),
    case("structure_parallel", "fixture_structure", status=101,
         stdout_check="sorted_lines"),
    case("text_duplicates", "fixture_text_duplicates", status=101),
]
