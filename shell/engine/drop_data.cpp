/*
 * Turns catalogued files and plain paths into a list of named byte strings, and reads such a list
 * back. For sending, AddItem and AddPath gather handles and paths, and Render encodes them into
 * one DropPayload. For receiving, Attach resets the reading state, decodes the path lists, picks a
 * web address and checks the private block against the open volume; NextFile and NextItem then
 * hand out the results one by one. The static encoders and decoders work without an object, so
 * each format can be used by itself.
 */
#include "shell/engine/drop_data.h"

#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/little_endian.h"

#include <sys/stat.h>

namespace quarn {

namespace {

// The low half goes first, so the eight bytes come out little-endian as a whole:
// 0x0000000100000002 is stored as 2 at p and 1 at p + 4.
void putU64(uint8_t* p, uint64_t v)
{
    putU32(p, static_cast<uint32_t>(v));
    putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t getU64(const uint8_t* p)
{
    return static_cast<uint64_t>(getU32(p)) | (static_cast<uint64_t>(getU32(p + 4)) << 32);
}

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == '/';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}

// A blank or control character anywhere refuses the text, so a sentence or several lines that
// merely begin with an address are not taken as one.
bool isWebAddress(std::string_view text)
{
    if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://"))
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        // After a final line end start equals the size and the loop stops, so "a\r\nb\r\n" gives
        // two lines and no empty third. Without a line end start goes one past the size, which
        // stops it too.
        start = end + 1;
    }
    return out;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty()
        && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

bool gDroppedOnShownCategory = false;

} // namespace

// ---------------------------------------------------------------------------------------------
// DropPayload

void DropPayload::set(std::string_view format, std::string bytes)
{
    for (auto& [name, data] : formats)
        if (name == format) {
            data = std::move(bytes);
            return;
        }
    formats.emplace_back(std::string(format), std::move(bytes));
}

const std::string* DropPayload::find(std::string_view format) const
{
    for (const auto& [name, data] : formats)
        if (name == format)
            return &data;
    return nullptr;
}

// stat follows symbolic links, so a link to the volume file and the file itself give the same
// identity. An empty path or a failed stat leaves valid false, and DecodeItemBlock refuses any
// record checked against such an identity.
VolumeIdentity VolumeIdentity::ofPath(const std::string& path)
{
    VolumeIdentity id;
    struct stat st { };
    if (!path.empty() && stat(path.c_str(), &st) == 0) {
        id.device = static_cast<uint64_t>(st.st_dev);
        id.inode = static_cast<uint64_t>(st.st_ino);
        id.valid = true;
    }
    return id;
}

// ---------------------------------------------------------------------------------------------
// Formats

std::string DropData::EncodeItemBlock(const VolumeIdentity& volume, const std::vector<FileItem>& items)
{
    // Count, records and the spare byte: two items give 4 + 176 + 1 = 181 bytes. Filling with
    // zeros up front supplies the unused bytes 28 to 87 of each record and the spare byte.
    std::string block(4 + kRecordBytes * items.size() + 1, '\0');
    auto* p = reinterpret_cast<uint8_t*>(block.data());
    putU32(p, static_cast<uint32_t>(items.size()));
    p += 4;
    for (const FileItem& item : items) {
        putU32(p, kRecordTag);
        putU64(p + 4, volume.device);
        putU64(p + 12, volume.inode);
        putI32(p + 20, item.fileId());
        putU32(p + 24, item.values().importedTime());
        p += kRecordBytes;
    }
    return block;
}

// On return records is either complete or empty, so a caller cannot use half a block. The first
// record that fails decides the answer, and its tag and id are tested before its volume.
DropData::BlockCheck DropData::DecodeItemBlock(
    std::string_view block, const VolumeIdentity& volume, std::vector<std::pair<int32_t, uint32_t>>& records)
{
    records.clear();
    if (block.size() < 4)
        return BlockCheck::BadSize;
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    // Held in 64 bits so that the product below cannot wrap: the largest 32-bit count times 88
    // still fits, and a huge count fails the size check. With a count of 2 the body must be 176 or
    // 177 bytes.
    const uint64_t count = getU32(p);
    const uint64_t body = block.size() - 4;
    // The records, and at most the one spare byte after them.
    if (count * kRecordBytes > body || body - count * kRecordBytes > 1)
        return BlockCheck::BadSize;
    p += 4;
    for (uint64_t i = 0; i < count; ++i, p += kRecordBytes) {
        if (getU32(p) != kRecordTag || getI32(p + 20) < 0) {
            records.clear();
            return BlockCheck::BadRecord;
        }
        if (!volume.valid || getU64(p + 4) != volume.device || getU64(p + 12) != volume.inode) {
            records.clear();
            return BlockCheck::OtherVolume;
        }
        records.emplace_back(getI32(p + 20), getU32(p + 24));
    }
    return BlockCheck::Ok;
}

std::string DropData::FileAddress(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> DropData::PathOfAddress(std::string_view address)
{
    address = trimmed(address);
    if (!startsWithNoCase(address, "file://"))
        return std::nullopt;
    address.remove_prefix(7);
    const size_t slash = address.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = address.substr(0, slash);
    // The length test is needed because the comparison looks at a prefix only; without it a host
    // such as "localhost2" would count as local.
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost")))
        return std::nullopt;
    address.remove_prefix(slash);
    std::string path;
    for (size_t i = 0; i < address.size(); ++i) {
        char c = address[i];
        if (c == '%') {
            const int hi = i + 1 < address.size() ? hexValue(address[i + 1]) : -1;
            const int lo = i + 2 < address.size() ? hexValue(address[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            // Steps over both digits. The decoded character does not reach the test below, so %3F
            // puts a question mark into the path while a bare one ends it.
            i += 2;
        } else if (c == '?' || c == '#') {
            break; // a query or fragment is not part of a file's path
        }
        // A zero inside the path would cut it short wherever it is used as a C string.
        if (c == '\0')
            return std::nullopt;
        path.push_back(c);
    }
    if (path.empty() || path.size() > kMaxPath)
        return std::nullopt;
    return path;
}

std::string DropData::EncodeUriList(const std::vector<std::string>& paths)
{
    std::string out;
    for (const std::string& path : paths)
        out += FileAddress(path) + "\r\n";
    return out;
}

std::vector<std::string> DropData::DecodeUriList(std::string_view text, std::vector<std::string>* web)
{
    std::vector<std::string> paths;
    for (std::string_view line : lines(text)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (auto path = PathOfAddress(line))
            paths.push_back(std::move(*path));
        else if (web != nullptr && isWebAddress(line))
            web->emplace_back(line);
    }
    return paths;
}

std::string DropData::EncodeCopiedFiles(const std::vector<std::string>& paths, bool cut)
{
    std::string out = cut ? "cut" : "copy";
    for (const std::string& path : paths)
        out += "\n" + FileAddress(path);
    return out;
}

std::vector<std::string> DropData::DecodeCopiedFiles(std::string_view text, uint32_t& effect)
{
    // Set before any return, so the caller gets a defined effect even for empty text.
    effect = kEffectNone;
    std::vector<std::string> paths;
    const std::vector<std::string_view> all = lines(text);
    if (all.empty())
        return paths;
    const std::string_view verb = trimmed(all.front());
    if (verb == "copy")
        effect = kEffectCopy;
    else if (verb == "cut")
        effect = kEffectMove;
    else
        return paths;
    for (size_t i = 1; i < all.size(); ++i)
        if (auto path = PathOfAddress(all[i]))
            paths.push_back(std::move(*path));
    return paths;
}

bool DropData::DroppedOnShownCategory()
{
    return gDroppedOnShownCategory;
}

void DropData::SetDroppedOnShownCategory(bool on)
{
    gDroppedOnShownCategory = on;
}

// ---------------------------------------------------------------------------------------------
// Sending

void DropData::AddItem(const FileItem& item)
{
    sendItems_.push_back(item);
}

void DropData::AddPath(const std::string& path)
{
    sendPaths_.push_back(path);
}

DropPayload DropData::Render(uint32_t effect)
{
    DropPayload payload;
    if (!sendPaths_.empty())
        payload.set(kUriListFormat, EncodeUriList(sendPaths_));
    if (effect != kEffectNone) {
        std::string bytes(4, '\0');
        putU32(reinterpret_cast<uint8_t*>(bytes.data()), effect);
        payload.set(kDropEffectFormat, std::move(bytes));
        if (!sendPaths_.empty())
            payload.set(kCopiedFilesFormat, EncodeCopiedFiles(sendPaths_, (effect & kEffectMove) != 0));
    }
    if (!sendItems_.empty()) {
        // Every item of one block belongs to one volume: the first item's. Handles without a
        // record (plain disk files) travel only as paths.
        std::vector<FileItem> catalogued;
        Volume* volume = nullptr;
        for (const FileItem& item : sendItems_) {
            if (item.volume() == nullptr || item.fileId() < 0)
                continue;
            if (volume == nullptr)
                volume = item.volume();
            if (item.volume() == volume)
                catalogued.push_back(item);
        }
        if (volume != nullptr)
            payload.set(kPrivateFormat, EncodeItemBlock(VolumeIdentity::ofPath(volume->path()), catalogued));
        // Only the items are emptied; the paths stay, so a second Render offers the paths again
        // but no private block.
        sendItems_.clear();
    }
    return payload;
}

// ---------------------------------------------------------------------------------------------
// Receiving

void DropData::Attach(const DropPayload& payload, Volume* openVolume)
{
    // Clears what an earlier Attach left, reading positions included, so the object can be used
    // again; items and paths waiting to be sent are untouched.
    files_.clear();
    fileIndex_ = 0;
    items_.clear();
    nextItem_ = 0;
    current_ = FileItem();
    hasItemBlock_ = false;
    block_.clear();
    blockCheck_ = BlockCheck::Ok;
    preferredEffect_ = 0;
    webAddress_.clear();

    if (const std::string* effect = payload.find(kDropEffectFormat); effect && effect->size() >= 4)
        preferredEffect_ = getU32(reinterpret_cast<const uint8_t*>(effect->data()));

    std::vector<std::string> web;
    if (const std::string* list = payload.find(kUriListFormat))
        files_ = DecodeUriList(*list, &web);
    if (const std::string* copied = payload.find(kCopiedFilesFormat)) {
        uint32_t effect = 0;
        std::vector<std::string> paths = DecodeCopiedFiles(*copied, effect);
        // Both lists can name the same files, so the second is used only when the first gave no
        // path; joining them could hand out a file twice.
        if (files_.empty())
            files_ = std::move(paths);
        if (!payload.has(kDropEffectFormat))
            preferredEffect_ = effect;
    }
    if (!web.empty())
        webAddress_ = web.front();
    else if (const std::string* text = payload.find(kPlainTextFormat); text && isWebAddress(trimmed(*text)))
        webAddress_ = std::string(trimmed(*text));

    const std::string* block = payload.find(kPrivateFormat);
    if (block == nullptr)
        return;
    // Set before the checks, so that a refused block can still be told from one not offered.
    hasItemBlock_ = true;
    if (openVolume == nullptr) {
        blockCheck_ = BlockCheck::NoVolume;
        DebugPrintf("DropData: catalogued files offered without an open volume; refused\n");
        return;
    }
    std::vector<std::pair<int32_t, uint32_t>> records;
    blockCheck_ = DecodeItemBlock(*block, VolumeIdentity::ofPath(openVolume->path()), records);
    if (blockCheck_ == BlockCheck::Ok) {
        for (const auto& [id, stamp] : records) {
            // The id must still resolve to itself before a handle is taken. The import time is
            // compared as well, because a record reused for another file would pass the first
            // test.
            FileItem item = openVolume->findFileIndex(id) == id ? openVolume->fileItem(id) : FileItem();
            if (item.fileId() != id || item.values().importedTime() != stamp) {
                blockCheck_ = BlockCheck::NotInVolume;
                // One mismatch drops the items already accepted, so a block is taken whole or not
                // at all.
                items_.clear();
                break;
            }
            items_.push_back(std::move(item));
        }
    }
    if (blockCheck_ != BlockCheck::Ok) {
        DebugPrintf(
            "DropData: a block of catalogued files was refused (check %d)\n", static_cast<int>(blockCheck_));
        return;
    }
    block_ = *block;
}

std::optional<std::string> DropData::NextFile()
{
    if (fileIndex_ >= files_.size())
        return std::nullopt;
    return files_[fileIndex_++];
}

const FileItem* DropData::NextItem()
{
    if (nextItem_ >= items_.size())
        return nullptr;
    // The returned pointer refers to this copy, which the next NextItem that finds an item, or the
    // next Attach, overwrites.
    current_ = items_[nextItem_++];
    return &current_;
}

// blockCheck_ is Ok also when no block was offered, so hasItemBlock_ must be tested with it. The
// pointer leads to the member itself, whose content changes at the next Attach; no lock is taken.
const std::string* DropData::LockItemBlock() const
{
    return hasItemBlock_ && blockCheck_ == BlockCheck::Ok ? &block_ : nullptr;
}

} // namespace quarn
