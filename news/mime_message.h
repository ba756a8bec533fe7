// The MIME reader of news posts: reads the cached body files of one post as a MIME message
// and writes its parts into the news download place: base64 parts as binary files, "7bit" text
// as "article_preamble.txt", "x-uuencode" parts through the uudecoder. Posts split into
// message/partial fragments are first joined into "mime!temp!combine" in the cache folder.
//
// A small recursive-descent reader over a block reader (large reads, lines as views):
// MimeEntity = MimeHeader + MimeBody; a multipart body holds further entities. Text parts are
// written only when they hold text; a base64 part that stops inside a group of four
// characters is cut off and fails the post.
//
// Ownership: a MimeMessage owns its root entity, an entity its header and body, a body its
// child entities, a header its parameters. The DownloadPlace given to the message must outlive
// it. A MimeMessage lives for one decode call on the caller's thread.
#pragma once

#include "news/base64_writer.h"
#include "news/block_reader.h"
#include "news/download_place.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class MimeMessage;
class MimeEntity;

enum MimeResult {
    kMimeParsed = 1,
    kMimeNotMimeBlank = -1, // a blank line ended the header block before "Mime-Version:"
    kMimeFileError = -2, // a file could not be opened, created or written
    kMimeBadHeader = -3, // header line without colon, type without "/", list cut off
    kMimeBadParameter = -4, // a parameter without "="
    kMimeNotMimeEnd = -5, // the file ended before "Mime-Version:"
    kMimeNoBoundary = -6, // multipart without "boundary", or a part without a file name
    kMimeUnterminated = -8, // the file ended inside a multipart body
    kMimeUudecodeFailed = -9, // an "x-uuencode" part failed to decode
    kMimeTooComplex = -10, // nesting, parts, parameters or files beyond the bounds below
    kMimeIncomplete = -11, // message/partial fragments missing or out of order: nothing joined
    kMimeCutPart = -12, // a base64 part stops inside a group of four characters: cut off
    kMimePartDelimiter = -101, // (inside) a part ended at a delimiter line
    kMimePartClosing = -102, // (inside) a part ended at the closing delimiter
    kMimePartial = -202, // the message is a message/partial fragment
};

struct MimeParam {
    std::string name;
    std::string value;
};

class MimeHeader {
public:
    static constexpr size_t kMaxParams = 200;
    static constexpr size_t kMaxExtensionFields = 50;
    static constexpr size_t kLineChars = 1999;

    // Reads header lines up to a blank line or the end of the stream.
    int parse(LineInput& stream);
    // The value of the first parameter of that name (any case), or null.
    const char* getParam(const char* name) const;
    void addParam(const std::string& name, const std::string& value);

    const std::string& type() const { return type_; }
    const std::string& subtype() const { return subtype_; }
    const std::string& encoding() const { return encoding_; }
    const std::string& contentId() const { return contentId_; }
    const std::string& description() const { return description_; }
    const std::vector<MimeParam>& params() const { return params_; }
    const std::vector<MimeParam>& extensionFields() const { return extensions_; }
    // Full path of the file this part was written to ("" when none).
    const std::string& writtenPath() const { return writtenPath_; }
    void setWrittenPath(const std::string& path) { writtenPath_ = path; }

private:
    int parseContentType(LineInput& stream, std::string& line, size_t colon);
    int parseParam(const std::string& text);

    std::string type_ = "text";
    std::string subtype_ = "plain";
    std::vector<MimeParam> params_;
    std::string encoding_ = "7bit";
    std::string contentId_;
    std::string description_;
    std::vector<MimeParam> extensions_;
    std::string writtenPath_;
};

class MimeBody {
public:
    static constexpr size_t kMaxChildren = 256;
    static constexpr size_t kLineChars = 2055;

    MimeBody(MimeEntity* entity, LineInput* stream, MimeHeader* header, int depth)
        : entity_(entity)
        , stream_(stream)
        , header_(header)
        , depth_(depth)
    { }

    // boundary: the enclosing multipart's boundary ("" for the root).
    int parse(const std::string& boundary);
    const std::vector<std::unique_ptr<MimeEntity>>& children() const { return children_; }

private:
    int splitMultipart();
    int decodePart(const std::string& boundary);

    MimeEntity* entity_;
    LineInput* stream_;
    MimeHeader* header_;
    int depth_;
    std::vector<std::unique_ptr<MimeEntity>> children_;
};

class MimeEntity {
public:
    // Deepest nesting of multipart bodies read.
    static constexpr int kMaxDepth = 16;

    MimeEntity(MimeMessage* message, LineInput* stream, int depth = 0)
        : message_(message)
        , stream_(stream)
        , depth_(depth)
    { }

    // A whole message: looks for "Mime-Version:" first.
    int parse();
    // A part of a multipart body: its header fields and body, ended by the boundary.
    int parsePart(const std::string& boundary);

    MimeMessage* message() const { return message_; }
    const std::string& version() const { return version_; }
    bool hasVersion() const { return versionRead_; }
    MimeHeader& header() { return header_; }
    const MimeHeader& header() const { return header_; }
    MimeBody* body() const { return body_.get(); }

private:
    MimeMessage* message_;
    LineInput* stream_;
    int depth_;
    std::string version_;
    bool versionRead_ = false;
    MimeHeader header_;
    std::unique_ptr<MimeBody> body_;
};

// Walks the child entities of a body in order.
class MimePartIterator {
public:
    explicit MimePartIterator(const MimeBody* body)
        : body_(body)
    { }
    // The next child, or null at the end.
    const MimeEntity* next();
    void rewind() { position_ = 0; }

private:
    const MimeBody* body_;
    size_t position_ = 0;
};

class MimeMessage {
public:
    static constexpr size_t kMaxBodyFiles = 512;

    explicit MimeMessage(const DownloadPlace& place)
        : place_(place)
    { }

    // Parses the body files (names inside cacheFolder, in order) of one post; writes the parts
    // through the download place for the group. downloadFolder is only checked for being set
    // before "x-uuencode" parts are written.
    int parse(const std::string& group, const std::string& cacheFolder,
        const std::vector<std::string>& bodyFiles, const std::string& downloadFolder);

    // The message the decoder walks: the joined fragments, else the last body file's.
    const MimeEntity* root() const { return root_.get(); }
    // The messages of the body files before the last one (posts whose articles are each a
    // message of their own), in order.
    const std::vector<std::unique_ptr<MimeEntity>>& earlierRoots() const { return roots_; }
    const DownloadPlace& place() const { return place_; }
    const std::string& group() const { return group_; }
    const std::string& downloadFolder() const { return downloadFolder_; }
    const std::string& cacheFolder() const { return cacheFolder_; }
    // The file name a part asked for when the download place refused it ("" when none was).
    const std::string& refusedName() const { return refusedName_; }
    void setRefusedName(const std::string& name) { refusedName_ = name; }

private:
    const DownloadPlace& place_;
    std::vector<std::string> bodyFiles_;
    std::string cacheFolder_;
    std::string downloadFolder_;
    std::string group_;
    std::string refusedName_;
    BlockReader current_;
    std::unique_ptr<MimeEntity> root_;
    std::vector<std::unique_ptr<MimeEntity>> roots_;
};

} // namespace quarn
