/*
 * Answers questions about a scan and changes its entries by id, so that callers need hold no
 * pointer into the scanner. A typical call takes the scanner's lock, finds the entry or node
 * through entryById or nodeById, and returns a copy or sets a few fields; an unknown id gives an
 * empty answer or false. The lookups, foundIds and nodeInfoOf take no lock and count on their
 * caller's. foundMark before a run and found after it together tell what the run added.
 */
#include "web/site_scan_view.h"

#include "web/scan_media_types.h"
#include "web/site_scan_downloads.h"

#include <string_view>
#include <unordered_set>

namespace quarn {

WebEntry* SiteScanView::entryById(uint64_t id) const
{
    const auto found = scanner_.entryIds_.find(id);
    return found != scanner_.entryIds_.end() ? found->second : nullptr;
}

// With withBelow false, doneBelow keeps its default, because finding it may walk the whole
// subtree. parentId is 0 for a root, and isRoot says so plainly.
SiteNodeInfo nodeInfoOf(const SiteNode& node, bool withBelow)
{
    SiteNodeInfo info;
    info.id = node.id;
    info.parentId = node.parent != nullptr ? node.parent->id : 0;
    info.isRoot = node.parent == nullptr;
    info.isFolder = node.isFolder != 0;
    info.hasChildren = node.firstChild != nullptr;
    info.ownerBits = node.ownerBits;
    if (node.entry != nullptr)
        info.entry = static_cast<const WebEntryFields&>(*node.entry);
    if (const WebEntry* parent = node.parent != nullptr ? node.parent->entry : nullptr;
        parent != nullptr && parent->url.getText() != nullptr)
        info.parentAddress = parent->url.getText();
    if (!withBelow)
        return info;
    // A stack of its own replaces recursion, so a deep tree costs no call depth. The node itself
    // is not put on it, just what lies below, and the walk ends at the first done entry.
    std::vector<const SiteNode*> below;
    for (const SiteNode* child = node.firstChild; child != nullptr; child = child->nextSibling)
        below.push_back(child);
    while (!below.empty() && !info.doneBelow) {
        const SiteNode* at = below.back();
        below.pop_back();
        info.doneBelow = at->entry != nullptr && at->entry->done;
        for (const SiteNode* child = at->firstChild; child != nullptr; child = child->nextSibling)
            below.push_back(child);
    }
    return info;
}

SiteNode* SiteScanView::nodeById(uint64_t id) const
{
    const auto found = scanner_.nodeIds_.find(id);
    return found != scanner_.nodeIds_.end() ? found->second : nullptr;
}

std::optional<WebEntryFields> SiteScanView::entry(uint64_t id) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    const WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return std::nullopt;
    return static_cast<const WebEntryFields&>(*entry);
}

std::string SiteScanView::pageAddressOf(uint64_t entryId) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    const WebEntry* entry = entryById(entryId);
    return entry != nullptr ? scanner_.pageAddressOf(*entry) : std::string();
}

uint64_t SiteScanView::entryOfConnection(int index) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    // This takes the same lock again inside, which works because the lock is recursive.
    const WebEntry* entry = scanner_.downloads().entryOfConnection(index);
    return entry != nullptr ? entry->id : 0;
}

ScanActivity SiteScanView::activity() const
{
    RecursiveLockGuard guard(scanner_.lock_);
    return { scanner_.counters_.filesQueued(), scanner_.counters_.filesSaved(),
        scanner_.counters_.pageBytes() + scanner_.counters_.downloadBytes(),
        scanner_.counters_.lastPageFailure(), scanner_.counters_.lastFailedPage(),
        scanner_.counters_.lastFailedPageCode() };
}

// Needs the lock held. Files are leaves of the folder tree below a root, whether fetched or not;
// pages are done entries that were not listed as files.
void SiteScanView::foundIds(std::unordered_set<uint64_t>* files, std::vector<uint64_t>* pages)
{
    std::unordered_set<const WebEntry*> listed;
    for (int i = 0;; ++i) {
        const SiteNode* node = scanner_.nodeAt(SiteScanner::kFolderTree, i);
        if (node == nullptr)
            break;
        // The insert stands last in the test: it keeps an entry with several nodes from counting
        // twice, and a page put into listed too early would be lost from pages below.
        const WebEntry* entry = node->entry;
        if (node->parent != nullptr && node->isFolder == 0 && node->firstChild == nullptr && entry != nullptr
            && entry->type != ScanMediaTypes::kPageType && entry->type != ScanMediaTypes::kScriptType
            && listed.insert(entry).second)
            files->insert(entry->id);
    }
    // Whatever else was fetched is a page.
    for (int i = 0; i < scanner_.entryCount(); ++i)
        if (const WebEntry* entry = scanner_.entryAt(i);
            entry != nullptr && entry->done && listed.count(entry) == 0)
            pages->push_back(entry->id);
}

