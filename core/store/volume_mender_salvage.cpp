// The mender's search for files whose bytes are whole in the volume though a table lost the page
// that leads to them: records whose slots the used map lost, stored data whose record was lost
// (found as chains of blocks in the file), and the files those chains hold.
#include "core/store/volume_mender.h"

#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/volume_state.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_repair.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace quarn {

namespace {

// The name of the category recovered files go to.
constexpr const char* kRecoveredCategory = "Recovered";
// The size class stored data is given when nothing chose another.
constexpr int kDefaultDataClass = 2;
// A walk of a chain of links stops after this many steps (a loop in a damaged file).
constexpr int kLongestWalk = 1 << 22;

// The extension of a path as the found files' kinds name it ("jpg" for ".JPEG"); empty for a
// kind the search cannot tell by its bytes.
std::string kindOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "jpeg" || ext == "jpe" || ext == "jfif")
        return "jpg";
    if (ext == "tiff")
        return "tif";
    if (ext == "dib")
        return "bmp";
    for (const char* known : { "jpg", "png", "gif", "bmp", "tif", "wav", "avi" })
        if (ext == known)
            return ext;
    return {};
}

// Whether a title reads as one: not empty, no control bytes.
bool titled(const char* title)
{
    if (title[0] == 0)
        return false;
    for (const auto* p = reinterpret_cast<const unsigned char*>(title); *p != 0; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

std::vector<uint8_t> fileOnDisk(const std::string& path, uint32_t size)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<uint64_t>(st.st_size) != size)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    return bytes.size() == size ? bytes : std::vector<uint8_t>();
}

} // namespace

bool VolumeMender::reportProgress(RepairStage stage, uint64_t done, uint64_t total)
{
    if (stopped_)
        return false;
    if (progress_ != nullptr && *progress_ && !(*progress_)(stage, done, total))
        stopped_ = true;
    return !stopped_;
}

void VolumeMender::reclaimRecords(VolumeRepairReport& report)
{
    FileTable& files = *state_.tables.fileTable;
    FileEntryTable& entries = *state_.tables.entries;
    TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
    // The path texts and links the files in use hold.
    std::unordered_set<int32_t> heldPaths;
    std::unordered_set<int> heldEntries;
    auto holdLinks = [&](int head) {
        for (int index = head, n = 0; index >= 0 && n < kLongestWalk; ++n) {
            if (!entries.inUse(index) || !heldEntries.insert(index).second)
                break;
            const std::optional<FileEntry> entry = entries.entryAt(index);
            index = entry ? entry->next : -1;
        }
    };
    files.forEachRecord([&](FileRecord& record) {
        if (record.pathIndex() >= 0)
            heldPaths.insert(record.pathIndex());
        holdLinks(record.links());
        return true;
    });
    // A file removed leaves its own id in its slot, but no path and no links (a removal frees
    // them), and the zeros of a new page hold no title: a slot with a title, its own id, a path
    // text that no file holds and links no file holds is a file the used map lost.
    for (int p = 0; p < files.pageCount(); ++p) {
        RecordPage& page = files.pageAt(p);
        for (int s = 0; s < RecordPage::kRecords; ++s) {
            FileRecord& record = page.record(s);
            if (page.inUse(s) || record.id() != p * RecordPage::kRecords + s || !titled(record.title())
                || record.imported() == 0 || record.pathIndex() < 0 || heldPaths.count(record.pathIndex()) > 0
                || !paths.recordAt(record.pathIndex()))
                continue;
            if (record.links() != -1
                && (record.links() < 0 || heldEntries.count(record.links()) > 0
                    || !entries.inUse(record.links())))
                continue;
            if (!files.reclaimRecord(&record))
                continue;
            heldPaths.insert(record.pathIndex());
            holdLinks(record.links());
            ++report.recordsFoundAgain;
        }
    }
}

void VolumeMender::noteNamedData()
{
    FileEntryTable& entries = *state_.tables.entries;
    state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
        std::unordered_set<int> seen;
        for (int index = record.links(); index >= 0 && entries.inUse(index) && seen.insert(index).second;) {
            const std::optional<FileEntry> entry = entries.entryAt(index);
            if (!entry)
                break;
            if (entry->type() == kEntryStoredData) {
                namedData_[record.id()] = static_cast<int>(entry->value);
                break;
            }
            index = entry->next;
        }
        return true;
    });
}

