// TalkSettings: one spoken template, and the process-wide table of the twelve templates the
// speech front end chooses from by occasion (a file displayed, or its thumb-tip shown) and file
// kind:
//
//   index  stem                spoken when               index  stem               spoken when
//   0      "TalkDispImage"     an image is displayed     6      "TalkInfoImage"    its thumb-tip
//   1      "TalkDispAudio"     an audio file is played   7      "TalkInfoAudio"    shows
//   2      "TalkDispMovie"     a movie is displayed      8      "TalkInfoMovie"
//   3      "TalkDispText"      a text file is displayed  9      "TalkInfoText"
//   4      "TalkDispBookmark"  a bookmark is displayed   10     "TalkInfoBookmark"
//   5      "TalkDispOther"     any other file            11     "TalkInfoOther"
//
// Each record is kept in the profile section "Settings" as values named stem + suffix:
// "MaxWords" (30), "MaxTitle" (10), "MaxDesc" (10), "MaxWordsEnable", "MaxTitleEnable",
// "MaxDescEnable", "Enabled" (0 each; any non-zero value reads as 1), "DateFormat" (0) and the text
// "String" (an empty or missing text becomes "<Name/>"). So out of the box no template speaks.
//
// Threads: the table is used on the user-interface thread only (checked: OwnerThread): the thread
// that first reaches it owns it, and every function that reads or writes it asserts so. A record
// reference from At is used on that thread too. KeyName, SetText, Select and FileClass touch no
// table: any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

class FileItem;
class Profile;

struct TalkSettings {
    static constexpr int kCount = 12;
    static constexpr int kFirstThumbTip = 6;
    static constexpr int kDisplayOther = 5;
    static constexpr int kDisplayBookmark = 4;
    // Occasions.
    static constexpr int kOnDisplay = 0;
    static constexpr int kOnThumbTip = 1;
    // File classes of the templates.
    static constexpr int kClassImage = 1;
    static constexpr int kClassAudio = 2;
    static constexpr int kClassMovie = 3;
    static constexpr int kClassText = 4;
    static constexpr int kClassOther = 5;
    static constexpr std::string_view kSection = "Settings";
    static constexpr std::string_view kDefaultText = "<Name/>";

    std::string text { kDefaultText }; // UTF-8
    int maxWords = 30; // word limit of the whole phrase
    int maxTitle = 10; // word limit of the file's title
    int maxDesc = 10; // word limit of the file's description
    bool maxWordsEnable = false;
    bool maxTitleEnable = false;
    bool maxDescEnable = false;
    int dateFormat = 0; // 0..5, the form of "<Date/>"
    bool enabled = false; // whether this template speaks at all

    bool operator==(const TalkSettings&) const = default;

    // The stem of an index; "TalkDispOther" outside 0..11.
    static std::string_view KeyName(int index);
    // The global record of an index; outside 0..11, the record of 5 ("TalkDispOther").
    static TalkSettings& At(int index);
    // Copies a record into the global table; a null record or an index outside 0..11 is ignored.
    static void Store(int index, const TalkSettings* record);
    static void SetText(TalkSettings& record, std::string_view text);
    // The index of the template for a file: a bookmark 4 (display) or 10 (thumb-tip); otherwise
    // by the file type's class: image 0/6, audio 1/7, movie 2/8, text 3/9, anything else 5/11.
    static int Select(const FileItem& file, int occasion);
    // The file class of a template: 1 image (0, 6), 2 audio (1, 7), 3 movie (2, 8), 4 text (3, 9),
    // 5 every other.
    static int FileClass(int index);

    // Read or write the nine values of one record (indexes outside 0..11 do nothing).
    static void Load(const Profile& profile, int index);
    // False when a write failed. The store is not flushed.
    static bool Save(Profile& profile, int index);
    static void LoadAll(const Profile& profile);
    static bool SaveAll(Profile& profile);
    // Every record back to the values of an empty profile (for a program started again in the
    // same process, as tests do).
    static void ResetAll();
};

} // namespace quarn
