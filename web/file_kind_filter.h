// The process-wide choice of which kind of files the file lists show: 0 all files, 1 images,
// 2 audio, 3 movies. Any thread may call (the mode is atomic).
//
// A file's kind comes from a classifier: by default a table of name extensions; the catalogue
// installs its own (its file-type table) with SetClassifier.
#pragma once

namespace quarn {

class FileKindFilter {
public:
    enum Mode { kAll = 0, kImages = 1, kAudio = 2, kMovies = 3 };
    // Type classes of a file: 0 other, 1 image, 2 audio, 3 movie, 4 text, 5 data, 6 executable.
    using Classifier = int (*)(const char* path);

    virtual ~FileKindFilter() = default;

    // 1, 2 or 3 set that mode; any other value sets 0.
    static void SetMode(int kind);
    static int Mode();
    // True when the file passes the current mode.
    static bool Accepts(const char* path);
    // The type class of a path by its extension (the default classifier).
    static int ClassByExtension(const char* path);
    // nullptr restores the default classifier.
    static void SetClassifier(Classifier classifier);
};

// The number of a category in the per-category command range that starts at 1124.
int CategoryMenuIdToIndex(int commandId);

} // namespace quarn