ScanFound SiteScanView::found(const ScanFoundMark& before)
{
    RecursiveLockGuard guard(scanner_.lock_);
    std::unordered_set<uint64_t> files;
    std::vector<uint64_t> pages;
    foundIds(&files, &pages);
    // Counts the ids that the mark lacks: with a mark of {1, 2}, files {2, 3} and pages {1, 4}
    // give one new file and one fetched page.
    ScanFound found;
    for (uint64_t id : files)
        found.files += before.count(id) == 0 ? 1 : 0;
    for (uint64_t id : pages)
        found.pagesFetched += before.count(id) == 0 ? 1 : 0;
    return found;
}

ScanFoundMark SiteScanView::foundMark()
{
    RecursiveLockGuard guard(scanner_.lock_);
    std::unordered_set<uint64_t> files;
    std::vector<uint64_t> pages;
    foundIds(&files, &pages);
    // Files and fetched pages share one set. A page known but not yet fetched is absent, so found
    // counts it once it is done.
    ScanFoundMark mark(files.begin(), files.end());
    mark.insert(pages.begin(), pages.end());
    return mark;
}

std::vector<std::string> SiteScanView::pageTypes() const
{
    RecursiveLockGuard guard(scanner_.lock_);
    return scanner_.options_.pageTypes();
}

bool SiteScanView::makeFetchable(uint64_t id)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return false;
    // Clears done alone; the local path and the catalogued mark stay, unlike in resetDownload.
    entry->done = 0;
    return true;
}

bool SiteScanView::setSize(uint64_t id, int64_t size)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return false;
    entry->size = size;
    return true;
}

bool SiteScanView::noteCatalogued(uint64_t id, const std::string& path, int64_t size, int width, int height)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return false;
    // An empty path or a size of 0 or less keeps what the entry had, while width and height are
    // overwritten even with 0. An earlier leftOut reason goes, since the entry is now done.
    entry->done = 1;
    entry->catalogued = 1;
    if (!path.empty())
        entry->localPath = path;
    if (size > 0) {
        entry->size = size;
        entry->sizeTold = 1;
    }
    entry->width = width;
    entry->height = height;
    entry->namedPath.clear();
    entry->leftOut.clear();
    return true;
}

bool SiteScanView::setLeftOut(uint64_t id, const std::string& reason)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return false;
    entry->leftOut = reason;
    return true;
}

void SiteScanView::chooseFlaggedForDownload()
{
    RecursiveLockGuard guard(scanner_.lock_);
    for (int i = 0; i < scanner_.entries_.count(); ++i) {
        WebEntry* entry = scanner_.entries_.at(i);
        // An earlier choice of an unflagged entry is dropped here, and a flagged entry that is
        // done gets 0 as well. chooseForDownload, in contrast, just adds to the choice.
        entry->kind = entry->flagged && !entry->done ? 1 : 0;
    }
}

std::string SiteScanView::linkTreePageOf(uint64_t entryId) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    const WebEntry* entry = entryById(entryId);
    const char* address = entry != nullptr ? entry->url.getText() : nullptr;
    // The way goes by address from the entry to its link tree node and then to the parent's entry.
    // A root, an address missing from that tree or a parent without an entry gives an empty text.
    const SiteNode* node = address != nullptr ? scanner_.findNode(address, SiteScanner::kLinkTree) : nullptr;
    const WebEntry* page = node != nullptr && node->parent != nullptr ? node->parent->entry : nullptr;
    return page != nullptr && page->url.getText() != nullptr ? std::string(page->url.getText())
                                                             : std::string();
}

std::vector<WebEntryFields> SiteScanView::leafEntries(uint64_t nodeId) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    std::vector<WebEntryFields> found;
    SiteNode* node = nodeById(nodeId);
    if (node == nullptr)
        return found;
    TreeWalker walker(node);
    walker.setSkipPages(false);
    while (const WebEntry* entry = walker.next())
        found.push_back(*entry);
    return found;
}

std::optional<WebEntryFields> SiteScanView::entryOfNode(uint64_t nodeId) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    const SiteNode* node = nodeById(nodeId);
    if (node == nullptr || node->entry == nullptr)
        return std::nullopt;
    return static_cast<const WebEntryFields&>(*node->entry);
}

