/*
 * Keeps one array of spoken templates for the whole process and ties each index to a file kind, an
 * occasion and a set of profile value names. LoadAll fills the array from a profile, At and Store
 * read or change it in memory, and SaveAll writes it back; a change is not written until Save or
 * SaveAll is called. Whatever touches the array goes through table(), which checks the calling
 * thread first.
 */
#include "options/speech/talk_settings.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "platform/owner_thread.h"
#include "platform/registry.h"

#include <array>
#include <string>

namespace quarn {

namespace {

// In index order. The second half repeats the kinds of the first, which lets Select add an offset
// of 6. The stems are part of the stored value names, so renaming one cuts it off from settings
// already saved.
constexpr std::string_view kStems[TalkSettings::kCount] = {
    "TalkDispImage",
    "TalkDispAudio",
    "TalkDispMovie",
    "TalkDispText",
    "TalkDispBookmark",
    "TalkDispOther",
    "TalkInfoImage",
    "TalkInfoAudio",
    "TalkInfoMovie",
    "TalkInfoText",
    "TalkInfoBookmark",
    "TalkInfoOther",
};

// The process-wide records and the one thread that uses them: the thread that first asks (the
// user-interface thread, which loads them at start-up).
struct TalkTable {
    OwnerThread owner;
    std::array<TalkSettings, TalkSettings::kCount> records GUARDED_BY(owner);
};

// Never destroyed: no end of the process frees the records from another thread.
TalkTable& talkTable()
{
    static TalkTable* table = new TalkTable;
    return *table;
}

// The records, on their owner's thread only.
std::array<TalkSettings, TalkSettings::kCount>& table()
{
    TalkTable& t = talkTable();
    // Checks this call only; later use of the returned reference is up to the caller.
    t.owner.AssertOn();
    return t.records;
}

bool valid(int index)
{
    return index >= 0 && index < TalkSettings::kCount;
}

// For example, index 6 with "MaxWords" gives "TalkInfoImageMaxWords". A bad index would give the
// names of record 5, so Load and Save check it beforehand.
std::string key(int index, std::string_view suffix)
{
    std::string name(TalkSettings::KeyName(index));
    name += suffix;
    return name;
}

} // namespace

std::string_view TalkSettings::KeyName(int index)
{
    return valid(index) ? kStems[index] : kStems[kDisplayOther];
}

TalkSettings& TalkSettings::At(int index)
{
    // The fallback is the live record 5, so writing through it changes that template.
    return table()[static_cast<size_t>(valid(index) ? index : kDisplayOther)];
}

void TalkSettings::Store(int index, const TalkSettings* record)
{
    if (record == nullptr || !valid(index))
        return;
    table()[static_cast<size_t>(index)] = *record;
}

void TalkSettings::SetText(TalkSettings& record, std::string_view text)
{
    record.text.assign(text);
}

int TalkSettings::Select(const FileItem& file, int occasion)
{
    const int base = occasion == kOnThumbTip ? kFirstThumbTip : 0;
    // Tested before the type class, so a bookmark gets the bookmark template whatever its file
    // type. Otherwise the class picks the offset: an audio file's thumb-tip is 6 + 1 = 7.
    if (file.values().isBookmark())
        return base + kDisplayBookmark;
    switch (fileTypeClass(file.fileType())) {
    case MediaType::kClassImage:
        return base + 0;
    case MediaType::kClassAudio:
        return base + 1;
    case MediaType::kClassMovie:
        return base + 2;
    case MediaType::kClassText:
        return base + 3;
    default:
        return base + kDisplayOther;
    }
}

// Returns TalkSettings' own class constants, not the MediaType ones that Select switches on.
// Bookmark templates count as "other" here.
int TalkSettings::FileClass(int index)
{
    switch (index) {
    case 0:
    case 6:
        return kClassImage;
    case 1:
    case 7:
        return kClassAudio;
    case 2:
    case 8:
        return kClassMovie;
    case 3:
    case 9:
        return kClassText;
    default:
        return kClassOther;
    }
}

void TalkSettings::Load(const Profile& profile, int index)
{
    if (!valid(index))
        return;
    const TalkSettings d;
    TalkSettings& r = table()[static_cast<size_t>(index)];
    auto number = [&](std::string_view suffix, int fallback) {
        return profile.GetProfileInt(kSection, key(index, suffix), fallback);
    };
    r.maxWords = number("MaxWords", d.maxWords);
    r.maxTitle = number("MaxTitle", d.maxTitle);
    r.maxDesc = number("MaxDesc", d.maxDesc);
    // The switches fall back to a literal 0, not to the defaults in d; if a default in the struct
    // changes, change it here too, or Load and ResetAll will disagree.
    r.maxWordsEnable = number("MaxWordsEnable", 0) != 0;
    r.maxTitleEnable = number("MaxTitleEnable", 0) != 0;
    r.maxDescEnable = number("MaxDescEnable", 0) != 0;
    r.enabled = number("Enabled", 0) != 0;
    // Taken without a range check; FormatSpokenDate answers a form outside 0..5 with an empty
    // text.
    r.dateFormat = number("DateFormat", d.dateFormat);
    r.text = profile.GetProfileString(kSection, key(index, "String"), "");
    if (r.text.empty())
        r.text = kDefaultText;
}

bool TalkSettings::Save(Profile& profile, int index)
{
    if (!valid(index))
        return true;
    const TalkSettings& r = table()[static_cast<size_t>(index)];
    bool ok = true;
    auto number = [&](std::string_view suffix, int value) {
        // The write stands before "&& ok" so that it still runs after an earlier failure; the
        // other way round, one failure would skip the remaining values.
        ok = profile.WriteProfileInt(kSection, key(index, suffix), value) && ok;
    };
    number("MaxWords", r.maxWords);
    number("MaxTitle", r.maxTitle);
    number("MaxDesc", r.maxDesc);
    number("MaxWordsEnable", r.maxWordsEnable ? 1 : 0);
    number("MaxTitleEnable", r.maxTitleEnable ? 1 : 0);
    number("MaxDescEnable", r.maxDescEnable ? 1 : 0);
    number("Enabled", r.enabled ? 1 : 0);
    number("DateFormat", r.dateFormat);
    ok = profile.WriteProfileString(kSection, key(index, "String"), r.text) && ok;
    return ok;
}

void TalkSettings::LoadAll(const Profile& profile)
{
    for (int i = 0; i < kCount; ++i)
        Load(profile, i);
}

bool TalkSettings::SaveAll(Profile& profile)
{
    bool ok = true;
    for (int i = 0; i < kCount; ++i)
        ok = Save(profile, i) && ok;
    return ok;
}

void TalkSettings::ResetAll()
{
    // Overwrites the records in place, so references obtained from At stay valid and now show the
    // defaults.
    table().fill(TalkSettings());
}

} // namespace quarn
