# CTest tests for the tests of a zolttest program.
#
# zolttest_discover_tests(<target>
#     [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#     [EXTRA_ARGS arg...] [WORKING_DIRECTORY dir]
#     [PROPERTIES name value...] [TEST_LIST var]
#     [DISCOVERY_TIMEOUT seconds] [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#     [JUNIT_OUTPUT_DIR dir])
#
#   Every test and benchmark of <target> becomes one CTest test named
#   <prefix><name><suffix>, run as `<target> --exact <name> <arg>...`. The
#   program is listed once, after each build (POST_BUILD, the default, or
#   the variable ZOLTTEST_DISCOVERY_MODE) or when CTest runs and the program
#   is newer than the last listing (PRE_TEST), and the listing gives each
#   test DEF_SOURCE_LINE; ignored tests are DISABLED (their command adds
#   --include-ignored, for when a user enables them), integration tests get
#   the label `integration`, benchmarks the label `benchmark`. A selection
#   that matches no test fails (ZOLT_TEST_REQUIRE_MATCH=1); a test that
#   skips itself is skipped for CTest (SKIP_RETURN_CODE 77, or the one given
#   in PROPERTIES, which the program then ends with, ZOLT_TEST_SKIP_STATUS). TEST_LIST names
#   a variable, <target>_TESTS by default, that holds the names within
#   CTest; names whose square brackets do not pair are left out of it, as
#   a CMake list cannot hold them. JUNIT_OUTPUT_DIR gives each test a JUnit
#   file there (ZOLT_TEST_JUNIT_FILE), named after the test. The target's
#   TEST_LAUNCHER and CROSSCOMPILING_EMULATOR run the listing and the tests.
#
# zolttest_add_sharded_tests(<target> SHARDS n
#     [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#     [EXTRA_ARGS arg...] [WORKING_DIRECTORY dir]
#     [PROPERTIES name value...] [JUNIT_OUTPUT_DIR dir])
#
#   n CTest tests <prefix><target>_shard_<i>_of_<n><suffix>, i from 1: each
#   runs the program with TEST_TOTAL_SHARDS=n and TEST_SHARD_INDEX=i-1, so
#   that together they run every test once, in n processes rather than one
#   per test. A shard whose tests all skipped is skipped, as above.
#
# Both set our variables through ENVIRONMENT_MODIFICATION, and LABELS and
# ENVIRONMENT_MODIFICATION given in PROPERTIES are added to theirs.

# The equals signs of a bracket argument that `text` cannot close.
function(_zolttest_equals out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "${equals}" PARENT_SCOPE)
endfunction()

# `value` as a bracket argument.
function(_zolttest_bracket out value)
  _zolttest_equals(equals "${value}")
  set(${out} "[${equals}[${value}]${equals}]" PARENT_SCOPE)
endfunction()

# The properties of one test: `labels` and `env` (for
# ENVIRONMENT_MODIFICATION), then the user's name-value pairs, whose LABELS
# and ENVIRONMENT_MODIFICATION add to ours. Sets <out>_KEYS, the names in
# order, and <out>_<name>, each value.
function(_zolttest_merge_properties out labels env)
  set(keys "")
  set(${out}_LABELS "${labels}")
  set(${out}_ENVIRONMENT_MODIFICATION "${env}")
  set(rest ${ARGN})
  list(LENGTH rest count)
  while(count GREATER 1)
    list(POP_FRONT rest key value)
    math(EXPR count "${count} - 2")
    if(key MATCHES "^(LABELS|ENVIRONMENT_MODIFICATION)$")
      list(APPEND ${out}_${key} "${value}")
    else()
      list(APPEND keys ${key})
      set(${out}_${key} "${value}")
    endif()
  endwhile()
  foreach(key LABELS ENVIRONMENT_MODIFICATION)
    if(NOT "${${out}_${key}}" STREQUAL "")
      list(APPEND keys ${key})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    set(${out}_${key} "${${out}_${key}}" PARENT_SCOPE)
  endforeach()
  set(${out}_KEYS "${keys}" PARENT_SCOPE)
endfunction()

# The launcher and the emulator that run <target>, as add_test would.
function(_zolttest_executor out target)
  get_property(launcher TARGET ${target} PROPERTY TEST_LAUNCHER)
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  if(emulator AND NOT CMAKE_CROSSCOMPILING AND POLICY CMP0158)
    cmake_policy(GET CMP0158 emulator_policy)
    if(emulator_policy STREQUAL "NEW")
      set(emulator "")
    endif()
  endif()
  set(${out} ${launcher} ${emulator} PARENT_SCOPE)
endfunction()

