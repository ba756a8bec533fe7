#include "options/speech/talker.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/category_table.h"
#include "core/store/short_list.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"
#include "options/speech/talk_phrase.h"
#include "options/speech/talk_settings.h"
#include "platform/owner_thread.h"

#include <memory>

namespace quarn {

namespace {

// The process-wide engine state: the engine (none until started, none again when starting
// failed), its sink, and whether starting was tried.
struct SpeechFields {
    std::unique_ptr<VoiceText> voice;
    std::unique_ptr<VoiceTextSink> sink;
    bool started = false;
    SpeechOutput output = SpeechOutput::Speaker;
    Talker::Waiter waiter;
    Talker::DurationProbe probe;
    std::string lastSpoken;
};

// The state and the one thread that uses it: the thread that first reaches the front end (the
// user-interface thread, which sets it up at start-up).
struct SpeechState {
    OwnerThread owner;
    SpeechFields fields GUARDED_BY(owner);
};

// The state, on the front end's thread only.
SpeechFields& engine()
{
    // Never destroyed: the engine (and its sound output) is let go by Shutdown() at the
    // program's end, never as the process's static objects end.
    static SpeechState* e = new SpeechState;
    e->owner.AssertOn();
    return e->fields;
}

// The notice is read on the engine's thread while the host may replace it.
Mutex gNoticeMutex;
Talker::Notice gNotice GUARDED_BY(gNoticeMutex);

void tellNotice()
{
    Talker::Notice notice;
    {
        MutexLock lock(gNoticeMutex);
        notice = gNotice;
    }
    if (notice)
        notice();
}

std::string categoryNames(const FileItem& file)
{
    Volume* volume = file.volume();
    if (volume == nullptr)
        return {};
    RecursiveLockGuard guard(storeOf(*volume).lock());
    const CategoryTable* table = categoryTableOf(*volume);
    if (table == nullptr)
        return {};
    ShortList ids;
    file.categories(ids);
    std::string names;
    for (int i = 0; i < ids.count(); ++i) {
        const CategoryRecord* record = table->get(ids.getAt(i));
        if (record == nullptr)
            continue;
        if (!names.empty())
            names += ", ";
        names += record->name;
    }
    return names;
}

std::string limited(std::string text, bool enable, int words)
{
    return enable ? FirstWords(text, words) : text;
}

} // namespace

void Talker::Init()
{
    SpeechFields& e = engine();
    if (e.started)
        return;
    e.started = true;
    auto voice = std::make_unique<VoiceText>(e.output);
    auto sink = std::make_unique<VoiceTextSink>();
    sink->setNotice(&tellNotice);
    if (voice->Init(kApplicationName, sink.get()) != VoiceStatus::Ok) {
        DebugPrintf("speech: unavailable\n");
        return;
    }
    e.voice = std::move(voice);
    e.sink = std::move(sink);
}

bool Talker::IsAvailable()
{
    Init();
    return engine().voice != nullptr;
}

std::string Talker::UnavailableReason()
{
    if (IsAvailable())
        return {};
    if (engine().output == SpeechOutput::Speaker && !VoiceText::AudioDeviceAvailable())
        return kNoAudioOutput;
    return kEngineRefused;
}

void Talker::Speak(std::string_view text)
{
    Init();
    SpeechFields& e = engine();
    if (text.empty() || e.voice == nullptr)
        return;
    std::string said(text);
    for (char& c : said)
        if (c == '-' || c == '_')
            c = ' ';
    e.lastSpoken = said;
    if (e.voice->Speak(said) != VoiceStatus::Ok)
        DebugPrintf("speech: not spoken\n");
}

void Talker::Stop()
{
    if (VoiceText* voice = engine().voice.get())
        // Nothing speaking is nothing to stop.
        (void)voice->StopSpeaking();
}

bool Talker::IsSpeaking()
{
    VoiceText* voice = engine().voice.get();
    return voice != nullptr && voice->IsSpeaking();
}

void Talker::WaitUntilDone()
{
    SpeechFields& e = engine();
    if (e.voice == nullptr || !e.voice->IsSpeaking())
        return;
    tellNotice();
    if (e.waiter) {
        e.waiter([] { return !IsSpeaking(); });
    } else if (!e.voice->WaitUntilDone(kLongestWait)) {
        DebugPrintf("speech: the engine did not finish; stopped\n");
        Stop();
    }
    tellNotice();
}

void Talker::Shutdown()
{
    SpeechFields& e = engine();
    if (e.voice)
        e.voice->Release();
    e.voice.reset();
    e.sink.reset();
    e.started = false;
}

void Talker::ComposeFilePhrase(const FileItem& file, int occasion)
{
    const int index = TalkSettings::Select(file, occasion);
    const TalkSettings& record = TalkSettings::At(index);
    DebugPrintf("speech: file %d, template %d (%s)\n", file.fileId(), index, record.enabled ? "on" : "off");
    // The engine starts only for something to say: starting it (the voice data read, the sound
    // device opened) takes long, and a file shown with its template off (a picture of a slide
    // show, a click in the file list) is not held up by it.
    if (!record.enabled || record.text.empty())
        return;
    Init();
    if (engine().voice == nullptr)
        return;
    Speak(FilePhrase(file, record));
}

std::string Talker::FilePhrase(const FileItem& file, const TalkSettings& record)
{
    std::string phrase = ComposeTalkPhrase(record.text, [&](TalkTag tag) -> std::string {
        switch (tag) {
        case TalkTag::Author:
            return file.properties().author();
        case TalkTag::Category:
            return categoryNames(file);
        case TalkTag::Date:
            return FormatSpokenDate(static_cast<int32_t>(file.values().createdTime()), record.dateFormat);
        case TalkTag::Desc:
            return limited(file.properties().annotationDescription(), record.maxDescEnable, record.maxDesc);
        case TalkTag::Title:
            return limited(file.properties().annotationTitle(), record.maxTitleEnable, record.maxTitle);
        case TalkTag::Group:
            return file.properties().group();
        case TalkTag::Length:
            return SpokenLength(MediaSeconds(file));
        case TalkTag::Name:
            return file.name();
        case TalkTag::PixDepth:
            return std::to_string(file.values().bitsPerPixel());
        case TalkTag::PixHeight:
            return std::to_string(file.values().pixelHeight());
        case TalkTag::PixWidth:
            return std::to_string(file.values().pixelWidth());
        case TalkTag::Size:
            return std::to_string(file.fileSize());
        case TalkTag::Type:
            return SpokenTypeName(file.fileType());
        }
        return {};
    });
    if (record.maxWordsEnable)
        phrase = FirstWords(phrase, record.maxWords);
    return phrase;
}

double Talker::MediaSeconds(const FileItem& file)
{
    const int typeClass = fileTypeClass(file.fileType());
    if (typeClass != MediaType::kClassAudio && typeClass != MediaType::kClassMovie)
        return -1.0;
    const DurationProbe& probe = engine().probe;
    return probe ? probe(file) : -1.0;
}

void Talker::SetOutput(SpeechOutput output)
{
    engine().output = output;
}

SpeechOutput Talker::Output()
{
    return engine().output;
}

void Talker::SetNotice(Notice notice)
{
    MutexLock lock(gNoticeMutex);
    gNotice = std::move(notice);
}

void Talker::SetWaiter(Waiter waiter)
{
    engine().waiter = std::move(waiter);
}

void Talker::SetDurationProbe(DurationProbe probe)
{
    engine().probe = std::move(probe);
}

VoiceText* Talker::Engine()
{
    return engine().voice.get();
}

std::string Talker::LastSpoken()
{
    return engine().lastSpoken;
}

} // namespace quarn
