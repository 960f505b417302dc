# Colour through the terminfo database: the escape bytes of the terminal
# TERM names wrap the result words, and only those. The descriptions come
# from ncurses-base's /lib/terminfo, present on every Debian system; for
# xterm-256color "setaf" 2 is ESC [32m and "sgr0" ESC (B ESC [m. MSYSCON
# brings the built-in description, whose bytes the harness itself holds.

XTERM = {"TERM": "xterm-256color", "TERMINFO": "/lib/terminfo"}
ALWAYS = ["--color", "always"]
# 30 ms of sleep is past the warning time and short of the critical one,
# or past both.
WARN_TIMES = dict(NIGHTLY, **XTERM, ZOLT_TEST_TIME_UNIT="1,100000")
CRITICAL_TIMES = dict(NIGHTLY, **XTERM, ZOLT_TEST_TIME_UNIT="1,2")

CASES = [
    case("terminal_color_always", "app", ALWAYS, env=XTERM),
    case("terminal_term_unset", "app", ALWAYS),
    case("terminal_color_never", "app", ["--color", "never"], env=XTERM),
    # Standard output is a pipe here: auto means no colour.
    case("terminal_color_auto", "app", env=XTERM),
    case("terminal_without_colours", "app", ALWAYS,
         env={"TERM": "dumb", "TERMINFO": "/lib/terminfo"}),
    case("terminal_unknown_term", "app", ALWAYS,
         env={"TERM": "zolt-no-such-terminal", "TERMINFO": "/lib/terminfo"}),
    case("terminal_mintty_fallback", "app", ALWAYS,
         env={"TERM": "zolt-no-such-terminal", "MSYSCON": "mintty.exe"}),
    case("terminal_mintty_without_term", "app", ALWAYS,
         env={"MSYSCON": "mintty.exe"}),

    # Every result word of both human formats, and nothing else.
    case("terminal_pretty_serial", "fixture_basic", SERIAL + ALWAYS,
         env=XTERM, status=101),
    case("terminal_terse_serial", "fixture_basic", SERIAL + ALWAYS + ["-q"],
         env=XTERM, status=101),
    case("terminal_list", "fixture_basic", ALWAYS + ["--list"], env=XTERM),
    case("terminal_bench", "fixture_basic", ALWAYS + ["--bench"], env=XTERM),
    case("terminal_warn_time", "fixture_formats",
         SERIAL + UNSTABLE + ALWAYS + ["--report-time", "slow::"],
         env=WARN_TIMES),
    case("terminal_critical_time", "fixture_formats",
         SERIAL + UNSTABLE + ALWAYS + ["--report-time", "slow::"],
         env=CRITICAL_TIMES),
]
