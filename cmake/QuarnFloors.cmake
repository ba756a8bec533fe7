# The tree's floor plan: every folder that builds a library stands on a floor, and a library links
# only libraries of the floors below its own (or of its own floor). The top-level CMakeLists.txt
# names the floors from the bottom up and adds the folders in that order; quarn_check_floor_plan()
# then walks every library the configuration made and stops it at the first link that climbs, or
# at a library whose folder is on no floor. So a user-interface half that uses the shell sits above
# the shell (news/ui, web/ui, security/ui, options/ui), while its engine (news, web, ...) stays below.
#
# The include walls (QuarnLibraries.cmake) keep each file to the headers of what its library links;
# this plan keeps those links pointing down. cmake/tests/floor_plan/ proves that a link upward stops
# the configuration.

# The libraries made in <dir> and in the folders below it.
function(_quarn_libraries_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # Object libraries are the include walls' probes, each made to link one library on purpose;
    # a folder's test helpers (<library>_test_headers) follow the links of their library.
    if(type MATCHES "^(STATIC|SHARED|INTERFACE)_LIBRARY$" AND NOT target MATCHES "_test_headers$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _quarn_libraries_below(${subdir} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The floor of <target> (its index in the plan), or -1 for a target that is not the tree's own.
function(_quarn_floor_of target floors out)
  set(${out} -1 PARENT_SCOPE)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  list(FIND floors "${folder}" index)
  if(index EQUAL -1)
    message(FATAL_ERROR "The library ${target} (${folder}/) stands on no floor of the tree's floor plan: "
      "name its folder in the plan of the top-level CMakeLists.txt, above every library it links.")
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

# quarn_check_floor_plan(<folder>...): the folders from the bottom floor up.
function(quarn_check_floor_plan)
  set(floors ${ARGN})
  _quarn_libraries_below(${PROJECT_SOURCE_DIR} libraries)
  foreach(library IN LISTS libraries)
    _quarn_floor_of(${library} "${floors}" own)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${library} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      # Generator expressions name the test helpers of a library, which follow its own links.
      if(link MATCHES "^\\$<" OR link MATCHES "::")
        continue()
      endif()
      _quarn_floor_of(${link} "${floors}" below)
      if(below GREATER own)
        list(GET floors ${own} from)
        list(GET floors ${below} to)
        message(FATAL_ERROR "${library} (${from}/) links ${link} (${to}/), a floor above its own: "
          "a link may only point down the tree's floor plan (top-level CMakeLists.txt).")
      endif()
    endforeach()
  endforeach()
endfunction()
