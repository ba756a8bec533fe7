#include "core/store/volume_place_check.h"

#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/structure_places.h"
#include "core/store/volume_state.h"

#include <string>

namespace quarn {

namespace {

std::string at(uint32_t offset)
{
    return " (at offset " + std::to_string(offset) + ")";
}

} // namespace

void VolumePlaceCheck::gather(const std::vector<PagedTable*>& tables)
{
    // Through a pointer taken under the locks: the lambdas below are checked on their own.
    StructurePlaces* const places = &places_;
    places->clear();
    // Places past the end were told by the checks before; only those inside the file are held
    // against each other.
    auto inside = [this](uint32_t offset, uint32_t bytes) {
        return offset != 0 && blockFitsInFile(file_, offset, bytes);
    };
    places->add(0, VolumeHeader::kSize, places->owner("header"), -1);
    auto addChain = [&](const BlockChain& chain, const std::string& name) {
        const uint16_t owner = places->owner(name);
        const uint32_t bytes = blockBytes(chain.kind());
        for (int b = 0; b < chain.count(); ++b)
            if (const uint32_t offset = chain.at(b).offset; inside(offset, bytes))
                places->add(offset, bytes, owner, b);
    };
    for (const PagedTable* table : tables) {
        const BlockChain& directory = table->directory();
        addChain(directory, table->directoryPlaceName());
        const uint16_t owner = places->owner(table->pagePlaceName());
        const int perBlock = table->entriesPerDirectory();
        for (int b = 0; b < directory.count(); ++b)
            for (int e = 0; e < perBlock; ++e)
                if (const uint32_t page = directoryEntry(directory.at(b), e); inside(page, kPageBytes))
                    places->add(page, kPageBytes, owner, b * perBlock + e);
    }
    VolumeTables& t = tables_;
    addChain(t.categories->chain(), "category block %");
    addChain(t.aliases->chain(), "alias block %");
    addChain(*t.fiftyChain, "50-entry block %");
    addChain(t.fileTable->chain(), "file-record block %");
    places->sort();
}

std::vector<VolumePlaceCheck::FreeBlock> VolumePlaceCheck::freeBlocks()
{
    std::vector<FreeBlock> blocks;
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        const uint32_t bytes = dataBlockBytes(c);
        const uint32_t head = header_.freeData[c - 1];
        // A head outside the file is told by the check of the header's promises.
        if (head == 0 || !blockFitsInFile(file_, head, bytes))
            continue;
        blocks.push_back({ head, bytes, c, true });
        uint32_t next = 0;
        if (file_.readWordAt(head + linkOffset(c), next) && next != 0 && blockFitsInFile(file_, next, bytes))
            blocks.push_back({ next, bytes, c, false });
    }
    return blocks;
}

void VolumePlaceCheck::report(const FreeBlock& free, const std::string& what)
{
    report_("the free list of size class " + std::to_string(free.sizeClass)
        + (free.head ? " starts inside " : " links to a block inside ") + what + at(free.at));
}

void VolumePlaceCheck::run(
    const std::vector<PagedTable*>& tables, const std::vector<std::pair<uint32_t, uint32_t>>& stored)
{
    volumeLock_.AssertHeld();
    fileLock_.AssertHeld();
    gather(tables);
    // Through a pointer taken under the locks: the lambdas below are checked on their own.
    const StructurePlaces* const places = &places_;
    places->forEachOverlap([&](const StructurePlace& earlier, const StructurePlace& later) {
        report_("the " + places->describe(later) + at(later.from) + " and the " + places->describe(earlier)
            + at(earlier.from) + " share their place");
    });

    const std::vector<FreeBlock> free = freeBlocks();
    for (size_t i = 0; i < free.size(); ++i) {
        if (const StructurePlace* met = places->meets(free[i].at, free[i].bytes))
            report(free[i], "the " + places->describe(*met));
        for (size_t j = 0; j < i; ++j)
            if (free[j].at < free[i].at + free[i].bytes && free[i].at < free[j].at + free[j].bytes)
                report(free[i],
                    free[j].head
                        ? "the head of the free list of size class " + std::to_string(free[j].sizeClass)
                        : "a block of the free list of size class " + std::to_string(free[j].sizeClass));
    }

    // The stored files' and thumbnails' known blocks, as they are given (a few for each file).
    bool storedMetTable = false;
    for (const auto& [offset, bytes] : stored) {
        // One is enough to tell: a bent directory entry meets many.
        if (const StructurePlace* met = storedMetTable ? nullptr : places->meets(offset, bytes)) {
            storedMetTable = true;
            report_("the " + places->describe(*met) + at(met->from) + " and a stored file's block"
                + at(offset) + " share their place");
        }
        for (const FreeBlock& block : free)
            if (block.at < offset + bytes && offset < block.at + block.bytes)
                report(block, "a stored file's block");
    }
}

} // namespace quarn
