// Cataloguing a downloaded file: what the web scan page and the news reader both do with a file
// that arrived complete. The file is linked into the open volume under its source category
// (named by its host, else its group) with its host, group, subject and sender cut to the widths
// the volume keeps; a web file also keeps the address it came from and the page that linked it
// (its host keeps the port where it is not 80, so two sites of one host stay apart), and a file already
// catalogued from that address is not added twice; a news post's text, written beside its file,
// becomes the file's annotation (the subject stays its title) and is then wiped as the volume
// deletes files.
//
// Ownership: nothing is kept between calls. The volume is borrowed for the call; the result's
// FileItem is a handle on the volume's record and lives no longer than the volume.
// Threads: the thread that works with the open volume (the user-interface thread); the volume's
// own lock is taken for the add.
#pragma once

#include "catalogue/file_item.h"
#include "catalogue/volume.h"

#include <cstddef>
#include <string>

namespace quarn {

// The widths a downloaded file's texts are cut to before they are stored.
inline constexpr size_t kDownloadHostWidth = 119;
inline constexpr size_t kDownloadGroupWidth = 99;
inline constexpr size_t kDownloadSubjectWidth = 199;
inline constexpr size_t kDownloadSenderWidth = 59;

// What is known of a downloaded file. Empty texts are left out.
struct DownloadedFile {
    // Volume::kSourceWeb or Volume::kSourceNews.
    int kind = Volume::kSourceWeb;
    // The file on disk, left where it is (it is linked).
    std::string path;
    std::string host;
    std::string group;
    std::string subject;
    std::string sender;
    // The address the file came from: kept as its source address, and the key by which a file
    // already catalogued is known.
    std::string address;
    // The page that linked a web file, kept as its page address.
    std::string page;
    // A text file beside the download to take as its annotation's description, then wipe.
    std::string textPath;
};

enum class DownloadCatalogued {
    kAdded, // catalogued now (or found catalogued by its path, as the volume gives it)
    kAlreadyCatalogued, // a file of the same address is in the volume: nothing was done
    kNoFile, // no regular file at the path: nothing was done
    kNotAdded, // the volume refused the file: error says why
};

// What became of the text file beside a download.
enum class DownloadText {
    kNone, // none was given, or none is there (a missing file, a link, the download itself)
    kAnnotated, // taken as the annotation and wiped
    kKept, // not an annotation text (binary, too long): left on disk
};

struct DownloadCatalogueResult {
    DownloadCatalogued outcome = DownloadCatalogued::kNoFile;
    // Bound to the catalogued file when outcome is kAdded.
    FileItem file;
    // The volume's reason when outcome is kNotAdded.
    std::string error;
    DownloadText text = DownloadText::kNone;
};

// Catalogues one downloaded file into the volume.
[[nodiscard]] DownloadCatalogueResult catalogueDownload(Volume& volume, const DownloadedFile& download);

} // namespace quarn
