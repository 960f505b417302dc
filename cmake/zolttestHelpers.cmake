# zolttest_link_tests(<target> <library>...)
#
# Links each static <library> into <target> whole. A test declared with
# ZOLT_TEST registers itself when its object file is loaded, and nothing else
# refers to that object: linked as an ordinary archive member, it is left out
# and its tests silently vanish. Linked whole, every object of the library is
# kept.
function(zolttest_link_tests target)
  foreach(library IN LISTS ARGN)
    if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" AND NOT APPLE)
      # The GNU linker flags work with any CMake this package supports.
      target_link_libraries(${target} PRIVATE
        "-Wl,--whole-archive" ${library} "-Wl,--no-whole-archive")
    elseif(CMAKE_VERSION VERSION_GREATER_EQUAL 3.24)
      target_link_libraries(${target} PRIVATE
        "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
    else()
      message(FATAL_ERROR "zolttest_link_tests needs CMake 3.24 with this "
              "toolchain; or make ${library} an OBJECT library")
    endif()
  endforeach()
endfunction()

# zolttest_discover_tests() and zolttest_add_sharded_tests(): CTest tests
# for each test, or each shard, of a program.
include("${CMAKE_CURRENT_LIST_DIR}/zolttestDiscoverTests.cmake")
