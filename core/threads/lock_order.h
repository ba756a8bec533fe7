// The one order in which the ranked locks are taken. A thread that holds a ranked lock waits only
// for a lock of the same or a higher rank (or one it holds already): two threads can then never
// each hold what the other waits for. A try (RecursiveLock::lock(false)) never waits, so it may
// be made in any order.
//
//   1  a site scanner's lock (SiteScanner::lock()): its entries, trees and run. The scanner asks
//      the open volume what it holds (ScanCatalogue) with its lock held, so the volume lock comes
//      after it, and whoever holds the volume lock never waits for a scanner: a window that
//      holds the volume can never stall a scan that waits for it, nor the other way round;
//   2  the volume lock (VolumeState::volumeLock, VolumeStore::lock()): the store's tables, its
//      load, flush and repair state, and every catalogue operation over them;
//   3  a category manager's lock (the catalogue's CATMAN): its counts, index and change log.
//      The manager takes the volume lock itself before its own, so whoever holds the manager's
//      lock holds the volume lock too, and a store call made under it never waits.
//
// The compiler sees the order where both locks are named (ACQUIRED_AFTER in the catalogue's
// category manager, proven by the thread-safety build's -Wthread-safety-beta in the catalogue,
// the one library that takes both); RecursiveLock
// checks every wait against it while the program runs, in builds with assertions on (every build
// the tests run in keeps them on): a wait out of order stops the program at once, naming both
// ranks, where it would otherwise deadlock now and then under load.
#pragma once

#include <cstdint>

namespace quarn {

enum class LockRank : uint8_t {
    Unranked = 0, // outside the order: not checked
    SiteScanner = 1,
    Volume = 2,
    CategoryManager = 3,
};

inline constexpr int kLockRanks = 4;

} // namespace quarn
