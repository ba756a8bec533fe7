# Proves that the include check (cmake/QuarnRootedIncludes.cmake) refuses an engine file that names
# its own ui/ folder's header by the short path a compiler finds beside it ("ui/news_tab.h" in
# news/), names the file and line, and lets the same header named from the root pass.
#   cmake -DSOURCE_DIR=<source tree> -P this
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR}/cmake/tests/ui_sibling_include
    -P ${SOURCE_DIR}/cmake/QuarnRootedIncludes.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "an engine's include of its own ui/ folder was let through:\n${output}")
endif()
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(NOT output MATCHES "news/peeks_at_its_window\\.cpp: #include \"ui/news_tab\\.h\"")
  message(FATAL_ERROR "the include beside its file was refused, but not named:\n${output}")
endif()
if(output MATCHES "rooted\\.cpp")
  message(FATAL_ERROR "an include named from the root was refused:\n${output}")
endif()
message(STATUS "the include check refuses a ui/ header found beside an engine's file and names it")