bool VolumeMender::findLostChains()
{
    // The store's repair holds its lock; taken again here (it is re-entrant) so the rule shows.
    RecursiveLockGuard guard(state_.volumeLock);
    found_.clear();
    foundTaken_.clear();
    // Stored data of a protected volume is enciphered with keys its lost records named: what a
    // chain holds cannot be told, so none is taken.
    if (state_.passwordMarks.hasPassword != 0)
        return true;
    VolumeFile& file = state_.file;
    ChainFinder finder(state_.volumeLock, state_.fileLock, state_.file);
    std::function<void(uint32_t, uint32_t)> keepPlace
        = [&finder](uint32_t from, uint32_t bytes) { finder.keep(from, bytes); };
    forEachTablePlace(keepPlace);
    // Every chain something still names, whether or not the repair keeps it: the chains kept
    // (walked already), the stored data of the data records not looked at yet that reads whole,
    // the thumbnails not kept, the free lists. Walked as far as they read (each block inside the file, never
    // one seen before).
    for (const Range& kept : claimed_.ranges())
        finder.keep(kept.from, kept.to - kept.from);
    std::unordered_set<uint32_t> seen;
    auto keepChain = [&](uint32_t first, int sizeClass, uint32_t limit) {
        const uint32_t bytes = dataBlockBytes(sizeClass);
        for (uint32_t at = first, n = 0; at != 0 && n < limit; ++n) {
            if (!blockFitsInFile(file, at, bytes) || chainBlocks_.count(at) > 0 || !seen.insert(at).second)
                break;
            finder.keep(at, bytes);
            if (!file.readWordAt(at + linkOffset(sizeClass), at))
                break;
        }
    };
    // Stored data not looked at yet is kept for the files made again from it only where its chain
    // reads whole: a stale record naming blocks amid another file's data hides nothing.
    state_.tables.data->forEachInUse([&](int index, const DataRecord& data) {
        const uint32_t d = dataSize(data.sizeClass());
        if (d != 0 && data.size > 0 && data_.count(index) == 0 && contested_.count(index) == 0
            && chainWhole(data.firstBlock, data.lastBlock, (data.size - 1) / d + 1, data.sizeClass(), false))
            keepChain(data.firstBlock, data.sizeClass(), (data.size - 1) / d + 1);
    });
    state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
        if (record.thumbBlock() != 0 && record.thumbSize() > 0)
            keepChain(record.thumbBlock(), 1, (record.thumbSize() - 1) / FileRecord::kThumbBlockData + 1);
        return true;
    });
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c)
        keepChain(state_.header.freeData[c - 1], c, file.size() / dataBlockBytes(c) + 1);
    for (uint32_t at = state_.header.freeRelease, n = 0; at != 0 && n < file.size() / kReleasedBlockBytes;
         ++n) {
        if (!blockFitsInFile(file, at, kReleasedBlockBytes) || !seen.insert(at).second)
            break;
        finder.keep(at, kReleasedBlockBytes);
        if (!file.readWordAt(at + 1024, at))
            break;
    }
    bool stopped = false;
    found_ = finder.find(
        VolumeHeader::kSize, endBefore_,
        [this](uint64_t done, uint64_t total) { return reportProgress(RepairStage::Searching, done, total); },
        stopped);
    foundTaken_.assign(found_.size(), 0);
    return !stopped;
}

bool VolumeMender::linkChain(FileRecord& record, const FoundChain& chain, uint32_t length)
{
    DataTable& table = *state_.tables.data;
    const int index = table.addRecord();
    if (index < 0)
        return false;
    DataRecord data;
    data.firstBlock = chain.first();
    data.lastBlock = chain.last();
    data.size = length;
    data.setOwner(record.id(), record.type());
    data.setSizeClass(chain.sizeClass);
    data.addRef();
    int entry = -1;
    if (!table.putRecord(index, data)
        || !FileRecordLinks(record).addLink(
            store_, FileEntry(static_cast<uint32_t>(index), kEntryStoredData), &entry)) {
        table.removeRecord(index);
        return false;
    }
    data_[index] = true;
    entries_.insert(entry);
    for (uint32_t block : chain.blocks) {
        chainBlocks_.insert(block);
        claim(block, dataBlockBytes(chain.sizeClass));
    }
    return true;
}

