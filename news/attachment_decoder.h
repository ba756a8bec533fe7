// Turns the cached body files of one post (one article, or the articles of a multipart post in
// the order of its decode request) into files in the news download place: first as MIME, and
// when the text is not MIME (or is a plain text message), as uuencoded data, reading the parts
// as one text when there are several.
//
// decode() works in a private staging folder (DownloadPlace::staging) and moves into the
// download place only what it reports as its result: each decoded file and the text written
// beside it. Whatever else the decoders wrote (text parts of no attachment, the files of a
// post that failed) goes with the staging folder, so a refused or broken post leaves nothing.
// Each article then records the outcome: state 2 (Attachment) with the full paths of the files,
// 6 (Incomplete) when the data was cut off or fragments are missing, else 3 (No Attachment);
// its state note says why when there is something to say (a yEnc post, a refused file name, a
// file of that name kept by the clash action: an article decoded before then keeps its state and
// files, since they are still there).
//
// An AttachmentDecoder lives on its caller's stack (the group's worker thread) for one decode
// call; the articles must outlive it (it keeps its own copy of the DownloadPlace).
#pragma once

#include "news/download_place.h"

#include <string>
#include <vector>

namespace quarn {

class NNTPArticle;
class MimeEntity;

struct DecodedFile {
    std::string name; // full path of the decoded file, as created
    std::string textName; // full path of the text file written beside it, or ""
};

class AttachmentDecoder {
public:
    enum Outcome {
        kNothing = 0, // no attachment found
        kDecodedFiles, // results() holds the files
        kCutOff, // the data stops early, or parts or fragments are missing
        kNameRefused, // a part or "begin" line named a file that may not be made
        kNotDecoded, // an encoding this program does not decode (yEnc): kYencNote
        kCannotWrite, // a file could not be read, created, written or moved
        kKeptExisting, // the download folder holds the name and the clash action keeps it
    };
    // What a yEnc post's articles say of it: the encodings read are uuencode and MIME (base64,
    // x-uuencode, message/partial).
    static constexpr const char* kYencNote
        = "yEnc is not an encoding Quarn decodes (it reads uuencode and MIME base64).";

    // What follows the quoted file name when the download folder keeps a file of that name
    // (the user's choice for duplicate file names) and the decode stored nothing.
    static constexpr const char* kKeptNoteEnd
        = "\" is in the download folder already and was kept (Skip File); nothing was stored.";

    explicit AttachmentDecoder(const DownloadPlace& place)
        : place_(place)
    { }

    void addArticle(NNTPArticle* article);
    // Decodes the post of the articles added and records the outcome on every one of them;
    // the number of files recorded (0 when nothing was decoded).
    int decode();
    // The same over body files (names inside cacheFolder) without articles: staged, then
    // published to the download place; the number of files.
    int decodeFiles(const std::string& group, const std::string& cacheFolder,
        const std::vector<std::string>& bodyFiles, const std::string& downloadFolder);
    // The choice between MIME and uuencode, writing straight into the place given; fills
    // results() and gives the number of records.
    int detectAttachment(const std::string& group, const std::string& cacheFolder,
        const std::vector<std::string>& bodyFiles, const std::string& downloadFolder);
    const std::vector<DecodedFile>& results() const { return results_; }
    size_t articleCount() const { return articles_.size(); }
    Outcome outcome() const { return outcome_; }
    // Why nothing was decoded, in a sentence ("" when there is nothing to say).
    const std::string& note() const { return note_; }

private:
    void collect(const MimeEntity* entity, std::string* textName, int depth);
    void setOutcome(Outcome outcome, const std::string& note);

    const DownloadPlace place_; // a copy: the configuration may take another place meanwhile
    std::vector<NNTPArticle*> articles_;
    std::vector<DecodedFile> results_;
    Outcome outcome_ = kNothing;
    std::string note_;
};

} // namespace quarn
