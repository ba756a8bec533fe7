// Damage and repair: writes held back while a volume is damaged, the open's check of the chains
// the load does not read, and the repair that cuts broken chains at their last good block.
#include "core/store/volume_store.h"

#include "core/debug_printf.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"

#include <mutex>

namespace quarn {

void VolumeStore::holdWritesIfDamaged()
{
    if (loaded_ && header_.damaged()) {
        file_.holdWrites(true);
        // The open's damage is asked about once; later damage is not told again.
        notices_.setDamageTold(true);
    }
}

bool VolumeStore::damaged() const
{
    return header_.damaged();
}

std::string VolumeStore::damage() const
{
    return header_.damage();
}
void VolumeStore::checkStoredChains()
{
    PagedTable* tables[] = { keys_.get(), entries_.get(), collections_.get(), data_.get(), texts_[0].get(),
        texts_[1].get(), texts_[2].get(), texts_[3].get(), texts_[4].get(), adjustments_.get() };
    for (PagedTable* table : tables)
        table->checkPages();
    data_->checkChains(false);
    fileTable_->forEachRecord([this](FileRecord& record) {
        record.checkThumbnail(*this, false);
        return true;
    });
}

void VolumeStore::mendStoredChains()
{
    data_->checkChains(true);
    fileTable_->forEachRecord([this](FileRecord& record) {
        record.checkThumbnail(*this, true);
        return true;
    });
}
bool VolumeStore::repair()
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || file_.readOnly())
        return false;
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (header_.damaged()) {
        // Everything is mended in memory first, with writes still held; then it is written.
        DebugPrintf("Volume %s: repairing (%s)\n", path_.c_str(), header_.damage().c_str());
        categories_->mend();
        aliases_->mend();
        fiftyChain_->mend();
        fileTable_->mend();
        PagedTable* tables[]
            = { keys_.get(), entries_.get(), collections_.get(), data_.get(), texts_[0].get(),
                  texts_[1].get(), texts_[2].get(), texts_[3].get(), texts_[4].get(), adjustments_.get() };
        for (PagedTable* table : tables)
            table->mend();
        mendStoredChains();
        header_.clearDamage();
        header_.markChanged();
    }
    file_.holdWrites(false);
    notices_.setDamageTold(false);
    if (!file_.discardJournal())
        return false;
    return flush(-1);
}

} // namespace quarn
