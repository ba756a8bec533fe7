# How a library of the tree shows its headers, so that the direction of the layers is kept by the
# compiler: a file finds a header of the tree ("core/volume.h", "shell/frame/main_frame.h") only
# when its target links the library that owns that header.
#
# Every library has an include root of its own under the build folder, build/include/<target>/,
# that holds one symbolic link per header of its folder, under the folder's path from the top of
# the tree (build/include/quarn_core/core/store/volume_store.h -> core/store/volume_store.h). That root is a PUBLIC
# include directory of the library: the library itself and what links it (directly or through
# another library) see it, nothing else does. So "#include "news/nntp_session.h"" in core/ fails
# with "news/nntp_session.h: No such file or directory", as core does not link quarn_news. A
# folder's subfolders with a CMakeLists.txt are libraries of their own (media/ui, options/speech,
# shell/thumbnails/engine ...): their headers are not in the folder's root. The other subfolders of
# a quarn_library folder are its rooms, part of the folder's library (media/readers/jpeg_image.h).
#
# The helpers of a folder's tests and fuzz targets (tests/*.h, tests/<sub>/*.h, fuzz/*.h) are
# published the same way to <target>_test_headers, an interface library that links <target> and
# the test helpers of every library <target> links. quarn_add_tests() and quarn_add_fuzzers() link it for each library they
# are given, so a test sees the helpers of exactly the libraries it links.

# quarn_publish_headers(<target> [HEADERS <headers...>] [LIBS <libraries...>])
# Publishes the headers of the calling folder (every *.h beside the calling CMakeLists.txt, or the
# HEADERS given) to <target> and what links it, and the folder's tests/ helpers to
# <target>_test_headers, chained to the test helpers of the LIBS.
function(quarn_publish_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "HEADERS;LIBS")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT ARG_HEADERS)
    file(GLOB ARG_HEADERS CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  _quarn_link_headers(${root} ${folder} ${ARG_HEADERS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()

  file(GLOB_RECURSE test_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.h)
  set(test_root ${CMAKE_BINARY_DIR}/include/${target}_test_headers)
  _quarn_link_headers(${test_root} ${folder} ${test_headers})
  add_library(${target}_test_headers INTERFACE)
  target_include_directories(${target}_test_headers INTERFACE ${test_root})
  target_link_libraries(${target}_test_headers INTERFACE ${target})
  foreach(lib IN LISTS ARG_LIBS)
    # The name is looked up when the build is generated, as a library's helpers need not exist.
    if(NOT lib MATCHES "::")
      target_link_libraries(${target}_test_headers INTERFACE $<TARGET_NAME_IF_EXISTS:${lib}_test_headers>)
    endif()
  endforeach()
endfunction()

# quarn_library(<name> [LIBS <libraries...>])
# A static library of every *.cpp beside the calling CMakeLists.txt and in its rooms, that
# publishes the headers of the folder and of its rooms (quarn_publish_headers) and links the LIBS
# publicly. A room is a subfolder without a CMakeLists.txt of its own, other than tests/ and fuzz/:
# it only sorts the folder's files (media/readers/jpeg_image.h), and its headers are published
# under their path (build/include/quarn_media/media/readers/jpeg_image.h). A subfolder with a
# CMakeLists.txt is a library of its own (media/ui) and is left to it.
function(quarn_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LIBS")
  _quarn_folder_files(sources cpp)
  _quarn_folder_files(headers h)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  quarn_publish_headers(${name} HEADERS ${headers} LIBS ${ARG_LIBS})
endfunction()

# The files *.<ext> of the calling folder and of its rooms (quarn_library), relative to the
# folder, found again at each build so a new file or room needs no change.
function(_quarn_folder_files out ext)
  set(here ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB found CONFIGURE_DEPENDS RELATIVE ${here} ${here}/*.${ext} ${here}/*/*.${ext})
  set(files)
  foreach(file IN LISTS found)
    get_filename_component(dir ${file} DIRECTORY)
    if(dir STREQUAL "" OR (NOT dir MATCHES "^(tests|fuzz)$" AND NOT EXISTS ${here}/${dir}/CMakeLists.txt))
      list(APPEND files ${file})
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The test helpers of each of the given libraries, for a test program, fuzz target or benchmark.
function(quarn_link_test_headers target)
  foreach(lib IN LISTS ARGN)
    if(NOT lib MATCHES "::")
      target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:${lib}_test_headers>)
    endif()
  endforeach()
endfunction()

# Makes <root>/<folder>/<file> a symbolic link to each <file> of the calling folder (a file may
# lie in a subfolder: tests/user/x.h), afresh at each configuration so a removed header goes too.
function(_quarn_link_headers root folder)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(file IN LISTS ARGN)
    get_filename_component(dir ${root}/${folder}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${root}/${folder}/${file} SYMBOLIC)
  endforeach()
endfunction()

# quarn_add_layering_check(LABEL <label> LINKS <target> [SEES <headers...>] [REFUSES <headers...>])
# Proves the rule above for one library: for each header a probe object library that links
# <target> and holds one file including that header, built only by its test (never by ALL). The
# test <label>_layering_sees_<header> passes when the probe compiles; <label>_layering_refuses_<header>
# passes only when the compile fails because that header is not found. The probes share one lock,
# as each runs the build tool in the build folder.
function(quarn_add_layering_check)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "LABEL;LINKS" "SEES;REFUSES")
  foreach(kind SEES REFUSES)
    foreach(header IN LISTS ARG_${kind})
      string(MAKE_C_IDENTIFIER "${header}" id)
      string(REGEX REPLACE "_h$" "" id "${id}")
      string(TOLOWER ${kind} verb)
      set(name ${ARG_LABEL}_layering_${verb}_${id})
      set(source ${CMAKE_CURRENT_BINARY_DIR}/layering/${name}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
      add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
      target_link_libraries(${name} PRIVATE ${ARG_LINKS})
      add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DTARGET=${name} -DHEADER=${header}
                -DEXPECT=${kind} -P ${PROJECT_SOURCE_DIR}/cmake/QuarnLayeringProbe.cmake)
      set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
        RESOURCE_LOCK quarn_build_folder)
    endforeach()
  endforeach()
endfunction()
