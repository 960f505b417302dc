# Run by CTest after the discovered tests are added: TEST_LIST names them.
foreach(test IN LISTS odd_list)
  set_tests_properties("${test}" PROPERTIES COST 7)
endforeach()
