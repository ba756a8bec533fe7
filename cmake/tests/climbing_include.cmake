# Proves that the include check (cmake/QuarnRootedIncludes.cmake) refuses a path that climbs out of
# its folder in the middle ("store/../../news/news_messages.h", which a compiler finds beside the
# including file) and names the file and line, while an include named from the root passes.
#   cmake -DSOURCE_DIR=<source tree> -P this
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR}/cmake/tests/climbing_include
    -P ${SOURCE_DIR}/cmake/QuarnRootedIncludes.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "an include climbing with \"..\" was let through:\n${output}")
endif()
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(NOT output MATCHES "core/store/climbing\\.cpp: #include \"store/\\.\\./\\.\\./news/news_messages\\.h\"")
  message(FATAL_ERROR "the climbing include was refused, but not named:\n${output}")
endif()
if(output MATCHES "rooted\\.cpp")
  message(FATAL_ERROR "an include named from the root was refused:\n${output}")
endif()
message(STATUS "the include check refuses a path with \"..\" and names it")
