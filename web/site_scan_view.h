// SiteScanView: the user interface's door into a site scanner. Everything it gives is a plain
// value (a copy of an entry, the run's counters) and every item is named by its id, looked up
// again on each call; an id whose item was removed finds nothing. Every function takes the
// scanner's lock inside and lets it go before it returns, so a caller never holds it.
//
// Besides what it reads, it sets the few words of an entry that the user interface changes (the
// user's marks and choices, a failed download made fetchable again, a size learnt from the
// catalogued file).
//
// Ownership: a view refers to its scanner, which must outlive it.
// Threads: any thread: a view keeps nothing of its own but its scanner, and every call takes the
// scanner's lock inside.
#pragma once

#include "web/site_scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quarn {

// The counters of the scanner's current run, as the activity and failure lines show them.
struct ScanActivity {
    int filesQueued = 0;
    int filesSaved = 0; // downloads that ended with their file saved
    int64_t bytes = 0; // pages and downloads
    std::string lastPageFailure;
    std::string lastFailedPage;
    int lastFailedPageCode = 0;
};

// What the scanner has found: pages it fetched, files it listed.
struct ScanFound {
    int pagesFetched = 0;
    int files = 0;
};

// The ids of the entries found() has counted at some moment, so that a later scan's own finds
// are counted apart from what earlier scans found.
using ScanFoundMark = std::unordered_set<uint64_t>;

// A node of a site tree as a plain value.
struct SiteNodeInfo {
    uint64_t id = 0;
    uint64_t parentId = 0; // 0 for a root
    bool isRoot = false;
    bool isFolder = false;
    bool hasChildren = false;
    uint16_t ownerBits = 0;
    std::optional<WebEntryFields> entry; // none for a node without an entry
    // The address of the parent's entry; none for a root or a parent whose entry has none.
    std::optional<std::string> parentAddress;
    // Whether something below was fetched (only where asked for): a node below shows a done
    // entry, or, for a root or a folder, a done entry's address lies inside its address.
    bool doneBelow = false;
};

// The value of a node; read with its scanner's lock held (or on nodes no scanner owns).
SiteNodeInfo nodeInfoOf(const SiteNode& node, bool withBelow);

class SiteScanView {
public:
    explicit SiteScanView(SiteScanner& scanner)
        : scanner_(scanner)
    { }

    // A copy of the entry with the id; nothing when no live entry has it.
    std::optional<WebEntryFields> entry(uint64_t id) const;
    // The address of the page that first linked the entry, empty for none.
    std::string pageAddressOf(uint64_t entryId) const;
    // The id of the entry a connection of the pool is downloading, 0 for none.
    uint64_t entryOfConnection(int index) const;
    ScanActivity activity() const;
    // The pages fetched and the files listed so far (the files are the folder tree's leaves
    // that are neither folders nor pages).
    // What was found, apart from the entries in `before` (what earlier scans found).
    ScanFound found(const ScanFoundMark& before = {});
    // The entries that found() counts now.
    ScanFoundMark foundMark();
    // The address of the page above the entry's first node in the link tree (searched depth
    // first over the roots), empty for none.
    std::string linkTreePageOf(uint64_t entryId) const;
    // The entries of the leaves under a node, as TreeWalker yields them with pages included;
    // empty when the node is gone.
    std::vector<WebEntryFields> leafEntries(uint64_t nodeId) const;

    // The entry a node shows; nothing when the node is gone or shows none.
    std::optional<WebEntryFields> entryOfNode(uint64_t nodeId) const;
    // A node with what lies below it; nothing when no live node has the id.
    std::optional<SiteNodeInfo> node(uint64_t id) const;
    // Every node of a tree, roots first and each node before its children. A node seen for the
    // first time (seenBit clear in its owner's word) takes markBit from its parent, and is then
    // marked seen.
    std::vector<SiteNodeInfo> treeRows(int tree, uint16_t seenBit, uint16_t markBit);
    // Sets or clears a bit of the node's owner's word; false when the node is gone.
    bool setOwnerBit(uint64_t nodeId, uint16_t bit, bool on);
    std::vector<std::string> pageTypes() const;

    // A download that failed: the entry is no longer done, so it can be fetched again. False
    // when the entry is gone.
    bool makeFetchable(uint64_t id);
    // The entry's size as the catalogued file has it. False when the entry is gone.
    bool setSize(uint64_t id, int64_t size);
    // The entry's download is in the volume now (or was found there): done, at that path, with
    // the catalogued size (when above 0) and picture size. False when the entry is gone.
    bool noteCatalogued(uint64_t id, const std::string& path, int64_t size, int width, int height);
    // Why a download left the entry out, or failed to catalogue it (empty: no reason). False
    // when the entry is gone.
    bool setLeftOut(uint64_t id, const std::string& reason);
    // Every entry that the user flagged and that is not done is chosen for download (kind 1),
    // every other entry unchosen.
    void chooseFlaggedForDownload();
    bool setFlagged(uint64_t id, bool on);
    // The same mark, choice or selection on every entry of the scanner.
    void setAllFlagged(uint8_t value);
    void setAllSelected(uint8_t value);
    void setAllKinds(int kind);
    // Chooses the entry for download (kind 1) unless it is done; false when it is gone.
    bool chooseIfNotDone(uint64_t id);
    // The same for many entries at once (ids of gone entries are passed over), each flagged
    // first when `flag` is set.
    void chooseForDownload(const std::vector<uint64_t>& ids, bool flag);
    // A download the user resets: the entry is no longer done and forgets its file, whose path
    // is returned (empty when it had none); nothing when the entry is gone.
    std::optional<std::string> resetDownload(uint64_t id);

private:
    WebEntry* entryById(uint64_t id) const REQUIRES(scanner_.lock_);
    SiteNode* nodeById(uint64_t id) const REQUIRES(scanner_.lock_);
    // The ids of the entries that count as found: the files listed in the folder tree, and
    // every other entry fetched (the pages).
    void foundIds(std::unordered_set<uint64_t>* files, std::vector<uint64_t>* pages) REQUIRES(scanner_.lock_);

    SiteScanner& scanner_;
};

} // namespace quarn
