# A second configure must hand every compile the same command line as the first, or a second
# `make` command rebuilds everything.
add_test(NAME Build.SecondConfigureKeepsEveryCompileLine
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/configure-check
          -P ${CMAKE_CURRENT_LIST_DIR}/second_configure.cmake.in)
set_tests_properties(Build.SecondConfigureKeepsEveryCompileLine PROPERTIES TIMEOUT 600)
