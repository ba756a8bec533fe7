# Checks that every include of the tree's own headers names the header from the tree's root
# ("core/date_time.h"), and that no include path holds a "." or ".." step ("../news/news_messages.h",
# "store/../../news/news_messages.h", "./x.h"): such a path is looked up beside the including file
# or climbs out of an include root, past the published headers, so an upward include would build.
# A path whose first step is not one of the tree's folders ("ui/news_tab.h" in news/) is found only
# beside the including file, so an engine would reach its own ui/ folder that way: it is refused too.
# A bare name ("shell_test_support.h") is a header in the same folder and stays allowed.
# The build runs this over the tree (the target quarn_rooted_includes) and stops on such an include.
#   cmake -DSOURCE_DIR=<source tree> -P this
cmake_policy(SET CMP0057 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/QuarnSourceFolders.cmake)
set(found "")
set(beside "")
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
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" first "${line}")
      if(NOT first IN_LIST QUARN_SOURCE_FOLDERS)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        string(STRIP "${line}" line)
        string(APPEND beside "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
set(refused "")
if(found)
  string(APPEND refused "includes by a path with a \".\" or \"..\" step (name the header from the tree's root):\n${found}")
endif()
if(beside)
  string(APPEND refused "includes found only beside the including file (name the header from the tree's root):\n${beside}")
endif()
if(refused)
  message(FATAL_ERROR "${refused}")
endif()
message(STATUS "every include of the tree's headers is named from the tree's root")
