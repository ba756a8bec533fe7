#include "media/playback/video_registry.h"

#include "media/playback/media_play_object.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace quarn {

namespace {

constexpr double kKeepSeconds = 86400.0;

struct RegistryEntry {
    VideoPlayObject* video;
    double age;
};
std::vector<RegistryEntry> gRegistry;

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::atomic<double (*)()> gClock { &systemNow };

// Keys closer than a millisecond count as equal.
bool olderThan(const RegistryEntry& a, const RegistryEntry& b)
{
    return static_cast<long long>((a.age - b.age) * 1000.0) < 0;
}

} // namespace

void VideoRegistry::Register(VideoPlayObject* video)
{
    RegistryEntry entry { video, Now() };
    auto at = std::find_if(
        gRegistry.begin(), gRegistry.end(), [&](const RegistryEntry& e) { return e.age > entry.age; });
    gRegistry.insert(at, entry);
}

int VideoRegistry::GetCount()
{
    return static_cast<int>(gRegistry.size());
}

VideoPlayObject* VideoRegistry::GetAt(int n)
{
    if (n < 0 || n >= static_cast<int>(gRegistry.size()))
        return nullptr;
    return gRegistry[static_cast<std::size_t>(n)].video;
}

bool VideoRegistry::IsRegistered(const VideoPlayObject* video)
{
    return std::any_of(
        gRegistry.begin(), gRegistry.end(), [&](const RegistryEntry& e) { return e.video == video; });
}

int VideoRegistry::GetGlobalState()
{
    bool paused = false;
    for (const RegistryEntry& e : gRegistry) {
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
    for (VideoPlayObject* video : AllOfOwner(nullptr)) {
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
    std::stable_sort(gRegistry.begin(), gRegistry.end(), olderThan);
}

double VideoRegistry::GetAge(const VideoPlayObject* video)
{
    for (const RegistryEntry& e : gRegistry)
        if (e.video == video)
            return e.age;
    return 0.0;
}

double VideoRegistry::SetAge(VideoPlayObject* video, double key)
{
    for (RegistryEntry& e : gRegistry)
        if (e.video == video) {
            const double old = e.age;
            e.age = key;
            sortRegistry();
            return old;
        }
    return 0.0;
}

void VideoRegistry::KeepWindow(VideoPlayObject* video)
{
    for (RegistryEntry& e : gRegistry)
        if (e.video == video) {
            e.age += kKeepSeconds;
            sortRegistry();
            return;
        }
}

VideoPlayObject* VideoRegistry::GetOldestOfOwner(const void* owner)
{
    for (const RegistryEntry& e : gRegistry)
        if (owner == nullptr || e.video->owner() == owner)
            return e.video;
    return nullptr;
}

double VideoRegistry::GetOldestAge(const void* owner)
{
    for (const RegistryEntry& e : gRegistry)
        if (owner == nullptr || e.video->owner() == owner)
            return e.age;
    return 0.0;
}

void VideoRegistry::SetRecycleAll(bool value, const void* owner)
{
    for (const RegistryEntry& e : gRegistry)
        if (owner == nullptr || e.video->owner() == owner) {
            e.video->SetRecycleAtEnd(value);
            e.video->SetRepeat(false);
        }
}

void VideoRegistry::AgeAll(int seconds, const void* owner)
{
    for (RegistryEntry& e : gRegistry)
        if ((owner == nullptr || e.video->owner() == owner) && e.age > kRecycledAge)
            e.age += seconds;
    sortRegistry();
}

bool VideoRegistry::HasStateOfOwner(int state, const void* owner)
{
    for (const RegistryEntry& e : gRegistry)
        if ((owner == nullptr || e.video->owner() == owner) && e.video->GetState() == state)
            return true;
    return false;
}

VideoPlayObject* VideoRegistry::GetNthOfOwner(int n, const void* owner)
{
    for (const RegistryEntry& e : gRegistry)
        if (owner == nullptr || e.video->owner() == owner)
            if (n-- == 0)
                return e.video;
    return nullptr;
}

std::vector<VideoPlayObject*> VideoRegistry::AllOfOwner(const void* owner)
{
    std::vector<VideoPlayObject*> videos;
    for (const RegistryEntry& e : gRegistry)
        if (owner == nullptr || e.video->owner() == owner)
            videos.push_back(e.video);
    return videos;
}

void VideoRegistry::Unregister(VideoPlayObject* video)
{
    gRegistry.erase(std::remove_if(gRegistry.begin(), gRegistry.end(),
                        [&](const RegistryEntry& e) { return e.video == video; }),
        gRegistry.end());
}

void VideoRegistry::SetClock(double (*clock)())
{
    gClock.store(clock ? clock : &systemNow);
}

double VideoRegistry::Now()
{
    return gClock.load()();
}

} // namespace quarn
