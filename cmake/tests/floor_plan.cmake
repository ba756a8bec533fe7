# Proves that the floor plan (cmake/QuarnFloors.cmake) is kept: a project whose upper library links
# its lower one configures, and the same project with a link from the lower library up is refused.
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P this
set(probe ${SOURCE_DIR}/cmake/tests/floor_plan)
foreach(case IN ITEMS down up)
  if(case STREQUAL "up")
    set(link_up ON)
  else()
    set(link_up OFF)
  endif()
  file(REMOVE_RECURSE ${WORK_DIR}/${case})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${WORK_DIR}/${case} -DQUARN_CMAKE_DIR=${SOURCE_DIR}/cmake -DLINK_UP=${link_up}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case STREQUAL "down" AND NOT result EQUAL 0)
    message(FATAL_ERROR "links pointing down were refused:\n${output}")
  endif()
  if(case STREQUAL "up")
    if(result EQUAL 0)
      message(FATAL_ERROR "a link climbing a floor was let through")
    endif()
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    if(NOT output MATCHES "probe_low \\(low/\\) links probe_high \\(high/\\), a floor above its own")
      message(FATAL_ERROR "a link climbing a floor was refused for another reason:\n${output}")
    endif()
  endif()
endforeach()
message(STATUS "the floor plan lets links down through and refuses a link up")
