/*
 * Sound and movie players, each driving a MediaGraph fed either by a file path or by a
 * StreamSource, the chain of stream, adapter and filter over a stored item. Sounds share
 * process-wide tables, one queue and one played list per kind; the front of a queue is the current
 * sound, and an opened sound joins the back. End-of-clip and error events reach a sound through
 * its notify window, which starts the next clip or clears the kind away. Movies stay out of these
 * tables and are listed in VideoRegistry instead. Wherever a graph runs on a StreamSource, the
 * graph must be closed before the source.
 */
#include "media/playback/media_play_object.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/playback/async_source_filter.h"
#include "media/playback/media_type_probe.h"
#include "media/playback/playback_messages.h"
#include "media/playback/video_registry.h"
#include "media/readers/dib_image.h"
#include "platform/owner_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace quarn {

namespace {

// Kind 1 is what chooseKind gives MIDI by default, kind 0 is other sound. The two counting
// functions below name kinds 0 and 1 outright, so another kind would need changes there and in
// chooseKind as well as here.
constexpr int kKinds = 2;

// The sound tables, and the one thread that uses them: the thread that first reaches them (the
// user-interface thread, where players are made and deleted).
using KindTables = std::vector<MediaPlayObject*>[kKinds];

struct SoundTables {
    OwnerThread owner;
    // Plain pointers: a player takes itself out in its destructor. The front entry is the current
    // player, the others wait in playing order.
    KindTables queue GUARDED_BY(owner);
    // Players that have had their turn, the latest at the back, so stepping backwards pops the
    // back.
    KindTables played GUARDED_BY(owner);
};

// Never destroyed: no end of the process frees the tables from another thread.
SoundTables& soundTables()
{
    static SoundTables* tables = new SoundTables;
    return *tables;
}

// The play queues, on the tables' thread only.
KindTables& queues()
{
    SoundTables& t = soundTables();
    t.owner.AssertOn();
    return t.queue;
}

// The played lists, on the tables' thread only.
KindTables& playedLists()
{
    SoundTables& t = soundTables();
    t.owner.AssertOn();
    return t.played;
}

// Both hooks start null, which means nobody is listening; the calls are then skipped.
std::atomic<MediaPlayObject::PanelRefresh> gPanelRefresh { nullptr };
std::atomic<MediaPlayObject::FailureNotice> gFailureNotice { nullptr };

// Wall-clock time. Only differences count here: touch stores one reading and GetIdleMilliseconds
// subtracts it from a later one.
std::int64_t nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Guards the table indexing in functions that take a kind from their caller: 0 and 1 pass, -1 and
// 2 do not.
bool validKind(int kind)
{
    return kind >= 0 && kind < kKinds;
}

// Removes each occurrence and does nothing when there is none. Only the pointers are compared, so
// this also works for a player that is halfway through its destructor.
void erase(std::vector<MediaPlayObject*>& table, MediaPlayObject* player)
{
    table.erase(std::remove(table.begin(), table.end(), player), table.end());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MediaPlayObject

MediaPlayObject::~MediaPlayObject()
{
    // The derived part is already gone here, but the tables are searched by address alone, so no
    // dangling entry stays behind.
    removeFromAllTables(this);
}

// The base player has no media behind it: its open, close and transport methods only record the
// state.
bool MediaPlayObject::OpenStream(DataStream*)
{
    ownerThread_.AssertOn();
    state_ = kStopped;
    return true;
}

bool MediaPlayObject::OpenFile(const char*)
{
    ownerThread_.AssertOn();
    state_ = kStopped;
    return true;
}

void MediaPlayObject::Close()
{
    ownerThread_.AssertOn();
    state_ = kStopped;
}

void MediaPlayObject::Play()
{
    ownerThread_.AssertOn();
    state_ = kPlaying;
}

void MediaPlayObject::Stop()
{
    ownerThread_.AssertOn();
    state_ = kStopped;
}

void MediaPlayObject::Pause()
{
    ownerThread_.AssertOn();
    state_ = kPaused;
}

void MediaPlayObject::SetRate(double) { }

void MediaPlayObject::Suspend()
{
    ownerThread_.AssertOn();
    if (state_ == kPlaying) {
        // Pause leaves the state at kPaused, so kSuspended has to be written after it. The
        // difference matters to PauseCurrent, which resumes a paused head but not a suspended one.
        Pause();
        state_ = kSuspended;
    }
}

void MediaPlayObject::SetPosition(std::int64_t) { }

// The three flags exclude each other, so each known mode sets its own and clears the rest. An
// unknown mode leaves the present choice as it was.
void MediaPlayObject::SetEndAction(int mode)
{
    ownerThread_.AssertOn();
    switch (mode) {
    case kEndRepeat:
        repeat_ = true;
        closeAtEnd_ = recycleAtEnd_ = false;
        break;
    case kEndNothing:
        repeat_ = closeAtEnd_ = recycleAtEnd_ = false;
        break;
    case kEndClose:
        closeAtEnd_ = true;
        repeat_ = recycleAtEnd_ = false;
        break;
    default:
        break;
    }
}

// hasName_ tells an empty name that was given from no name at all.
void MediaPlayObject::setFileName(const std::string& name)
{
    fileName_ = name;
    hasName_ = true;
}

// Searches the queues of both kinds, so the caller need not know the player's kind. The played
// lists are left alone, which lets a closed sound keep its place there.
void MediaPlayObject::removeFromQueues(MediaPlayObject* player)
{
    for (auto& q : queues())
        erase(q, player);
}

void MediaPlayObject::removeFromAllTables(MediaPlayObject* player)
{
    removeFromQueues(player);
    for (auto& p : playedLists())
        erase(p, player);
}

void MediaPlayObject::appendToQueue(int kind, MediaPlayObject* player)
{
    // Leaving every table first keeps a player in one place at most, so opening a queued player
    // again moves it to the back instead of listing it twice. With an invalid kind it ends up in
    // no table.
    removeFromAllTables(player);
    if (validKind(kind))
        queues()[kind].push_back(player);
}

// Starts a clip from its beginning whatever state it was in. The pause comes first so that the
// seek happens on a paused graph and nothing is heard from the old position.
void MediaPlayObject::startPlayer(MediaPlayObject* player)
{
    player->Pause();
    player->SetPosition(0);
    player->Play();
}

void MediaPlayObject::DestroyAllOfKind(int kind)
{
    if (!validKind(kind))
        return;
    // Each table is emptied into a local list before the deletions, because every destructor
    // erases its player from the shared tables and would otherwise change the list being walked. A
    // player calling this may itself be among those deleted and must not touch its members
    // afterwards.
    for (auto* table : { &queues()[kind], &playedLists()[kind] }) {
        std::vector<MediaPlayObject*> players;
        players.swap(*table);
        for (auto it = players.rbegin(); it != players.rend(); ++it)
            delete *it;
    }
}

// Returns the number of pairs swapped: 5 players give 2, a single one gives 0. The front may
// change, but no player is started or stopped.
int MediaPlayObject::ReverseTable(int kind)
{
    if (!validKind(kind))
        return 0;
    std::reverse(queues()[kind].begin(), queues()[kind].end());
    return static_cast<int>(queues()[kind].size()) / 2;
}

int MediaPlayObject::GetQueueCount(int kind)
{
    return validKind(kind) ? static_cast<int>(queues()[kind].size()) : 0;
}

int MediaPlayObject::GetPlayedCount(int kind)
{
    return validKind(kind) ? static_cast<int>(playedLists()[kind].size()) : 0;
}

// Counts current and waiting players only; GetAllTablesCount adds the played ones.
int MediaPlayObject::GetTotalCount()
{
    return GetQueueCount(0) + GetQueueCount(1);
}

int MediaPlayObject::GetAllTablesCount()
{
    return GetTotalCount() + GetPlayedCount(0) + GetPlayedCount(1);
}

// Position 0 is the current player. A bad kind or a position out of range gives null, so callers
// can ask for the head of an empty queue.
MediaPlayObject* MediaPlayObject::GetFromTable(int kind, int n)
{
    if (!validKind(kind) || n < 0 || n >= static_cast<int>(queues()[kind].size()))
        return nullptr;
    return queues()[kind][static_cast<std::size_t>(n)];
}

MediaPlayObject* MediaPlayObject::GetFromPlayed(int kind, int n)
{
    if (!validKind(kind) || n < 0 || n >= static_cast<int>(playedLists()[kind].size()))
        return nullptr;
    return playedLists()[kind][static_cast<std::size_t>(n)];
}

// An empty queue and an invalid kind both give 0.
int MediaPlayObject::GetStateOfKind(int kind)
{
    MediaPlayObject* head = GetFromTable(kind, 0);
    return head ? head->GetState() : 0;
}

// Acts on the head of each kind. Only a playing head is paused and only a paused one resumed, so
// stopped and suspended players stay as they are.
void MediaPlayObject::PauseCurrent(bool pause)
{
    for (int kind = 0; kind < kKinds; ++kind) {
        MediaPlayObject* head = GetFromTable(kind, 0);
        if (head == nullptr)
            continue;
        if (pause && head->GetState() == kPlaying)
            head->Pause();
        else if (!pause && head->GetState() == kPaused)
            head->Play();
    }
}

// Direction 0 restarts the current clip, a positive one goes forward, a negative one back. From
// queue A, B, C with nothing played, forward gives queue B, C and played A; going back then
// restores A, B, C.
void MediaPlayObject::MoveInTable(int kind, int direction)
{
    if (!validKind(kind))
        return;
    auto& queue = queues()[kind];
    auto& played = playedLists()[kind];
    if (direction == 0) {
        if (!queue.empty() && queue.front())
            startPlayer(queue.front());
    } else if (queue.size() == 1 && played.empty()) {
        // With one player in all there is nowhere to move to, so either direction restarts it.
        if (queue.front())
            startPlayer(queue.front());
    } else if (queue.empty() && !played.empty()) {
        // The queue has run out: forward begins again with the oldest played clip, back takes the
        // latest. From played A, B, C, forward leaves A in the queue and B, C played; back leaves
        // C in the queue and A, B played.
        MediaPlayObject* back = direction > 0 ? played.front() : played.back();
        played.erase(direction > 0 ? played.begin() : played.end() - 1);
        queue.insert(queue.begin(), back);
        startPlayer(back);
    } else if (!queue.empty()) {
        // The old head is stopped before another starts, so the two do not sound together.
        MediaPlayObject* head = queue.front();
        if (head)
            head->Stop();
        if (direction > 0) {
            queue.erase(queue.begin());
            played.push_back(head);
            if (queue.empty()) {
                // Past the last clip the whole played list becomes the queue again: queue C with
                // played A, B turns into A, B, C and A starts. The head was just added to the
                // played list, so the queue cannot be empty after this.
                queue = played;
                played.clear();
            }
            if (queue.front())
                startPlayer(queue.front());
        } else if (!played.empty()) {
            MediaPlayObject* back = played.back();
            played.pop_back();
            queue.insert(queue.begin(), back);
            startPlayer(back);
        } else if (queue.size() >= 2) {
            // Nothing was played before the head, so going back wraps to the end of the queue: A,
            // B, C becomes C, A, B.
            MediaPlayObject* last = queue.back();
            queue.pop_back();
            queue.insert(queue.begin(), last);
            if (last)
                startPlayer(last);
        }
    }
    UpdateMediaPanel();
}

void MediaPlayObject::SetPanelRefresh(PanelRefresh refresh)
{
    gPanelRefresh.store(refresh);
}

void MediaPlayObject::UpdateMediaPanel()
{
    // The pointer is loaded once, so the one tested is the one called even if another thread
    // changes the hook in between.
    if (PanelRefresh refresh = gPanelRefresh.load())
        refresh();
}

void MediaPlayObject::SetFailureNotice(FailureNotice notice)
{
    gFailureNotice.store(notice);
}

// The failure goes to the debug output even when no notice is registered.
void MediaPlayObject::NoticeFailure(const std::string& fileName, const std::string& text)
{
    DebugPrintf("playback: %s: %s\n", fileName.c_str(), text.c_str());
    if (FailureNotice notice = gFailureNotice.load())
        notice(fileName, text);
}

MediaPlayObject::StreamSource::~StreamSource()
{
    close();
}

bool MediaPlayObject::StreamSource::open(FileItem& from, const MediaTypeHolder& type)
{
    close();
    // A copy of the item, so the stream does not depend on how long the caller keeps its own. Each
    // layer built here points into the one before: stream on item, adapter on stream, filter on
    // adapter.
    item = std::make_unique<FileItem>(from);
    stream = std::make_unique<FileItemStream>(item.get());
    if (!stream->open()) {
        close();
        return false;
    }
    adapter = std::make_unique<AsyncStream>(stream.get());
    filter.reset(new AsyncSourceFilter(adapter.get(), type));
    return true;
}

// Items held in a volume, and secured links, are read through the pull source; other links and
// plain files are opened by path. When the graph fails the source may be left open, so the caller
// closes both, graph first, whatever the result.
bool MediaPlayObject::OpenProbe(FileItem& item, MediaGraph& graph, StreamSource& source)
{
    if (item.volume() != nullptr && item.record() != nullptr && (!item.isLinked() || item.isSecuredLink())) {
        MediaTypeHolder offered;
        // A link has its media type worked out from the file at its path, an item that is not a
        // link from its recorded file type.
        if (item.isLinked()) {
            offered.majortype = kMediaTypeStream;
            MediaTypeFromFile(item.recordText().c_str(), &offered);
        } else {
            offered = MediaTypeFromFileType(item.fileType());
        }
        return source.open(item, offered) && graph.OpenSource(source.filter.get());
    }
    const std::string path = item.recordText();
    return !path.empty() && graph.OpenFile(path);
}

// Gives -1 for an item that is neither sound nor movie, for one that will not open and for an
// unknown length. Lengths are in 100-nanosecond units: 25,000,000 gives 2.5 seconds.
double MediaPlayObject::ProbeSeconds(const FileItem& file)
{
    FileItem item(file);
    const int kind = fileTypeClass(item.fileType());
    if (kind != MediaType::kClassAudio && kind != MediaType::kClassMovie)
        return -1;
    MediaGraph graph(kind == MediaType::kClassAudio ? MediaGraph::Kind::Sound : MediaGraph::Kind::Movie);
    graph.SetProbeOnly(true);
    StreamSource source;
    const bool opened = OpenProbe(item, graph, source);
    const std::int64_t length = opened ? graph.GetDuration() : 0;
    // The graph lets the source go before the stream under it closes.
    graph.Close();
    source.close();
    return length > 0 ? static_cast<double>(length) * 1e-7 : -1;
}

// Takes the layers down in the reverse of the order open built them. It may run on an empty or
// already closed source: open calls it first and the destructor calls it again.
void MediaPlayObject::StreamSource::close()
{
    // The graph has let the filter go (its threads joined): the filter's worker ends here,
    // then the stream under it closes.
    filter.reset();
    adapter.reset();
    if (stream)
        stream->close();
    stream.reset();
    item.reset();
}

// ---------------------------------------------------------------------------------------------
// AudioPlayObject

AudioPlayObject::AudioPlayObject() = default;

AudioPlayObject::AudioPlayObject(const char* name, int kind, bool playNow)
{
    if (OpenFile(name, kind))
        CreateWindow();
    // Opening has already put the player in its queue. It starts only when it is alone there, so a
    // sound already playing is not interrupted; after a failed open it is in no queue and the test
    // fails. The window is bound before this, so the end of even a very short clip is noticed.
    if (playNow && state_ == kStopped && GetQueueCount(kind_) == 1 && GetFromTable(kind_, 0) == this)
        Play();
    UpdateMediaPanel();
}

AudioPlayObject::AudioPlayObject(DataStream* stream, int kind, bool playNow)
{
    if (OpenStream(stream, kind))
        CreateWindow();
    if (playNow && state_ == kStopped && GetQueueCount(kind_) == 1 && GetFromTable(kind_, 0) == this)
        Play();
    UpdateMediaPanel();
}

AudioPlayObject::~AudioPlayObject()
{
    // Close takes the player out of the queues only; the call after it also clears it from the
    // played lists.
    Close();
    removeFromAllTables(this);
}

// A caller's 0 or 1 is taken as given. Any other value, such as -1, leaves the choice to the
// detected type: MIDI goes to kind 1, the rest to kind 0.
void AudioPlayObject::chooseKind(int kind, int detectedType)
{
    if (kind == 0 || kind == 1)
        kind_ = kind;
    else
        kind_ = detectedType == MediaType::kMidi ? 1 : 0;
}

bool AudioPlayObject::OpenFile(const char* name, int kind)
{
    ownerThread_.AssertOn();
    setFileName(name ? name : "");
    failure_.clear();
    if (name == nullptr || !graph_.OpenFile(name)) {
        failure_ = graph_.failure();
        if (failure_.empty())
            failure_ = "Error: The sound could not be opened.";
        return false;
    }
    duration_ = graph_.GetDuration();
    state_ = kStopped;
    chooseKind(kind, MediaType::detectFile(name));
    // Only a sound that opened joins the queue, and it does so last, with its length, state and
    // kind already set.
    appendToQueue(kind_, this);
    return true;
}

bool AudioPlayObject::OpenStream(DataStream* stream, int kind)
{
    ownerThread_.AssertOn();
    failure_.clear();
    FileItem* item = stream ? stream->item() : nullptr;
    if (item == nullptr) {
        failure_ = "Error: The stored sound could not be opened.";
        return false;
    }
    const std::string path = item->recordText();
    setFileName(path);
    MediaTypeHolder type;
    int detected = 0;
    if (!item->isLinked()) {
        detected = item->fileType();
        type = MediaTypeFromFileType(detected);
    } else {
        type.majortype = kMediaTypeStream;
        detected = MediaTypeFromFile(path.c_str(), &type);
    }
    // Only the caller's stream is rewound here. Playback reads through the separate stream that
    // source_ opens on its own copy of the item.
    stream->seek(0);
    if (!source_.open(*item, type)) {
        failure_ = "Error: The stored sound could not be read.";
        return false;
    }
    if (!graph_.OpenSource(source_.filter.get())) {
        failure_ = graph_.failure();
        // A failed open leaves nothing open in the graph, so the source can be let go at once.
        source_.close();
        return false;
    }
    duration_ = graph_.GetDuration();
    state_ = kStopped;
    chooseKind(kind, detected);
    appendToQueue(kind_, this);
    return true;
}

void AudioPlayObject::Close()
{
    ownerThread_.AssertOn();
    // The order matters. Clearing bound_ makes WindowProc ignore late messages, the graph forgets
    // its notify target before the window is destroyed, and the graph ends its threads before the
    // stream they read from closes.
    bound_ = false;
    graph_.SetNotifyWindow(nullptr, 0, 0);
    window_.reset();
    graph_.Close();
    source_.close();
    removeFromQueues(this);
    // A player that never opened anything keeps that state instead of appearing stopped.
    if (state_ != kNothingOpened)
        state_ = kStopped;
    UpdateMediaPanel();
}

void AudioPlayObject::CreateWindow()
{
    ownerThread_.AssertOn();
    // The window is made once and kept: endOfClip only clears bound_, and a later Play comes back
    // here to bind the same window again.
    if (!window_)
        window_ = NotifyWindow::Create([this](const Message& m) { WindowProc(m); });
    bound_ = true;
    graph_.SetNotifyWindow(&window_->target(), kGraphNotify, 0);
}

void AudioPlayObject::Play()
{
    ownerThread_.AssertOn();
    if (!graph_.isOpen())
        return;
    // A clip that finished earlier was unbound by endOfClip. Without binding it again, WindowProc
    // would drop its next end event and the queue would stop there.
    if (!windowBound())
        CreateWindow();
    graph_.Run();
    state_ = kPlaying;
    UpdateMediaPanel();
}

void AudioPlayObject::Pause()
{
    ownerThread_.AssertOn();
    if (!graph_.isOpen())
        return;
    graph_.Pause();
    state_ = kPaused;
    UpdateMediaPanel();
}

void AudioPlayObject::Stop()
{
    ownerThread_.AssertOn();
    if (!graph_.isOpen())
        return;
    graph_.Stop();
    state_ = kStopped;
    UpdateMediaPanel();
}

void AudioPlayObject::SetPosition(std::int64_t position)
{
    ownerThread_.AssertOn();
    graph_.SetPositions(position);
}

std::int64_t AudioPlayObject::GetPosition() const
{
    ownerThread_.AssertOn();
    return graph_.GetCurrentPosition();
}

// Without repeat, queue A, B becomes B with A played, and B starts. With repeat, A, B, C becomes
// B, C, A, so the whole queue goes round; a lone clip just starts over.
void AudioPlayObject::endOfClip()
{
    auto& queue = queues()[kind_];
    if (repeat_) {
        if (queue.size() <= 1) {
            SetPosition(0);
            Play();
            return;
        }
        MediaPlayObject* head = queue.front();
        queue.erase(queue.begin());
        queue.push_back(head);
    } else {
        Stop();
        erase(queue, this);
        playedLists()[kind_].push_back(this);
        // Unbinding also stops WindowProc's event loop from acting on a second end event of this
        // clip and advancing the queue twice.
        bound_ = false;
    }
    // Null entries are dropped, since the front is used directly below.
    while (!queue.empty() && queue.front() == nullptr)
        queue.erase(queue.begin());
    if (!queue.empty()) {
        // Rewound first, because in a repeating queue this clip may already have played to its
        // end.
        queue.front()->SetPosition(0);
        queue.front()->Play();
    }
}

void AudioPlayObject::WindowProc(const Message& message)
{
    ownerThread_.AssertOn();
    if (!bound_ || message.id != kGraphNotify)
        return;
    bool failed = false;
    long code = 0;
    // Takes all waiting events on one message. Every event posts its own message, so later ones
    // may find the queue empty and do nothing here.
    while (graph_.GetEvent(&code, nullptr, nullptr)) {
        if (code == kEcComplete && bound_)
            endOfClip();
        else if (code == kEcErrorAbort)
            failed = true;
    }
    const int kind = kind_;
    if (failed) {
        // The clip is closed and leaves every table; the rest of the queue plays on.
        const std::string name = hasName_ ? fileName_ : std::string();
        const std::string text
            = graph_.failure().empty() ? "Error: The sound stopped on an error." : graph_.failure();
        // Read before Close, which takes the player out of the queue.
        const bool wasHead = GetFromTable(kind, 0) == this;
        Close();
        // Once out of the played list too, the player cannot be reached by DestroyAllOfKind below,
        // so the delete at the end is the only one.
        removeFromAllTables(this);
        failure_ = text;
        if (failureSink_)
            failureSink_(text);
        else
            NoticeFailure(name, text);
        // Only the failure of the current clip starts the next; a waiting clip that fails leaves
        // the current one playing.
        if (wasHead && GetFromTable(kind, 0))
            startPlayer(GetFromTable(kind, 0));
        if (GetQueueCount(kind) == 0)
            DestroyAllOfKind(kind);
        UpdateMediaPanel();
        // No member may be used after this, hence the immediate return.
        delete this;
        return;
    }
    // The last clip has ended with nothing left to play, so the played ones are deleted. Only the
    // local kind and static functions are used from here on.
    if (GetQueueCount(kind) == 0) {
        DestroyAllOfKind(kind); // may delete this player
        UpdateMediaPanel();
    }
}

// ---------------------------------------------------------------------------------------------
// VideoPlayObject

VideoPlayObject::VideoPlayObject()
{
    VideoRegistry::Register(this);
}

VideoPlayObject::~VideoPlayObject()
{
    // Leaves the registry before closing, so the panel refresh inside Close no longer finds this
    // movie there.
    VideoRegistry::Unregister(this);
    Close();
}

// Marks user activity for GetIdleMilliseconds. The control methods call it before checking for an
// open graph, so a command counts even when it has no effect; reading the position or progress
// does not count.
void VideoPlayObject::touch()
{
    lastControl_ = nowMilliseconds();
}

// Called after a successful open, when preroll has made the size and length known. A clip without
// video leaves the earlier size and aspect untouched, and a zero height skips the division. 1920
// by 1080 gives an aspect of about 1.78.
void VideoPlayObject::readVideoSize()
{
    int w = 0, h = 0;
    if (graph_.GetVideoSize(&w, &h)) {
        width_ = w;
        height_ = h;
        if (h > 0)
            aspect_ = static_cast<double>(w) / h;
    }
    duration_ = graph_.GetDuration();
}

bool VideoPlayObject::OpenFile(const char* name)
{
    ownerThread_.AssertOn();
    failure_.clear();
    ownName_ = name ? name : "";
    hasOwnName_ = name != nullptr;
    setFileName(ownName_);
    const bool ok = name != nullptr && graph_.OpenFile(name);
    if (ok) {
        readVideoSize();
        state_ = kStopped;
    } else {
        failure_ = graph_.failure().empty() ? "Error: The movie could not be opened." : graph_.failure();
    }
    UpdateMediaPanel();
    return ok;
}

bool VideoPlayObject::OpenStream(DataStream* stream)
{
    ownerThread_.AssertOn();
    failure_.clear();
    FileItem* item = stream ? stream->item() : nullptr;
    if (item == nullptr) {
        failure_ = "Error: The stored movie could not be opened.";
        return false;
    }
    // The name and media type are worked out on a copy, while the source is opened from the
    // stream's own item.
    FileItem probe(*item);
    const std::string path = probe.recordText();
    ownName_ = path;
    hasOwnName_ = true;
    setFileName(path);
    MediaTypeHolder type;
    if (probe.resolve() != 1) {
        type.majortype = kMediaTypeStream;
        MediaTypeFromFile(path.c_str(), &type);
    } else {
        type = MediaTypeFromFileType(probe.fileType());
    }
    bool ok = source_.open(*item, type);
    if (!ok) {
        failure_ = "Error: The stored movie could not be read.";
    } else if (!graph_.OpenSource(source_.filter.get())) {
        failure_ = graph_.failure().empty() ? "Error: The movie could not be opened." : graph_.failure();
        // The graph did not open, so nothing reads from the source any more.
        source_.close();
        ok = false;
    } else {
        readVideoSize();
        state_ = kStopped;
    }
    UpdateMediaPanel();
    return ok;
}

void VideoPlayObject::Close()
{
    ownerThread_.AssertOn();
    // The window is unbound first and destroyed last. The frame sink and notify target are cleared
    // before the graph closes because both must outlive their registration, and the source closes
    // only after the graph has joined its threads.
    if (window_)
        window_->Unbind();
    graph_.SetFrameSink(nullptr);
    graph_.SetNotifyWindow(nullptr, 0, 0);
    graph_.Close();
    source_.close();
    window_.reset();
    graphRun_ = false;
    if (state_ != kNothingOpened)
        state_ = kStopped;
    UpdateMediaPanel();
}

void VideoPlayObject::Play()
{
    ownerThread_.AssertOn();
    touch();
    if (!graph_.isOpen())
        return;
    graph_.Run();
    state_ = kPlaying;
    // Stays set through Pause and Stop; Close clears it.
    graphRun_ = true;
    UpdateMediaPanel();
}

void VideoPlayObject::Pause()
{
    ownerThread_.AssertOn();
    touch();
    if (!graph_.isOpen())
        return;
    graph_.Pause();
    state_ = kPaused;
    UpdateMediaPanel();
}

void VideoPlayObject::Stop()
{
    ownerThread_.AssertOn();
    touch();
    if (!graph_.isOpen())
        return;
    graph_.Stop();
    state_ = kStopped;
    UpdateMediaPanel();
}

void VideoPlayObject::SetRate(double rate)
{
    ownerThread_.AssertOn();
    touch();
    graph_.SetRate(rate);
}

void VideoPlayObject::Suspend()
{
    ownerThread_.AssertOn();
    touch();
    if (graph_.isOpen())
        MediaPlayObject::Suspend();
}

void VideoPlayObject::SetPosition(std::int64_t position)
{
    ownerThread_.AssertOn();
    touch();
    graph_.SetPositions(position);
}

std::int64_t VideoPlayObject::GetIdleMilliseconds() const
{
    ownerThread_.AssertOn();
    return nowMilliseconds() - lastControl_;
}

std::int64_t VideoPlayObject::GetPosition() const
{
    ownerThread_.AssertOn();
    return graph_.GetCurrentPosition();
}

// A fraction from 0 to 1: position 30,000,000 of 120,000,000 gives 0.25. An unknown or zero length
// gives 0 instead of dividing by it, and the clamp covers a position outside the clip.
double VideoPlayObject::GetProgress() const
{
    ownerThread_.AssertOn();
    if (duration_ <= 0)
        return 0.0;
    return std::clamp(
        static_cast<double>(graph_.GetCurrentPosition()) / static_cast<double>(duration_), 0.0, 1.0);
}

double VideoPlayObject::GetRate() const
{
    ownerThread_.AssertOn();
    return graph_.isOpen() ? graph_.GetRate() : 1.0;
}

// Null when no name was given. The pointer refers to the player's own string and lasts only until
// the name changes, as OpenFile, OpenStream and SetFileVolume may do.
const char* VideoPlayObject::GetFileName() const
{
    ownerThread_.AssertOn();
    return hasOwnName_ ? ownName_.c_str() : nullptr;
}

namespace {

// A frame of the graph (top-down BGRx rows) as a 24-bit bottom-up picture; none without one.
std::unique_ptr<DibImage> pictureOfFrame(const std::shared_ptr<const VideoFrame>& frame)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    auto image = std::make_unique<DibImage>(nullptr, frame->width, frame->height, 24, nullptr);
    if (!image->isValid())
        return nullptr;
    // Four bytes per pixel without padding, so a width of 640 gives 2560 bytes. The output address
    // comes from rowPointer instead, which leaves any row padding to the picture.
    const std::size_t rowIn = static_cast<std::size_t>(frame->width) * 4;
    for (int r = 0; r < frame->height; ++r) {
        // Row 0 of the picture is the bottom one, so the rows are read in reverse: at height 480,
        // row 0 takes frame row 479 and row 479 takes frame row 0.
        std::uint8_t* out = image->rowPointer(r);
        const std::uint8_t* in
            = frame->pixels.data() + rowIn * static_cast<std::size_t>(frame->height - 1 - r);
        for (int x = 0; x < frame->width; ++x) {
            // Blue, green and red keep their order and the unused fourth byte is dropped: pixel 2
            // goes from bytes 8 to 10 into bytes 6 to 8.
            out[x * 3] = in[x * 4];
            out[x * 3 + 1] = in[x * 4 + 1];
            out[x * 3 + 2] = in[x * 4 + 2];
        }
    }
    return image;
}

} // namespace

std::unique_ptr<DibImage> VideoPlayObject::GetCurrentImage() const
{
    ownerThread_.AssertOn();
    // The shared pointer keeps this frame alive during the conversion, even if the streaming
    // thread replaces the current frame meanwhile.
    return pictureOfFrame(const_cast<MediaGraph&>(graph_).CurrentFrame());
}

// Pictures a movie without a window or sound output: the first frame is there once the probe graph
// has opened. The picture has its own pixels, so it outlives the graph; null when the clip does
// not open or gives no frame.
std::unique_ptr<DibImage> VideoPlayObject::ProbeFrame(const FileItem& file)
{
    FileItem item(file);
    MediaGraph graph(MediaGraph::Kind::Movie);
    graph.SetProbeOnly(true);
    graph.SetProbeFrames(true);
    StreamSource source;
    std::unique_ptr<DibImage> picture;
    if (OpenProbe(item, graph, source))
        picture = pictureOfFrame(graph.CurrentFrame());
    graph.Close();
    source.close();
    return picture;
}

// Answers from the size stored at opening, not from the graph. Either pointer may be null when the
// caller wants only one of the two.
bool VideoPlayObject::GetVideoSize(int* width, int* height) const
{
    ownerThread_.AssertOn();
    if (width_ <= 0 || height_ <= 0)
        return false;
    if (width)
        *width = width_;
    if (height)
        *height = height_;
    return true;
}

// An empty name keeps the current one. Only the name GetFileName returns is changed, not the one
// set through setFileName.
void VideoPlayObject::SetFileVolume(Volume* volume, const std::string& name)
{
    ownerThread_.AssertOn();
    volume_ = volume;
    if (!name.empty()) {
        ownName_ = name;
        hasOwnName_ = true;
    }
}

void VideoPlayObject::SetShownFile(const FileItem& file)
{
    ownerThread_.AssertOn();
    shownFile_ = std::make_unique<FileItem>(file);
}

void VideoPlayObject::SetToolbarOwner(VideoPlayObject* video, void* window)
{
    if (video)
        video->ownerThread_.AssertOn();
    if (video)
        video->toolbarOwner_ = window;
}

void VideoPlayObject::SetCommandCallback(VideoPlayObject* video, CommandCallback function, void* context)
{
    if (video)
        video->ownerThread_.AssertOn();
    if (video) {
        video->command_ = function;
        video->commandContext_ = context;
    }
}

// Hooks add up, and several may watch the same message; a null function is ignored.
void VideoPlayObject::AddMessageHook(
    VideoPlayObject* video, std::uint32_t message, void* context, MessageHook function)
{
    if (video)
        video->ownerThread_.AssertOn();
    if (video && function)
        video->hooks_.push_back(Hook { message, function, context });
}

void VideoPlayObject::CallCommandCallback(int command) const
{
    ownerThread_.AssertOn();
    if (command_)
        command_(commandContext_, command);
}

void VideoPlayObject::CallMessageHooks(
    void* window, std::uint32_t message, WParam wParam, LParam lParam) const
{
    ownerThread_.AssertOn();
    // Works on a copy, so a hook may add another without disturbing this walk; the new one first
    // runs with the next message. The latest added is called first.
    const std::vector<Hook> hooks = hooks_;
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        if (it->message == message)
            it->function(window, message, wParam, lParam, it->context);
}

void VideoPlayObject::SetPlayWindow(std::unique_ptr<PlayWindowBase> window)
{
    ownerThread_.AssertOn();
    window_ = std::move(window);
}

// Hands the window over and leaves none here, so a later Close neither unbinds nor destroys it.
std::unique_ptr<PlayWindowBase> VideoPlayObject::TakePlayWindow()
{
    ownerThread_.AssertOn();
    return std::move(window_);
}

// Zooms are stacked and the last one is shown. At the limit the request is refused and the stack
// stays as it is.
bool VideoPlayObject::PushZoom(const Rect16& source)
{
    ownerThread_.AssertOn();
    if (static_cast<int>(zoom_.size()) >= kMaxZoom)
        return false;
    zoom_.push_back(source);
    return true;
}

bool VideoPlayObject::PopZoom()
{
    ownerThread_.AssertOn();
    if (zoom_.empty())
        return false;
    zoom_.pop_back();
    return true;
}

// The innermost zoom decides the shape: a 320 by 240 rectangle gives about 1.33, whatever the
// movie's own aspect.
double VideoPlayObject::shownAspect() const
{
    ownerThread_.AssertOn();
    if (!zoom_.empty()) {
        const Rect16& r = zoom_.back();
        return static_cast<double>(r.width()) / static_cast<double>(r.height());
    }
    return aspect_;
}

} // namespace quarn
