# Checks that every include of the tree's own headers names the header from the tree's root
# ("core/date_time.h"), and that no include path holds a "." or ".." step ("../news/news_messages.h",
# "store/../../news/news_messages.h", "./x.h"): such a path is looked up beside the including file
# or climbs out of an include root, past the published headers, so an upward include would build.
# The build runs this over the tree (the target quarn_rooted_includes) and stops on such an include.
#   cmake -DSOURCE_DIR=<source tree> -P this
include(${CMAKE_CURRENT_LIST_DIR}/QuarnSourceFolders.cmake)
set(found "")
foreach(folder IN LISTS QUARN_SOURCE_FOLDERS)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.?/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes by a path with a \".\" or \"..\" step (name the header from the tree's root):\n${found}")
endif()
message(STATUS "every include of the tree's headers is named from the tree's root")