bool VolumeMender::giveBackData(
    std::vector<FileRecord*>& wanting, std::vector<FileRecord*>& alike, VolumeRepairReport& report)
{
    if (found_.empty() || wanting.empty())
        return true;
    // What each found chain holds (its kind, and its length up to the zeros that end it), read
    // when first asked.
    struct Held {
        bool read = false;
        std::optional<RecognisedFile> kind;
        uint32_t trimmed = 0;
    };
    std::vector<Held> held(found_.size());
    auto heldBy = [&](size_t i) -> const Held& {
        if (!held[i].read) {
            held[i].read = true;
            const std::vector<uint8_t> data
                = readFoundChain(state_.volumeLock, state_.fileLock, state_.file, found_[i]);
            held[i].kind = recogniseStoredBytes(data);
            size_t n = data.size();
            while (n > 0 && data[n - 1] == 0)
                --n;
            held[i].trimmed = static_cast<uint32_t>(n);
        }
        return held[i];
    };
    struct Want {
        FileRecord* record;
        uint32_t size;
        std::string kind; // what its name says it is, when its bytes can tell
        int named; // the stored data its link named, INT_MAX when none was read
        std::string path;
    };
    std::vector<Want> wants;
    TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
    for (FileRecord* record : wanting) {
        if (record->size() == 0)
            continue;
        const std::optional<std::string> path
            = record->pathIndex() >= 0 ? paths.recordAt(record->pathIndex()) : std::nullopt;
        const auto named = namedData_.find(record->id());
        wants.push_back({ record, record->size(), path ? kindOfPath(*path) : std::string(),
            named != namedData_.end() ? named->second : INT_MAX, path.value_or(std::string()) });
    }
    // Whether found chain i can hold a want's bytes: its class is the one the file's length
    // gives (or the class data is stored in by default), it has as many blocks as that length
    // needs, its bytes past that length are zeros (with `tail`), its bytes are of the kind the
    // file's name says. `exact`: its bytes also end where the file does (the length its kind
    // records, or its last byte that is not 0).
    auto fits = [&](const Want& w, size_t i, bool tail, bool exact) {
        const FoundChain& chain = found_[i];
        if (foundTaken_[i] != 0
            || (chain.sizeClass != chooseClass(w.size) && chain.sizeClass != kDefaultDataClass)
            || !chainFitsLength(state_.volumeLock, state_.fileLock, state_.file, chain, w.size, tail))
            return false;
        const Held& h = heldBy(i);
        if (!w.kind.empty() && (!h.kind || h.kind->extension != w.kind))
            return false;
        if (h.kind && h.kind->exact)
            return h.kind->length == w.size;
        return !exact || h.trimmed == w.size;
    };
    std::vector<uint8_t> given(wants.size(), 0);
    // (data record, first block) of the stored data whose place is known: the data records read
    // whole, then what is given below.
    std::vector<std::pair<int, uint32_t>> pairs;
    state_.tables.data->forEachInUse([&](int index, const DataRecord& data) {
        if (const auto whole = data_.find(index);
            whole != data_.end() && whole->second && data.firstBlock != 0)
            pairs.emplace_back(index, data.firstBlock);
    });
    auto give = [&](size_t w, size_t i) REQUIRES(state_.volumeLock) {
        if (!linkChain(*wants[w].record, found_[i], wants[w].size))
            return false;
        foundTaken_[i] = 1;
        given[w] = 1;
        if (wants[w].named != INT_MAX)
            pairs.emplace_back(wants[w].named, found_[i].first());
        return true;
    };
    // The original on disk, where it is still there as it was imported, tells which chain is the
    // file's.
    for (size_t w = 0; w < wants.size(); ++w) {
        const std::vector<uint8_t> original = fileOnDisk(wants[w].path, wants[w].size);
        if (original.empty())
            continue;
        for (size_t i = 0; i < found_.size() && given[w] == 0; ++i)
            if (fits(wants[w], i, false, false)
                && readFoundChain(state_.volumeLock, state_.fileLock, state_.file, found_[i], wants[w].size)
                    == original)
                give(w, i);
    }
    // Else a chain that fits one file alone, and that file no other chain: taken until none is
    // left so (each taken chain may leave another file with one).
    auto fitting = [&](size_t w, bool tail, bool exact) {
        std::vector<size_t> found;
        for (size_t i = 0; i < found_.size(); ++i)
            if (fits(wants[w], i, tail, exact))
                found.push_back(i);
        return found;
    };
    auto takeUnique = [&](bool tail, bool exact) REQUIRES(state_.volumeLock) {
        for (bool more = true; more;) {
            more = false;
            for (size_t w = 0; w < wants.size(); ++w) {
                if (given[w] != 0)
                    continue;
                const std::vector<size_t> chains = fitting(w, tail, exact);
                if (chains.size() != 1)
                    continue;
                bool alone = true;
                for (size_t other = 0; other < wants.size() && alone; ++other)
                    alone = other == w || given[other] != 0 || !fits(wants[other], chains[0], tail, exact);
                if (alone && give(w, chains[0]))
                    more = true;
            }
        }
        return true;
    };
    if (!takeUnique(true, true))
        return false;
    // Files alike (one length, one kind) share the chains that fit them all. Data records are
    // numbered and their blocks placed as the data is stored, one after the other: where every
    // stored data whose place is known (the data records that were read, the files given their
    // data above) shows that order, the files alike take their chains in it too, each between the
    // data stored before and after its own; where any shows otherwise, they are left without
    // (nothing is guessed). The report names the files matched so.
    auto sortPairs = [&pairs] { std::sort(pairs.begin(), pairs.end()); };
    sortPairs();
    const bool inOrder = std::is_sorted(
        pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (inOrder) {
        std::vector<size_t> order;
        for (size_t w = 0; w < wants.size(); ++w)
            if (given[w] == 0 && wants[w].named != INT_MAX)
                order.push_back(w);
        std::sort(
            order.begin(), order.end(), [&](size_t a, size_t b) { return wants[a].named < wants[b].named; });
        for (size_t w : order) {
            // Between the data stored just before this file's and just after it.
            uint32_t after = 0;
            uint32_t before = UINT32_MAX;
            for (const auto& [named, first] : pairs) {
                if (named < wants[w].named)
                    after = std::max(after, first);
                else if (named > wants[w].named)
                    before = std::min(before, first);
            }
            for (size_t i : fitting(w, true, true)) {
                if (found_[i].first() > after && found_[i].first() < before && give(w, i)) {
                    report.matchedByOrder.push_back(reportedName(store_, *wants[w].record));
                    break;
                }
            }
            sortPairs();
        }
    }
    // A last block that was taken again from a free list may hold old bytes past the file's end,
    // and a file may end in zeros: a chain that fits but for that is taken where it fits one
    // file alone and that file no other chain.
    if (!takeUnique(false, false))
        return false;
    // Files alike left over with as many chains that fit them all and nothing else: their bytes
    // are there, but which are whose cannot be told. The chains become files of their own under
    // made-up names, and the files are named as among them.
    std::vector<uint8_t> undecided(wants.size(), 0);
    for (size_t w = 0; w < wants.size(); ++w) {
        if (given[w] != 0 || undecided[w] != 0)
            continue;
        const std::vector<size_t> chains = fitting(w, true, true);
        std::vector<size_t> alike;
        for (size_t other = 0; other < wants.size(); ++other)
            if (given[other] == 0 && undecided[other] == 0 && fitting(other, true, true) == chains)
                alike.push_back(other);
        if (chains.size() < 2 || alike.size() != chains.size())
            continue;
        for (size_t i : chains) {
            const Held& h = heldBy(i);
            FileRecord* record = newRecoveredRecord(h.kind ? h.kind->extension : wants[w].kind, {}, report);
            if (record == nullptr)
                continue;
            record->setTypeByte(wants[w].record->type());
            record->setSize(wants[w].size);
            if (!linkChain(*record, found_[i], wants[w].size)) {
                state_.tables.fileTable->forgetRecord(record);
                continue;
            }
            foundTaken_[i] = 1;
            report.recovered.push_back(reportedName(store_, *record));
        }
        for (size_t other : alike) {
            undecided[other] = 1;
            report.undecided.push_back(reportedName(store_, *wants[other].record));
        }
    }
    std::vector<FileRecord*> still;
    for (FileRecord* record : wanting) {
        const auto w
            = std::find_if(wants.begin(), wants.end(), [&](const Want& x) { return x.record == record; });
        const size_t at = static_cast<size_t>(w - wants.begin());
        if (w == wants.end() || (given[at] == 0 && undecided[at] == 0))
            still.push_back(record);
        else if (undecided[at] != 0)
            alike.push_back(record);
    }
    wanting.swap(still);
    return true;
}

std::string VolumeMender::originalPathOf(const std::vector<uint8_t>& bytes)
{
    if (!originalsListed_) {
        originalsListed_ = true;
        TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
        std::unordered_set<int32_t> held;
        state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
            held.insert(record.pathIndex());
            return true;
        });
        const int pages = paths.directory().count() * paths.entriesPerDirectory();
        for (int p = 0; p < pages; ++p) {
            if (!paths.pageExists(p))
                continue;
            for (int t = 0; t < TextPage::kTexts; ++t) {
                const int index = p * TextPage::kTexts + t;
                std::optional<std::string> path
                    = held.count(index) == 0 ? paths.recordAt(index) : std::nullopt;
                struct stat st { };
                if (path && !path->empty() && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    originals_.emplace(static_cast<uint64_t>(st.st_size), std::move(*path));
            }
        }
    }
    const auto [from, to] = originals_.equal_range(bytes.size());
    for (auto it = from; it != to; ++it) {
        if (fileOnDisk(it->second, static_cast<uint32_t>(bytes.size())) == bytes) {
            std::string path = it->second;
            originals_.erase(it);
            return path;
        }
    }
    return {};
}

