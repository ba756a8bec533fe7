# quarn_add_fuzzers(LABEL <label> LIBS <libs...>)
# Every fuzz/<thing>_fuzz.cpp beside the calling CMakeLists.txt is one fuzz target: a file that
# defines LLVMFuzzerTestOneInput. Its seed corpus is fuzz/corpus/<thing>/ and, when present,
# fuzz/<thing>.dict is its dictionary.
#
# With QUARN_FUZZ (clang, scripts/fuzz.sh) each target becomes a libFuzzer program fuzz_<thing>.
# In every other build it becomes <label>_<thing>_fuzz, linked with a small driver that runs every
# corpus file and then a few seconds of mutated inputs, registered with CTest (labels <label> and
# fuzz), so the sanitizer build of CI catches a reader that regresses on any kept input.
set(QUARN_FUZZ_SECONDS 2 CACHE STRING "Seconds of mutated inputs each fuzz target gets in a CTest run")

function(quarn_add_fuzzers)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "LABEL" "LIBS")
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src IN LISTS fuzz_sources)
    get_filename_component(file_name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" thing ${file_name})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${thing})
    if(QUARN_FUZZ)
      set(target fuzz_${thing})
      add_executable(${target} ${src})
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} quarn_testing_headers)
      quarn_link_test_headers(${target} ${ARG_LIBS})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY QUARN_FUZZ_TARGETS "${target}|${CMAKE_CURRENT_BINARY_DIR}/${target}|${corpus}|${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${thing}.dict")
    else()
      set(target ${ARG_LABEL}_${thing}_fuzz)
      add_executable(${target} ${src})
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} quarn_fuzz_driver quarn_testing_headers)
      quarn_link_test_headers(${target} ${ARG_LIBS})
      add_test(NAME ${target} COMMAND ${target} ${corpus} ${QUARN_FUZZ_SECONDS})
      set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABEL};fuzz" TIMEOUT 120)
    endif()
  endforeach()
endfunction()

# Writes build/fuzz-targets.txt: one "target|program|corpus|dictionary" line per libFuzzer program, for
# scripts/fuzz.sh.
function(quarn_write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY QUARN_FUZZ_TARGETS)
  string(REPLACE ";" "\n" lines "${targets}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${lines}\n")
endfunction()
