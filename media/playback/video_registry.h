// VideoRegistry: every movie player, ordered by age (seconds since 1970; a kept window a day
// ahead; a recycled one at 1.0, the oldest), and what is done to the movies of an owner (the
// opaque identity of the window that holds their play windows; none means every owner)
// together: find the oldest, count, age, pause, stop and play them. The file player and the
// slide show close the oldest play window of an owner first through it.
//
// Ownership: the registry only points at the players; each VideoPlayObject registers itself
// when it is made and leaves when it closes or is destroyed, so a pointer got from here is valid
// until that player goes (IsRegistered tells).
// Threads: user-interface thread only (checked: OwnerThread): the thread that first reaches the
// registry owns it (the user-interface thread, where players are made), and every function
// asserts so, except SetClock and Now: the clock is swapped whole, so any thread may swap or read
// it (tests give theirs before players exist).
#pragma once

#include <vector>

namespace quarn {

class VideoPlayObject;

struct VideoRegistry {
    // The age key of a movie that played through with recycle-at-end set: the oldest of all.
    static constexpr double kRecycledAge = 1.0;

    static int GetCount();
    static VideoPlayObject* GetAt(int n);
    static bool IsRegistered(const VideoPlayObject* video);
    // 1 when any video plays; else 2 when any is paused or suspended; else 0.
    static int GetGlobalState();
    static void PauseAll(bool pause);
    static void StopAll();
    static void PlayAll();
    static double GetAge(const VideoPlayObject* video);
    // The previous key (0.0 when not registered); the registry is sorted again.
    static double SetAge(VideoPlayObject* video, double key);
    static void KeepWindow(VideoPlayObject* video);
    // Owner none means every owner.
    static VideoPlayObject* GetOldestOfOwner(const void* owner);
    static double GetOldestAge(const void* owner);
    static void SetRecycleAll(bool value, const void* owner);
    static void AgeAll(int seconds, const void* owner);
    static bool HasStateOfOwner(int state, const void* owner);
    static VideoPlayObject* GetNthOfOwner(int n, const void* owner);
    static std::vector<VideoPlayObject*> AllOfOwner(const void* owner);
    // Puts a new player in with the current time as its age (VideoPlayObject's constructor).
    static void Register(VideoPlayObject* video);
    // Takes the video out of the registry (it is being closed).
    static void Unregister(VideoPlayObject* video);
    // The clock of the registry's age keys (seconds since 1970, with fractions); tests
    // give their own.
    static void SetClock(double (*clock)());
    static double Now();

private:
    static void sortRegistry();
};

} // namespace quarn