FileRecord* VolumeMender::newRecoveredRecord(
    const std::string& extension, const std::vector<uint8_t>& bytes, VolumeRepairReport& report)
{
    FileTable& files = *state_.tables.fileTable;
    std::string path = bytes.empty() ? std::string() : originalPathOf(bytes);
    if (!path.empty() && files.findByPath(path) != nullptr)
        path.clear();
    const size_t slash = state_.path().find_last_of('/');
    const std::string folder
        = slash == std::string::npos ? std::string() : state_.path().substr(0, slash + 1);
    for (; path.empty(); ++nextRecovered_) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", nextRecovered_);
        const std::string madeUp
            = folder + "Recovered " + number + (extension.empty() ? "" : "." + extension);
        if (files.findByPath(madeUp) == nullptr)
            path = madeUp;
    }
    FileRecord* record = files.addPath(path);
    if (record == nullptr)
        return nullptr;
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    record->setTypeByte(hooks_ != nullptr ? hooks_->detectFileType(path) : 0);
    record->setImported(now);
    record->setCreated(now);
    record->setModified(now);
    record->setTitleFromPath(path);
    // In "Recovered", below the user's own categories where the catalogue says where they are.
    if (recoveredCategory_ == -2) {
        CategoryTable& categories = *state_.tables.categories;
        const int root = hooks_ != nullptr ? hooks_->userCategoryRoot() : -1;
        int created = 0;
        recoveredCategory_ = categories.findOrAdd(
            kRecoveredCategory, root >= 0 && categories.get(root) != nullptr ? root : -1, created);
        if (recoveredCategory_ >= 0)
            report.recoveredCategory = kRecoveredCategory;
    }
    if (recoveredCategory_ >= 0) {
        ShortList list;
        list.add(static_cast<uint16_t>(recoveredCategory_));
        record->setCategoryList(list);
    }
    return record;
}

