/*
 * Keeps the video players in a vector sorted by an age key in seconds, where the smallest key is
 * the oldest, so lookups by owner take the first match from the front. Code that changes a key
 * sorts again before it returns, and Register inserts in place. A null owner matches every player.
 * The group commands walk a copied list of players and then refresh the media panel. The vector
 * belongs to one thread, while the clock that supplies new keys is atomic.
 */
#include "media/playback/video_registry.h"

#include "media/playback/media_play_object.h"
#include "platform/owner_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace quarn {

namespace {

// One day: 24 * 3600 seconds.
constexpr double kKeepSeconds = 86400.0;

// The player is not owned here; it has to be unregistered before it is destroyed, or the entry
// would dangle.
struct RegistryEntry {
    VideoPlayObject* video;
    double age;
};
// The players in age order, and the one thread that uses them: the thread that first reaches
// the registry (the user-interface thread, where players are made).
struct RegistryState {
    OwnerThread owner;
    std::vector<RegistryEntry> entries GUARDED_BY(owner);
};

// Never destroyed: no end of the process frees the list from another thread.
RegistryState& registryState()
{
    static RegistryState* state = new RegistryState;
    return *state;
}

// The players, on the registry's thread only.
std::vector<RegistryEntry>& entries()
{
    RegistryState& state = registryState();
    state.owner.AssertOn();
    return state.entries;
}

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::atomic<double (*)()> gClock { &systemNow };

// Keys closer than a millisecond count as equal.
bool olderThan(const RegistryEntry& a, const RegistryEntry& b)
{
    // The cast cuts toward zero: a difference of -0.0005 s becomes 0 and counts as equal, while
    // -0.002 s becomes -2 and sorts first. With the stable sort, equal entries keep their order.
    return static_cast<long long>((a.age - b.age) * 1000.0) < 0;
}

} // namespace

void VideoRegistry::Register(VideoPlayObject* video)
{
    std::vector<RegistryEntry>& registry = entries();
    RegistryEntry entry { video, Now() };
    // Goes in before the first larger key, hence after equal ones. With keys 100, 200 and 86500, a
    // player registered at 300 lands third, ahead of the one that was kept.
    auto at = std::find_if(
        registry.begin(), registry.end(), [&](const RegistryEntry& e) { return e.age > entry.age; });
    registry.insert(at, entry);
}

int VideoRegistry::GetCount()
{
    std::vector<RegistryEntry>& registry = entries();
    return static_cast<int>(registry.size());
}

VideoPlayObject* VideoRegistry::GetAt(int n)
{
    std::vector<RegistryEntry>& registry = entries();
    if (n < 0 || n >= static_cast<int>(registry.size()))
        return nullptr;
    return registry[static_cast<std::size_t>(n)].video;
}

bool VideoRegistry::IsRegistered(const VideoPlayObject* video)
{
    std::vector<RegistryEntry>& registry = entries();
    return std::any_of(
        registry.begin(), registry.end(), [&](const RegistryEntry& e) { return e.video == video; });
}

int VideoRegistry::GetGlobalState()
{
    // Answers 1 as soon as one player is playing, 2 when none plays but one is paused or
    // suspended, and 0 otherwise, also for an empty registry.
    std::vector<RegistryEntry>& registry = entries();
    bool paused = false;
    for (const RegistryEntry& e : registry) {
        if (e.video->GetState() == MediaPlayObject::kPlaying)
            return 1;
        if (e.video->GetState() == MediaPlayObject::kPaused
            || e.video->GetState() == MediaPlayObject::kSuspended)
            paused = true;
    }
    return paused ? 2 : 0;
}

void VideoRegistry::PauseAll(bool pause)
{
    // Walks a copy, so a player call that changes the registry does not invalidate the loop.
    for (VideoPlayObject* video : AllOfOwner(nullptr)) {
        // Pausing suspends just the playing ones, and resuming wakes just the suspended ones, so a
        // player that was paused individually stays paused.
        if (pause && video->GetState() == MediaPlayObject::kPlaying)
            video->Suspend();
        else if (!pause && video->GetState() == MediaPlayObject::kSuspended)
            video->Play();
    }
    MediaPlayObject::UpdateMediaPanel();
}

void VideoRegistry::StopAll()
{
    for (VideoPlayObject* video : AllOfOwner(nullptr)) {
        video->Stop();
        // Rewinds after stopping, so the next Play starts from the beginning.
        video->SetPosition(0);
    }
    MediaPlayObject::UpdateMediaPanel();
}

