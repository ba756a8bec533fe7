/*
 * Loads and saves the two settings records through one list per record, which names each key, its
 * field and, for numbers, the limits. Loading hands the list to a visitor that reads the profile
 * into the fields, and saving hands it to one that writes the fields out, so both directions share
 * the same keys and order. A load resets the record first, because the reader falls back on
 * whatever the field holds. The limits are applied on loading only.
 */
#include "core/settings/index_settings.h"

#include "platform/settings_record.h"

namespace quarn {

namespace {

// One numeric entry of a list. Both limits are inclusive; Reader clamps to them, while Writer uses
// the key alone.
struct Number {
    const char* key;
    int32_t low;
    int32_t high;
};

// The switches in load and save order (area before depth), then the numbers.
template <typename Settings, typename Visitor> void forEachIndexValue(Settings& s, Visitor&& v)
{
    // Settings is deduced as const when save() calls this, so a visitor used there must take its
    // fields by value or const reference.
    v.flag("IndexLetter", s.letter);
    v.flag("IndexType", s.type);
    v.flag("IndexFileGroup", s.fileGroup);
    v.flag("IndexCount", s.count);
    v.flag("IndexSequence", s.sequence);
    v.flag("IndexAuthor", s.author);
    v.flag("IndexDevice", s.device);
    v.flag("IndexDisk", s.disk);
    v.flag("IndexHost", s.host);
    v.flag("IndexGroup", s.group);
    v.flag("IndexPixWidth", s.pixWidth);
    v.flag("IndexPixHeight", s.pixHeight);
    v.flag("IndexPixArea", s.pixArea);
    v.flag("IndexPixDepth", s.pixDepth);
    v.flag("IndexFileSize", s.fileSize);
    v.flag("IndexCreateDate", s.createDate);
    v.flag("IndexImportDate", s.importDate);
    v.flag("IndexModifyDate", s.modifyDate);
    v.flag("IndexNameSeries", s.nameSeries);
    v.flag("IndexTitleSeries", s.titleSeries);
    v.number({ "IndexBinCount", 10, 1000000 }, s.binCount);
    v.number({ "IndexBinSize", 10, 1000 }, s.binSize);
    v.number({ "IndexBinSequence", 10, 1000000 }, s.binSequence);
    v.number({ "IndexBinPixWidth", 10, 1000000 }, s.binPixWidth);
    v.number({ "IndexBinPixHeight", 10, 1000000 }, s.binPixHeight);
    v.number({ "IndexBinPixArea", 10, 1000000 }, s.binPixArea);
    v.number({ "IndexNameSeriesMinFiles", 1, 10000 }, s.nameSeriesMinFiles);
    v.number({ "IndexNameSeriesMinChars", 1, 100 }, s.nameSeriesMinChars);
    v.number({ "IndexTitleSeriesMinFiles", 1, 10000 }, s.titleSeriesMinFiles);
    v.number({ "IndexTitleSeriesMinChars", 1, 100 }, s.titleSeriesMinChars);
}

template <typename Settings, typename Visitor> void forEachAutoCatValue(Settings& s, Visitor&& v)
{
    v.flag("AutoCatPath", s.path);
    v.flag("AutoCatSeq", s.seq);
    v.flag("AutoCatAlias", s.alias);
    v.flag("AutoCatAliasFileName", s.aliasFileName);
    v.flag("AutoCatAliasDirName", s.aliasDirName);
    v.number({ "AutoCatDirPrefixIgn", 0, 20 }, s.dirPrefixIgn);
    v.number({ "AutoCatDirSuffixUse", 0, 20 }, s.dirSuffixUse);
}

// Reads over the record's current values, which are the defaults in a fresh record; loading
// therefore starts from a default record so that an earlier load leaves nothing behind.
class Reader {
public:
    Reader(const Profile& profile, const char* section)
        : profile_(profile)
        , section_(section)
    { }

    void flag(const char* key, uint8_t& field)
    {
        // The field's current value is passed as the fallback, so a missing key leaves the switch
        // as it was. Any stored number other than 0, negative ones included, becomes 1.
        field = profile_.GetProfileInt(section_, key, field) != 0 ? 1 : 0;
    }
    void number(const Number& n, int32_t& field)
    {
        int32_t value = profile_.GetProfileInt(section_, n.key, field);
        // With limits 10 and 1000, a stored 5 becomes 10, 5000 becomes 1000 and 50 stays 50.
        field = value < n.low ? n.low : value > n.high ? n.high : value;
    }

private:
    const Profile& profile_;
    const char* section_;
};

class Writer {
public:
    Writer(Profile& profile, const char* section)
        : profile_(profile)
        , section_(section)
    { }

    // Writes the field as it stands: a value set out of range in memory is stored so and only
    // clamped at the next load.
    void flag(const char* key, uint8_t field) { note(profile_.WriteProfileInt(section_, key, field)); }
    void number(const Number& n, int32_t field) { note(profile_.WriteProfileInt(section_, n.key, field)); }

    bool ok = true;

private:
    // The write has already run when its result arrives here, so one failure does not stop the
    // later values from being written; it only keeps ok false for good.
    void note(bool written) { ok = ok && written; }

    Profile& profile_;
    const char* section_;
};

} // namespace

IndexSettings& IndexSettings::get()
{
    static SettingsRecord<IndexSettings> settings;
    return settings.get();
}

void IndexSettings::load(const Profile& profile)
{
    *this = IndexSettings {};
    forEachIndexValue(*this, Reader(profile, kSection));
}

bool IndexSettings::save(Profile& profile) const
{
    // A named object, since ok is read after the visit. The list takes it by reference, so the
    // results gather in this writer and not in a copy.
    Writer writer(profile, kSection);
    forEachIndexValue(*this, writer);
    return writer.ok;
}

AutoCatSettings& AutoCatSettings::get()
{
    static SettingsRecord<AutoCatSettings> settings;
    return settings.get();
}

void AutoCatSettings::load(const Profile& profile)
{
    *this = AutoCatSettings {};
    forEachAutoCatValue(*this, Reader(profile, kSection));
}

// Both records share one section; their differing keys keep a save of one from overwriting the
// other.
bool AutoCatSettings::save(Profile& profile) const
{
    Writer writer(profile, kSection);
    forEachAutoCatValue(*this, writer);
    return writer.ok;
}

} // namespace quarn
