# The folders that hold the tree's own C++ sources, for the checks that read every one of them.
set(QUARN_SOURCE_FOLDERS app bench catalogue core media net news options platform resources security shell
  testing web)