void VideoRegistry::PlayAll()
{
    for (VideoPlayObject* video : AllOfOwner(nullptr))
        video->Play();
    MediaPlayObject::UpdateMediaPanel();
}

void VideoRegistry::sortRegistry()
{
    std::vector<RegistryEntry>& registry = entries();
    std::stable_sort(registry.begin(), registry.end(), olderThan);
}

double VideoRegistry::GetAge(const VideoPlayObject* video)
{
    std::vector<RegistryEntry>& registry = entries();
    for (const RegistryEntry& e : registry)
        if (e.video == video)
            return e.age;
    // Also a possible key, so callers that must tell the cases apart ask IsRegistered.
    return 0.0;
}

double VideoRegistry::SetAge(VideoPlayObject* video, double key)
{
    std::vector<RegistryEntry>& registry = entries();
    for (RegistryEntry& e : registry)
        if (e.video == video) {
            const double old = e.age;
            e.age = key;
            // After sorting, e may refer to another player's entry, which is why the old key was
            // saved and the loop is left at once.
            sortRegistry();
            return old;
        }
    return 0.0;
}

void VideoRegistry::KeepWindow(VideoPlayObject* video)
{
    std::vector<RegistryEntry>& registry = entries();
    for (RegistryEntry& e : registry)
        if (e.video == video) {
            // Moves the player a day toward the young end, so GetOldestOfOwner picks it after the
            // others of ordinary age. Repeated calls add up.
            e.age += kKeepSeconds;
            sortRegistry();
            return;
        }
}

VideoPlayObject* VideoRegistry::GetOldestOfOwner(const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    // The vector is in age order, so the first match is the owner's oldest player.
    for (const RegistryEntry& e : registry)
        if (owner == nullptr || e.video->owner() == owner)
            return e.video;
    return nullptr;
}

double VideoRegistry::GetOldestAge(const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    for (const RegistryEntry& e : registry)
        if (owner == nullptr || e.video->owner() == owner)
            return e.age;
    return 0.0;
}

void VideoRegistry::SetRecycleAll(bool value, const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    for (const RegistryEntry& e : registry)
        if (owner == nullptr || e.video->owner() == owner) {
            e.video->SetRecycleAtEnd(value);
            // A repeating clip would not come to the end at which it is to be recycled.
            e.video->SetRepeat(false);
        }
}

void VideoRegistry::AgeAll(int seconds, const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    // Entries at or below kRecycledAge are passed over so that a shift cannot lift them out of
    // that range. Positive seconds make the others younger, and since some keys stay put the order
    // can change, hence the sort.
    for (RegistryEntry& e : registry)
        if ((owner == nullptr || e.video->owner() == owner) && e.age > kRecycledAge)
            e.age += seconds;
    sortRegistry();
}

bool VideoRegistry::HasStateOfOwner(int state, const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    for (const RegistryEntry& e : registry)
        if ((owner == nullptr || e.video->owner() == owner) && e.video->GetState() == state)
            return true;
    return false;
}

VideoPlayObject* VideoRegistry::GetNthOfOwner(int n, const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    // n counts down on matching players only, so 0 gives the oldest and 1 the next; when n is not
    // less than the number of matches the result is null.
    for (const RegistryEntry& e : registry)
        if (owner == nullptr || e.video->owner() == owner)
            if (n-- == 0)
                return e.video;
    return nullptr;
}

std::vector<VideoPlayObject*> VideoRegistry::AllOfOwner(const void* owner)
{
    std::vector<RegistryEntry>& registry = entries();
    std::vector<VideoPlayObject*> videos;
    for (const RegistryEntry& e : registry)
        if (owner == nullptr || e.video->owner() == owner)
            videos.push_back(e.video);
    return videos;
}

void VideoRegistry::Unregister(VideoPlayObject* video)
{
    std::vector<RegistryEntry>& registry = entries();
    // Removes every entry of this player and keeps the order of the rest, so no sort is needed; an
    // unknown player changes nothing.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                       [&](const RegistryEntry& e) { return e.video == video; }),
        registry.end());
}

void VideoRegistry::SetClock(double (*clock)())
{
    // Null brings back the system clock. Keys already stored are not converted, so a new clock
    // should run on a comparable scale.
    gClock.store(clock ? clock : &systemNow);
}

double VideoRegistry::Now()
{
    return gClock.load()();
}

} // namespace quarn
