# Builds one probe of quarn_add_layering_check (cmake/QuarnLibraries.cmake) and checks the outcome:
#   cmake -DBUILD_DIR=<build folder> -DTARGET=<probe> -DHEADER=<header> -DEXPECT=SEES|REFUSES -P this
# A refused header must fail the compile with the header reported missing; a compile that fails for
# any other reason fails the check, so a broken probe cannot pass as a refusal.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" header_pattern "${HEADER}")
if(EXPECT STREQUAL "SEES")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET}: \"${HEADER}\" should compile here but does not:\n${output}")
  endif()
  message(STATUS "${TARGET}: \"${HEADER}\" is seen")
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "${TARGET}: \"${HEADER}\" compiled, but the library does not link its owner")
  endif()
  # GCC: "fatal error: x.h: No such file or directory"; clang: "fatal error: 'x.h' file not found".
  if(NOT output MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "${TARGET}: the compile failed, but not because \"${HEADER}\" is missing:\n${output}")
  endif()
  string(REGEX MATCH "[^\n]*fatal error[^\n]*" error_line "${output}")
  message(STATUS "${TARGET}: refused as it should be: ${error_line}")
endif()