function(zolttest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;DISCOVERY_MODE;JUNIT_OUTPUT_DIR"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zolttest_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST ${target}_TESTS)
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 5)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    set(arg_DISCOVERY_MODE POST_BUILD)
    if(ZOLTTEST_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${ZOLTTEST_DISCOVERY_MODE})
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "zolttest_discover_tests: DISCOVERY_MODE is "
            "${arg_DISCOVERY_MODE}, should be POST_BUILD or PRE_TEST")
  endif()
  if(arg_JUNIT_OUTPUT_DIR)
    get_filename_component(arg_JUNIT_OUTPUT_DIR "${arg_JUNIT_OUTPUT_DIR}"
                           ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()

  # One set of files per call: a target may be discovered twice.
  get_property(counter TARGET ${target} PROPERTY ZOLTTEST_DISCOVERY_COUNTER)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY ZOLTTEST_DISCOVERY_COUNTER ${counter})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_zolttest${counter}")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config_suffix "-$<CONFIG>")
  else()
    set(config_suffix "")
  endif()
  set(args_file "${base}_args${config_suffix}.cmake")
  set(tests_file "${base}_tests${config_suffix}.cmake")
  set(include_file "${base}_include.cmake")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/zolttestAddTests.cmake")
  _zolttest_executor(executor ${target})

  # The arguments travel in a file, as bracket arguments, so that no value
  # needs quoting for a shell or a command line.
  set(args "")
  foreach(pair
      "TEST_TARGET;${target}" "TEST_EXECUTABLE;$<TARGET_FILE:${target}>"
      "TEST_EXECUTOR;${executor}" "TEST_WORKING_DIR;${arg_WORKING_DIRECTORY}"
      "TEST_EXTRA_ARGS;${arg_EXTRA_ARGS}" "TEST_PROPERTIES;${arg_PROPERTIES}"
      "TEST_PREFIX;${arg_TEST_PREFIX}" "TEST_SUFFIX;${arg_TEST_SUFFIX}"
      "TEST_LIST;${arg_TEST_LIST}" "TEST_DISCOVERY_TIMEOUT;${arg_DISCOVERY_TIMEOUT}"
      "TEST_JUNIT_DIR;${arg_JUNIT_OUTPUT_DIR}" "CTEST_FILE;${tests_file}")
    string(FIND "${pair}" ";" split)
    string(SUBSTRING "${pair}" 0 ${split} name)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${pair}" ${split} -1 value)
    _zolttest_bracket(value "${value}")
    string(APPEND args "set(${name} ${value})\n")
  endforeach()
  file(GENERATE OUTPUT "${args_file}" CONTENT "${args}")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}" -D "ZOLTTEST_ARGS_FILE=${args_file}"
              -P "${script}"
      VERBATIM)
    file(WRITE "${include_file}"
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  else()
    string(CONCAT content
      "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
      "  if(NOT EXISTS \"${tests_file}\" OR\n"
      "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
      "     NOT \"${tests_file}\" IS_NEWER_THAN \"${args_file}\")\n"
      "    include(\"${script}\")\n"
      "    zolttest_add_tests(\"${args_file}\")\n"
      "  endif()\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    if(multi_config)
      foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
        file(GENERATE OUTPUT "${base}_include-${config}.cmake"
             CONTENT "${content}" CONDITION $<CONFIG:${config}>)
      endforeach()
      file(WRITE "${include_file}"
           "include(\"${base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake\")\n")
    else()
      file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

function(zolttest_add_sharded_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "SHARDS;TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;JUNIT_OUTPUT_DIR"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zolttest_add_sharded_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SHARDS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "zolttest_add_sharded_tests: SHARDS is "
            "\"${arg_SHARDS}\", should be a positive number")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(arg_JUNIT_OUTPUT_DIR)
    get_filename_component(arg_JUNIT_OUTPUT_DIR "${arg_JUNIT_OUTPUT_DIR}"
                           ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    file(MAKE_DIRECTORY "${arg_JUNIT_OUTPUT_DIR}")
  endif()
  foreach(shard RANGE 1 ${arg_SHARDS})
    set(name "${arg_TEST_PREFIX}${target}_shard_${shard}_of_${arg_SHARDS}${arg_TEST_SUFFIX}")
    math(EXPR index "${shard} - 1")
    _zolttest_merge_properties(user "" "" ${arg_PROPERTIES})
    set(skip_code 77)
    if(DEFINED user_SKIP_RETURN_CODE)
      set(skip_code "${user_SKIP_RETURN_CODE}")
    endif()
    set(env "TEST_TOTAL_SHARDS=set:${arg_SHARDS}" "TEST_SHARD_INDEX=set:${index}"
            "ZOLT_TEST_REQUIRE_MATCH=set:1" "ZOLT_TEST_SKIP_STATUS=set:${skip_code}")
    if(arg_JUNIT_OUTPUT_DIR)
      string(REPLACE ";" "\\;" dir "${arg_JUNIT_OUTPUT_DIR}")
      list(APPEND env "ZOLT_TEST_JUNIT_FILE=set:${dir}/${name}.xml")
    endif()
    add_test(NAME "${name}" COMMAND ${target} ${arg_EXTRA_ARGS}
             WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
    _zolttest_merge_properties(props "" "${env}" SKIP_RETURN_CODE ${skip_code}
                               ${arg_PROPERTIES})
    foreach(key IN LISTS props_KEYS)
      set_tests_properties("${name}" PROPERTIES ${key} "${props_${key}}")
    endforeach()
  endforeach()
endfunction()
