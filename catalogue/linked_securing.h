// Whether linking a file into a volume changes the user's own file where it lies: with the
// volume's linked-file security on, a newly linked file is enciphered and/or gets a packed name
// in its own folder, outside the volume. The program says so the first time it is about to
// happen for a volume and lets the user turn it off; the agreement is remembered per volume in
// the user's settings.
//
// Threads: any thread; no state of its own: the functions on the volume take its lock themselves,
// and the settings store serialises itself.
#pragma once

#include <string>

namespace quarn {

class Profile;
class Volume;

// True when linking a file now would encipher or rename it in place.
[[nodiscard]] bool LinkingChangesFilesInPlace(Volume& volume);

// Whether the user has agreed to files being changed in place for the volume at this path.
[[nodiscard]] bool LinkedInPlaceAgreed(const Profile& profile, const std::string& volumePath);
// Remembers the agreement; false when the settings could not be written.
[[nodiscard]] bool RememberLinkedInPlaceAgreed(Profile& profile, const std::string& volumePath);

// Turns linked-file security off (access mode without the linked bit); the other options stay.
void TurnOffLinkedSecuring(Volume& volume);
// The same, then saves the volume (flush); false when the volume could not be saved (security
// is off for now but may be on again when the volume is next opened).
[[nodiscard]] bool TurnOffLinkedSecuringAndSave(Volume& volume);

} // namespace quarn