std::optional<SiteNodeInfo> SiteScanView::node(uint64_t id) const
{
    RecursiveLockGuard guard(scanner_.lock_);
    const SiteNode* node = nodeById(id);
    if (node == nullptr)
        return std::nullopt;
    SiteNodeInfo info = nodeInfoOf(*node, true);
    // A folder's own pages need not be nodes below it (the page a scan starts from is a node of
    // the link tree only): whatever was fetched at an address inside the folder's counts.
    const char* address = node->entry != nullptr ? node->entry->url.getText() : nullptr;
    // The wider search is for folders and roots: a plain file below a root is settled by its own
    // subtree, and without an address there is nothing to compare.
    if (info.doneBelow || (node->isFolder == 0 && node->parent != nullptr) || address == nullptr)
        return info;
    std::string_view folder(address);
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    for (int i = 0; i < scanner_.entryCount() && !info.doneBelow; ++i) {
        const WebEntry* entry = scanner_.entryAt(i);
        const char* text = entry != nullptr && entry->done ? entry->url.getText() : nullptr;
        if (text == nullptr || entry == node->entry)
            continue;
        const std::string_view inside(text);
        // The size test comes first, so the index folder.size() is within the text. For folder
        // "h/a", "h/a/x.htm" counts, while "h/ab.htm" fails on the 'b' after the prefix.
        info.doneBelow = inside.size() > folder.size() && inside.substr(0, folder.size()) == folder
            && (inside[folder.size()] == '/' || inside[folder.size()] == '\\');
    }
    return info;
}

std::vector<SiteNodeInfo> SiteScanView::treeRows(int tree, uint16_t seenBit, uint16_t markBit)
{
    RecursiveLockGuard guard(scanner_.lock_);
    std::vector<SiteNodeInfo> rows;
    for (int i = 0;; ++i) {
        SiteNode* node = scanner_.nodeAt(tree, i);
        if (node == nullptr)
            break;
        // The seen bit makes a node inherit the mark once: a new child of a marked parent is
        // marked, but a mark taken off later through setOwnerBit does not come back with the next
        // call. Within one call a mark passes down two levels just when the parent's row comes
        // before the child's.
        if ((node->ownerBits & seenBit) == 0) {
            if (node->parent != nullptr && (node->parent->ownerBits & markBit) != 0)
                node->ownerBits |= markBit;
            node->ownerBits |= seenBit;
        }
        // doneBelow is not worked out for rows, as that would walk the same subtrees again at each
        // level.
        rows.push_back(nodeInfoOf(*node, false));
    }
    return rows;
}

bool SiteScanView::setOwnerBit(uint64_t nodeId, uint16_t bit, bool on)
{
    RecursiveLockGuard guard(scanner_.lock_);
    SiteNode* node = nodeById(nodeId);
    if (node == nullptr)
        return false;
    node->ownerBits = static_cast<uint16_t>(on ? node->ownerBits | bit : node->ownerBits & ~bit);
    return true;
}

bool SiteScanView::setFlagged(uint64_t id, bool on)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return false;
    entry->flagged = on ? 1 : 0;
    return true;
}

// True tells that the id is known, also when the entry is done and its kind stays as it was.
bool SiteScanView::chooseIfNotDone(uint64_t id)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return false;
    if (!entry->done)
        entry->kind = 1;
    return true;
}

void SiteScanView::chooseForDownload(const std::vector<uint64_t>& ids, bool flag)
{
    RecursiveLockGuard guard(scanner_.lock_);
    for (uint64_t id : ids) {
        WebEntry* entry = entryById(id);
        if (entry == nullptr)
            continue;
        // Flagging applies to done entries too, choosing does not; with flag false an existing
        // flag stays.
        if (flag)
            entry->flagged = 1;
        if (!entry->done)
            entry->kind = 1;
    }
}

std::optional<std::string> SiteScanView::resetDownload(uint64_t id)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = entryById(id);
    if (entry == nullptr)
        return std::nullopt;
    std::string path = std::move(entry->localPath);
    // A moved-from string has an unspecified value, so it is cleared by hand. The caller gets the
    // old path because nothing is deleted from disk here; an empty path means that none was
    // recorded, nullopt that the id is unknown.
    entry->localPath.clear();
    entry->done = 0;
    entry->catalogued = 0;
    entry->namedPath.clear();
    entry->leftOut.clear();
    return path;
}

void SiteScanView::setAllFlagged(uint8_t value)
{
    RecursiveLockGuard guard(scanner_.lock_);
    for (int i = 0; i < scanner_.entries_.count(); ++i)
        scanner_.entries_.at(i)->flagged = value;
}

void SiteScanView::setAllSelected(uint8_t value)
{
    RecursiveLockGuard guard(scanner_.lock_);
    for (int i = 0; i < scanner_.entries_.count(); ++i)
        scanner_.entries_.at(i)->setSelected(value);
}

void SiteScanView::setAllKinds(int kind)
{
    RecursiveLockGuard guard(scanner_.lock_);
    // Done entries get the kind too, unlike in chooseIfNotDone.
    for (int i = 0; i < scanner_.entries_.count(); ++i)
        scanner_.entries_.at(i)->kind = kind;
}

} // namespace quarn
