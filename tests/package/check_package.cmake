# Installs the built harness into a fresh prefix, then configures, builds and
# tests a consumer project against it. Run with -D BUILD_DIR=... -D WORK_DIR=...
# -D SOURCE_DIR=... [-D CXX_FLAGS=...] [-D CXX_COMPILER=...].
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f bin/zolttest include/zolt/test.hpp lib/cmake/zolttest/zolttestConfig.cmake
          lib/cmake/zolttest/zolttestConfigVersion.cmake)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test
          "${SOURCE_DIR}/tests/package/consumer" "${WORK_DIR}/build"
          --build-generator Ninja
          --build-options "-DCMAKE_PREFIX_PATH=${prefix}"
                          "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                          "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                          "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
          --test-command consumer_tests
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer project failed: ${rc}")
endif()
