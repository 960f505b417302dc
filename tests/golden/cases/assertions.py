# Cases of the assertions fixture: conditions that show their values,
# messages, exceptions, matchers and values without operator<<. The reports
# keep their columns: the same expected file holds under g++ and clang.

CASES = [
    case("assertions_serial", "fixture_assertions", SERIAL, status=101,
         exact_columns=True),
]
