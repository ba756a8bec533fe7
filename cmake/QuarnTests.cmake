# quarn_add_tests(LABEL <label>[;<label>...] LIBS <libs...>)
# Every tests/<thing>_test.cpp beside the calling CMakeLists.txt becomes one test program
# whose GoogleTest cases are registered with CTest under the given label (or labels: the first
# one prefixes the program's name).
# A program whose name ends in "_x11_test" needs a real X server: it runs under its own Xvfb
# (xvfb-run -a, through cmake/xvfb_test_run.sh, so that nothing of it is left behind however the
# run ends) with Qt's X11 platform.
# Test programs link quarn_test_main, which gives each run private HOME and XDG folders, and the
# test helpers (tests/*.h) of each library given (cmake/QuarnLibraries.cmake).
function(quarn_add_tests)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "LABEL" "LIBS;PROPERTIES")
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    list(GET ARG_LABEL 0 prefix)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} quarn_test_main GTest::gtest GTest::gmock)
    quarn_link_test_headers(${target} ${ARG_LIBS})
    # Tests find their data in the source tree through this folder, never through __FILE__ (which a
    # compiler cache may have made relative).
    target_compile_definitions(${target} PRIVATE QUARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(x11_properties)
    if(name MATCHES "_x11_test$")
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "bash;${PROJECT_SOURCE_DIR}/cmake/xvfb_test_run.sh")
      set(x11_properties ENVIRONMENT QT_QPA_PLATFORM=xcb)
    endif()
    # Listing a program's cases starts its X server too: on a loaded machine that takes longer than
    # the listing's default 5 s.
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${prefix} TIMEOUT 120 ${x11_properties} ${ARG_PROPERTIES})
    # A list does not pass through the discovery's properties: further labels are set on the
    # discovered tests (listed in <target>_TESTS) by a file CTest reads after them.
    list(LENGTH ARG_LABEL label_count)
    if(label_count GREATER 1)
      set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
      file(WRITE "${labels_file}"
        "if(DEFINED ${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABEL}\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
    endif()
  endforeach()
endfunction()

# quarn_engine_library(<name> [LIBS <libs...>])
# A static library of every *.cpp beside the calling CMakeLists.txt, its headers published to what
# links it only (quarn_library, cmake/QuarnLibraries.cmake).
function(quarn_engine_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LIBS")
  quarn_library(${name} LIBS ${ARG_LIBS})
endfunction()
