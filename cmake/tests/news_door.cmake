# Proves that the news configuration keeps its sessions away from the user interface: the probes
# link what a news window links (quarn_news_ui) and take a session (a live NNTPSession*, with its
# connection and its lock): from the configuration itself, whose header no window library sees;
# from the news desk, which finds sessions for its own requests only; from the configuration desk,
# which keeps the configuration it refers to. Each must fail to compile for that reason; the
# engine's probe also links quarn_news_config and takes a session, which must compile. A compile
# that fails for any other reason fails this check, so a broken probe cannot pass as a refusal.
#   cmake -DBUILD_DIR=<build folder> -P this
# Each row, split at commas: probe, REFUSES or SEES, and for a refusal a pattern the compiler's
# words must match (GCC's and clang's).
set(prefix news_config_door_)
set(rows
  "window_takes_a_session,REFUSES,news/config_access/news_config.h'?:? (No such file or directory|file not found)"
  "window_asks_the_desk_for_a_session,REFUSES,(findSession[^\n]* is private within this context|findSession[^\n]* is a private member)"
  "window_asks_the_config_desk_for_the_config,REFUSES,(config_[^\n]* is private within this context|config_[^\n]* is a private member)"
  "engine_takes_a_session,SEES")
foreach(row IN LISTS rows)
  string(REPLACE "," ";" fields "${row}")
  list(GET fields 0 probe)
  list(GET fields 1 expect)
  set(target ${prefix}${probe})
  set(pattern "")
  list(LENGTH fields count)
  if(count GREATER 2)
    list(GET fields 2 pattern)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect STREQUAL "SEES")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${target} should compile but does not:\n${output}")
    endif()
    message(STATUS "${target}: compiles")
  else()
    if(result EQUAL 0)
      message(FATAL_ERROR "${target} compiled: a news window can take a session")
    endif()
    if(NOT output MATCHES "${pattern}")
      message(FATAL_ERROR "${target}: the compile failed, but not at the configuration's door:\n${output}")
    endif()
    string(REGEX MATCH "[^\n]*error: [^\n]*" error_line "${output}")
    message(STATUS "${target}: refused as it should be: ${error_line}")
  endif()
endforeach()
