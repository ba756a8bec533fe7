// The mnemonic keys of a pop-up menu where two entries share a key ("&Pan" and "&Properties"):
// the key passes over the greyed entries, runs the entry at once when only one enabled entry has
// it, and otherwise moves the highlight to the next enabled entry that has it, round and round,
// so the user presses it until the entry wanted is lit and then Return. A key that only greyed
// entries carry does nothing. Keys no entry carries are left to the menu.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

class QMenu;

namespace quarn {

// Makes the menu and every sub-menu it holds now take their mnemonic keys so. The menu owns what
// is installed (it goes with the menu).
void CycleSharedMnemonics(QMenu& menu);

} // namespace quarn
