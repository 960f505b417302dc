# One step of the package test (tests/package/CMakeLists.txt):
#
#   cmake -D STEP=... -D BUILD_DIR=... -D WORK_DIR=... -D SOURCE_DIR=...
#         -D LIBDIR=... -D GENERATOR=... [-D CXX_COMPILER=...]
#         [-D CXX_FLAGS=...] [-D LINKER_FLAGS=...] -P check_package.cmake
#
# install           installs the built harness into WORK_DIR/prefix and checks
#                   the files and the CMake version its package files ask for
# find_package      builds and tests the consumer project against that install
# pkgconfig_meson   builds and tests a Meson project through zolttest-main.pc
# pkgconfig_make    the same with a plain Makefile
# add_subdirectory  the consumer with the harness's source added, shared
# fetchcontent      the consumer with the harness fetched from its source
#
# A step whose tool is missing prints "skipped: " and the reason.
cmake_minimum_required(VERSION 3.22)
set(prefix "${WORK_DIR}/prefix")
set(work "${WORK_DIR}/${STEP}")
# The oldest CMake a user project may have.
set(oldest_cmake 3.22)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(skip reason)
  message("skipped: ${reason}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("failed (${rc}): ${command}")
  endif()
endfunction()

# Every version the file at `path` asks for with cmake_minimum_required or
# cmake_policy(VERSION) must be one the oldest supported CMake has.
function(check_versions path)
  file(STRINGS "${path}" lines
       REGEX "^[ \t]*(cmake_minimum_required|cmake_policy)\\([ \t]*VERSION")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "VERSION[ \t]+([0-9.]+)" _ "${line}")
    if(CMAKE_MATCH_1 VERSION_GREATER oldest_cmake)
      fail("${path} needs CMake ${CMAKE_MATCH_1}, newer than ${oldest_cmake}: ${line}")
    endif()
  endforeach()
endfunction()

# Configures, builds and tests the consumer project with `uses`, in `work`.
function(build_consumer uses)
  file(REMOVE_RECURSE "${work}")
  run(${CMAKE_CTEST_COMMAND} --build-and-test
      "${SOURCE_DIR}/tests/package/consumer" "${work}/build"
      --build-generator "${GENERATOR}"
      --build-options "-DZOLT_CONSUMER_USES=${uses}"
                      "-DZOLT_SOURCE_DIR=${SOURCE_DIR}"
                      "-DCMAKE_PREFIX_PATH=${prefix}"
                      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
                      "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
                      ${ARGN}
      --test-command ${CMAKE_CTEST_COMMAND} --output-on-failure)
endfunction()

# A project that adds the harness from source builds its libraries only, and
# its own install installs nothing of the harness.
function(check_added_as_dependency)
  file(GLOB_RECURSE built LIST_DIRECTORIES false "${work}/build/*")
  foreach(f IN LISTS built)
    get_filename_component(name "${f}" NAME)
    if(name STREQUAL "zolttest" OR name MATCHES "^zolt_unit_tests$|^fixture_|^example_suite$")
      fail("built by a project that only uses zolttest: ${f}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} --install "${work}/build" --prefix "${work}/installed")
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${work}/installed"
       "${work}/installed/*")
  if(NOT installed STREQUAL "bin/consumer_tests")
    fail("the project's install installed more than its own program: ${installed}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    fail("install failed: ${rc}")
  endif()
  set(cmake_dir "${LIBDIR}/cmake/zolttest")
  foreach(f bin/zolttest include/zolt/test.hpp
            ${cmake_dir}/zolttestConfig.cmake ${cmake_dir}/zolttestConfigVersion.cmake
            ${cmake_dir}/zolttestTargets.cmake ${cmake_dir}/zolttestHelpers.cmake
            ${cmake_dir}/zolttestDiscoverTests.cmake ${cmake_dir}/zolttestAddTests.cmake
            ${LIBDIR}/pkgconfig/zolttest.pc ${LIBDIR}/pkgconfig/zolttest-main.pc)
    if(NOT EXISTS "${prefix}/${f}")
      fail("not installed: ${f}")
    endif()
  endforeach()
  file(GLOB libraries "${prefix}/${LIBDIR}/libzolttest.*")
  if(NOT libraries)
    fail("not installed: ${LIBDIR}/libzolttest")
  endif()
  file(GLOB package_files "${prefix}/${cmake_dir}/*.cmake")
  foreach(f IN LISTS package_files ITEMS "${SOURCE_DIR}/CMakeLists.txt"
          "${SOURCE_DIR}/tests/package/consumer/CMakeLists.txt"
          "${SOURCE_DIR}/tests/package/discovery/CMakeLists.txt")
    check_versions("${f}")
  endforeach()
elseif(STEP STREQUAL "find_package")
  build_consumer(find_package)
elseif(STEP MATCHES "^pkgconfig_(meson|make)$")
  set(tool "${CMAKE_MATCH_1}")
  find_program(PKG_CONFIG pkg-config)
  find_program(TOOL ${tool})
  if(NOT PKG_CONFIG)
    skip("pkg-config not found (apt package pkg-config)")
    return()
  elseif(NOT TOOL)
    skip("${tool} not found (apt package ${tool})")
    return()
  endif()
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  set(ENV{CXX} "${CXX_COMPILER}")
  set(ENV{CXXFLAGS} "${CXX_FLAGS}")
  set(ENV{LDFLAGS} "${LINKER_FLAGS}")
  set(project "${SOURCE_DIR}/tests/package/pkgconfig")
  if(tool STREQUAL "meson")
    run("${TOOL}" setup "${work}" "${project}")
    run("${TOOL}" test -C "${work}" --print-errorlogs)
  else()
    run("${TOOL}" -f "${project}/Makefile" "BUILD=${work}" check)
  endif()
elseif(STEP STREQUAL "add_subdirectory")
  build_consumer(add_subdirectory -DBUILD_SHARED_LIBS=ON)
  file(GLOB_RECURSE shared LIST_DIRECTORIES false "${work}/build/libzolttest.so.*")
  if(NOT shared MATCHES "libzolttest\\.so\\.[0-9]+\\.[0-9]+")
    fail("BUILD_SHARED_LIBS made no libzolttest.so with a version: ${shared}")
  endif()
  check_added_as_dependency()
elseif(STEP STREQUAL "fetchcontent")
  build_consumer(FetchContent)
  check_added_as_dependency()
else()
  fail("unknown STEP: ${STEP}")
endif()
