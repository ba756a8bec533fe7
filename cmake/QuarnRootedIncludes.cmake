# Checks that every include of the tree's own headers names the header from the tree's root
# ("core/date_time.h"), never by a path relative to the including file ("../news/news_messages.h",
# "./x.h"): a relative path reaches past the published headers, so an upward include would build.
#   cmake -DSOURCE_DIR=<source tree> -P this
set(folders app bench catalogue core media net news options platform resources security shell testing web)
set(found "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\.?/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes by a relative path (name the header from the tree's root):\n${found}")
endif()
message(STATUS "every include of the tree's headers is named from the tree's root")
