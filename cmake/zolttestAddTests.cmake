# Lists a zolttest program once and writes the CTest file that registers
# each of its tests (zolttest_discover_tests). Run after a build as
#
#   cmake -D ZOLTTEST_ARGS_FILE=<file> -P zolttestAddTests.cmake
#
# or included by CTest, which then calls zolttest_add_tests(<file>). The
# arguments file sets TEST_EXECUTABLE and the others as bracket arguments.
#
# The listing is the JSON one, with ZOLT_TEST_LIST_TEST_TYPE=1 adding each
# test's type. A name may hold any character: JSON escapes the control
# characters, so the listing has none, and the ones CMake lists treat
# specially (";", "[", "]") stand in for control characters while the
# listing is split into lines. Each name is then written as a bracket
# argument, which CTest takes as it is.

cmake_policy(PUSH)
cmake_policy(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/zolttestDiscoverTests.cmake")

# A file name for the JUnit report of `name`: the characters file systems
# and shells take in their stead, kept short, told apart from the names
# already given (the variables _zolttest_junit_<file> mark those).
function(_zolttest_junit_file out name)
  string(REGEX REPLACE "[^A-Za-z0-9_.+-]+" "_" file "${name}")
  string(SUBSTRING "${file}" 0 200 file)
  if(DEFINED "_zolttest_junit_${file}")
    set(n 2)
    while(DEFINED "_zolttest_junit_${file}-${n}")
      math(EXPR n "${n} + 1")
    endwhile()
    string(APPEND file "-${n}")
  endif()
  set("_zolttest_junit_${file}" 1 PARENT_SCOPE)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# Whether a CMake list can hold `name`: not when its square brackets do not
# pair, as the list would take the separators after an open one as text.
function(_zolttest_listable out name)
  while(name MATCHES "\\[[^][]*\\]")
    string(REGEX REPLACE "\\[[^][]*\\]" "" name "${name}")
  endwhile()
  if(name MATCHES "[][]")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(zolttest_add_tests args_file)
  include("${args_file}")
  if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(FATAL_ERROR "zolttest_discover_tests: the program does not "
            "exist.\n  Path: '${TEST_EXECUTABLE}'")
  endif()
  # The listing is the whole program: no scheduler's filter applies. CTest
  # runs this in its own process (PRE_TEST), whose environment the tests
  # inherit: it is put back as it was.
  set(listing_env ZOLTC_BOOTSTRAP=1 ZOLT_TEST_LIST_TEST_TYPE=1 TESTBRIDGE_TEST_ONLY)
  foreach(entry IN LISTS listing_env)
    string(REGEX MATCH "^[^=]*" var "${entry}")
    if(DEFINED ENV{${var}})
      set(saved_${var} "$ENV{${var}}")
    endif()
    if(entry MATCHES "=(.*)")
      set(ENV{${var}} "${CMAKE_MATCH_1}")
    else()
      unset(ENV{${var}})
    endif()
  endforeach()
  execute_process(
    COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}"
            --list --format json -Z unstable-options
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  foreach(entry IN LISTS listing_env)
    string(REGEX MATCH "^[^=]*" var "${entry}")
    if(DEFINED saved_${var})
      set(ENV{${var}} "${saved_${var}}")
    else()
      unset(ENV{${var}})
    endif()
  endforeach()
  if(NOT result EQUAL 0)
    string(REPLACE "\n" "\n    " errors "${errors}")
    message(FATAL_ERROR "zolttest_discover_tests: listing the tests failed.\n"
            "  Command: ${TEST_EXECUTOR} ${TEST_EXECUTABLE} --list --format json -Z unstable-options\n"
            "  Result: ${result}\n  Output:\n    ${errors}")
  endif()

  # One bracket guard that no name, path or argument can close.
  _zolttest_equals(equals "${output}${TEST_PREFIX}${TEST_SUFFIX}${TEST_EXTRA_ARGS}${TEST_EXECUTOR}${TEST_EXECUTABLE}${TEST_WORKING_DIR}${TEST_PROPERTIES}${TEST_JUNIT_DIR}")
  set(open "[${equals}[")
  set(close "]${equals}]")

  set(command "")
  foreach(arg IN LISTS TEST_EXECUTOR ITEMS "${TEST_EXECUTABLE}")
    string(APPEND command " ${open}${arg}${close}")
  endforeach()
  set(extra "")
  foreach(arg IN LISTS TEST_EXTRA_ARGS)
    string(APPEND extra " ${open}${arg}${close}")
  endforeach()
  if(TEST_JUNIT_DIR)
    file(MAKE_DIRECTORY "${TEST_JUNIT_DIR}")
    string(REPLACE ";" "\\;" junit_dir "${TEST_JUNIT_DIR}")
  endif()
  # The user's properties, once: what every test shares, and the labels and
  # environment that add to each test's own.
  _zolttest_merge_properties(user "" "" ${TEST_PROPERTIES})
  # A test that skips itself is skipped for CTest too: the program ends
  # with this status only when every test it ran skipped (or was ignored).
  # The user's SKIP_RETURN_CODE, when given, is the one.
  set(skip_code 77)
  if(DEFINED user_SKIP_RETURN_CODE)
    set(skip_code "${user_SKIP_RETURN_CODE}")
  endif()
  set(shared " WORKING_DIRECTORY ${open}${TEST_WORKING_DIR}${close} SKIP_RETURN_CODE ${open}${skip_code}${close}")
  foreach(key IN LISTS user_KEYS)
    if(NOT key MATCHES "^(LABELS|ENVIRONMENT_MODIFICATION)$")
      string(APPEND shared " ${key} ${open}${user_${key}}${close}")
    endif()
  endforeach()

  # Most tests need no decoding: unit tests, not ignored, whose names hold
  # no escape and nothing that a CMake list or a command line treats
  # specially, with a known source line. A regular expression turns all of
  # their lines into CTest code at once, writing exactly what the loop
  # below writes for each of the others.
  set(fast_code "")
  set(fast_names "")
  set(rest "${output}")
  if(NOT TEST_JUNIT_DIR)
    set(fast "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"([^][\"\\;-][^][\"\\;]*)\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"([^\"\\]+)\", \"start_line\": ([1-9][0-9]*), \"start_col\": [0-9]+, \"end_line\": [0-9]+, \"end_col\": [0-9]+, \"test_type\": \"unit\" }\n")
    set(env "ZOLT_TEST_REQUIRE_MATCH=set:1" "ZOLT_TEST_SKIP_STATUS=set:${skip_code}"
            ${user_ENVIRONMENT_MODIFICATION})
    set(properties "${shared} ENVIRONMENT_MODIFICATION ${open}${env}${close}")
    if(NOT "${user_LABELS}" STREQUAL "")
      string(APPEND properties " LABELS ${open}${user_LABELS}${close}")
    endif()
    # A replacement writes a backslash twice.
    foreach(part TEST_PREFIX TEST_SUFFIX command extra properties)
      string(REPLACE "\\" "\\\\" r_${part} "${${part}}")
    endforeach()
    set(test "${open}${r_TEST_PREFIX}\\1${r_TEST_SUFFIX}${close}")
    string(CONCAT code
      "add_test(${test}${r_command} --exact ${open}\\1${close}${r_extra})\n"
      "set_tests_properties(${test} PROPERTIES${r_properties}"
      " DEF_SOURCE_LINE ${open}\\2:\\3${close})\n")
    string(REGEX REPLACE "${fast}" "${code}" fast_code "${output}")
    string(REGEX REPLACE "\n{[^\n]*" "" fast_code "\n${fast_code}")
    string(REGEX REPLACE "^\n" "" fast_code "${fast_code}")
    string(REGEX REPLACE "${fast}" "" rest "${output}")
    # The names for TEST_LIST: these have no square brackets of their own.
    _zolttest_listable(listable "${TEST_PREFIX}x${TEST_SUFFIX}")
    if(listable)
      string(REPLACE ";" "\\;" name "${TEST_PREFIX}\\1${TEST_SUFFIX}\n")
      string(REGEX REPLACE "${fast}" "${name}" fast_names "${output}")
      string(REGEX REPLACE "\n{[^\n]*" "" fast_names "\n${fast_names}")
      string(STRIP "${fast_names}" fast_names)
      string(REPLACE "\n" ";" fast_names "${fast_names}")
    endif()
  endif()

  string(ASCII 1 semicolon)
  string(ASCII 2 open_square)
  string(ASCII 3 close_square)
  string(REPLACE ";" "${semicolon}" rest "${rest}")
  string(REPLACE "[" "${open_square}" rest "${rest}")
  string(REPLACE "]" "${close_square}" rest "${rest}")
  string(REPLACE "\n" ";" lines "${rest}")

  # The CTest file grows in a temporary file, a hundred tests at a time:
  # appending to one long string costs time in proportion to its length.
  set(partial "${CTEST_FILE}.partial")
  file(WRITE "${partial}" "${fast_code}")
  set(script "")
  set(pending 0)
  set(names "${fast_names}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^{ \"type\": \"(test|benchmark)\", \"event\": \"discovered\", ")
      continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    string(REPLACE "${semicolon}" ";" line "${line}")
    string(REPLACE "${open_square}" "[" line "${line}")
    string(REPLACE "${close_square}" "]" line "${line}")
    string(JSON name GET "${line}" name)
    string(JSON path GET "${line}" source_path)
    # What follows the strings has a fixed form; an escaped string cannot
    # hold a bare quote, so nothing in a name can match these.
    string(REGEX MATCH "\"ignore\": (true|false), \"ignore_message\": " _ "${line}")
    set(ignore ${CMAKE_MATCH_1})
    string(REGEX MATCH "\"start_line\": ([0-9]+), \"start_col\": [0-9]+, \"end_line\": [0-9]+, \"end_col\": [0-9]+, \"test_type\": \"([a-z]+)\" }$" _ "${line}")
    set(source_line ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})

    set(test "${TEST_PREFIX}${name}${TEST_SUFFIX}")
    # An ignored test runs when a user enables it. A name that looks like
    # an option comes after "--".
    set(args "${extra}")
    if(ignore STREQUAL "true")
      set(args " --include-ignored${extra}")
    endif()
    if(name MATCHES "^-.")
      string(APPEND script "add_test(${open}${test}${close}${command} --exact${args} -- ${open}${name}${close})\n")
    else()
      string(APPEND script "add_test(${open}${test}${close}${command} --exact ${open}${name}${close}${args})\n")
    endif()

    set(labels ${user_LABELS})
    if(type STREQUAL "integration")
      list(APPEND labels integration)
    endif()
    if(kind STREQUAL "benchmark")
      list(APPEND labels benchmark)
    endif()
    set(env "ZOLT_TEST_REQUIRE_MATCH=set:1" "ZOLT_TEST_SKIP_STATUS=set:${skip_code}")
    if(TEST_JUNIT_DIR)
      _zolttest_junit_file(file "${test}")
      list(APPEND env "ZOLT_TEST_JUNIT_FILE=set:${junit_dir}/${file}.xml")
    endif()
    list(APPEND env ${user_ENVIRONMENT_MODIFICATION})
    string(APPEND script "set_tests_properties(${open}${test}${close} PROPERTIES${shared} ENVIRONMENT_MODIFICATION ${open}${env}${close}")
    if(NOT labels STREQUAL "")
      string(APPEND script " LABELS ${open}${labels}${close}")
    endif()
    if(NOT path STREQUAL "" AND source_line GREATER 0)
      string(APPEND script " DEF_SOURCE_LINE ${open}${path}:${source_line}${close}")
    endif()
    if(ignore STREQUAL "true")
      string(APPEND script " DISABLED TRUE")
    endif()
    string(APPEND script ")\n")
    math(EXPR pending "${pending} + 1")
    if(pending EQUAL 100)
      file(APPEND "${partial}" "${script}")
      set(script "")
      set(pending 0)
    endif()

    _zolttest_listable(listable "${test}")
    if(listable)
      string(REPLACE ";" "\\;" test "${test}")
      list(APPEND names "${test}")
    endif()
  endforeach()
  string(APPEND script "set(${TEST_LIST} ${open}${names}${close})\n")
  file(APPEND "${partial}" "${script}")
  file(RENAME "${partial}" "${CTEST_FILE}")
endfunction()

cmake_policy(POP)

if(DEFINED ZOLTTEST_ARGS_FILE)
  zolttest_add_tests("${ZOLTTEST_ARGS_FILE}")
endif()