void VolumeMender::recoverFoundChains(VolumeRepairReport& report)
{
    FileTable& files = *state_.tables.fileTable;
    for (size_t i = 0; i < found_.size(); ++i) {
        if (foundTaken_[i] != 0)
            continue;
        // Only what reads as a picture or a sound: a lost thumbnail's pixels, an annotation's
        // text or blocks of zeros are no file.
        std::vector<uint8_t> bytes
            = readFoundChain(state_.volumeLock, state_.fileLock, state_.file, found_[i]);
        const std::optional<RecognisedFile> kind = recogniseStoredBytes(bytes);
        if (!kind || kind->length == 0 || kind->length > found_[i].capacity()
            || !chainFitsLength(
                state_.volumeLock, state_.fileLock, state_.file, found_[i], kind->length, false))
            continue;
        bytes.resize(kind->length);
        FileRecord* record = newRecoveredRecord(kind->extension, bytes, report);
        if (record == nullptr) {
            ++report.lostUnnamed;
            continue;
        }
        record->setSize(kind->length);
        if (!linkChain(*record, found_[i], kind->length)) {
            files.forgetRecord(record);
            ++report.lostUnnamed;
            continue;
        }
        foundTaken_[i] = 1;
        report.recovered.push_back(reportedName(store_, *record));
    }
}

void VolumeMender::freeUnheldPaths()
{
    TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
    FileEntryTable& entries = *state_.tables.entries;
    std::unordered_set<int32_t> held;
    state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
        if (record.pathIndex() >= 0)
            held.insert(record.pathIndex());
        return true;
    });
    for (int index : entries_)
        if (const std::optional<FileEntry> entry = entries.entryAt(index);
            entry && (entry->type() == kEntryLinkedPath || entry->type() == kEntryLinkedAttachment))
            held.insert(static_cast<int32_t>(entry->value));
    const int pages = paths.directory().count() * paths.entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        if (!paths.pageExists(p))
            continue;
        for (int t = 0; t < TextPage::kTexts; ++t) {
            const int index = p * TextPage::kTexts + t;
            if (held.count(index) == 0 && paths.viewAt(index))
                (void)paths.remove(index);
        }
    }
}

bool VolumeRepairReport::nothingLost() const
{
    if (!lost.empty() || lostUnnamed > 0)
        return false;
    if (filesHeld >= 0)
        return kept.size() >= static_cast<size_t>(filesHeld);
    return !recordsUnread;
}

} // namespace quarn
