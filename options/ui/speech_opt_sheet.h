// SpeechOptSheet: the "Speech Options" sheet over the twelve spoken templates. "General" switches
// whole groups of templates on and off; "Advanced" edits one template at a time and speaks a
// sample. Both pages work on the sheet's own copy of the templates; the global table and the
// stored settings change only when a page is applied (Apply, OK).
//
// Ownership: the sheet owns its pages and its copy. Threads: user-interface thread only (checked:
// UiThreadOnly).
#pragma once

#include "options/speech/talk_settings.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace quarn {

class NumEdit;

class CTagEdit;
class Profile;
class SpeechOptGeneral;
class SpeechOptTalk;

class SpeechOptSheet : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    SpeechOptSheet(Profile& profile, QWidget* parent = nullptr);

    std::array<TalkSettings, TalkSettings::kCount>& copy() { return copy_; }
    SpeechOptGeneral* general() const { return general_; }
    SpeechOptTalk* advanced() const { return advanced_; }
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* okButton() const;
    QPushButton* applyButton() const;
    // Stores the copy into the global table and writes it.
    void saveAll();
    // A page changed something: Apply is lit until the pages are applied.
    void SetModified();

private:
    Profile& profile_;
    std::array<TalkSettings, TalkSettings::kCount> copy_;
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    SpeechOptGeneral* general_ = nullptr;
    SpeechOptTalk* advanced_ = nullptr;
};

class SpeechOptGeneral : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kDisplayAny = 0; // 2095
    static constexpr int kDisplayNonAudio = 1; // 2096
    static constexpr int kThumbTipAny = 2; // 2093
    static constexpr int kThumbTipBookmarks = 3; // 2094
    explicit SpeechOptGeneral(SpeechOptSheet& sheet);

    QCheckBox* box(int n) const { return boxes_[static_cast<size_t>(n)]; }
    void fill();
    // Writes the changed boxes into the sheet's copy; with `save` also into the global table.
    void applyBoxes(bool save);

private:
    SpeechOptSheet& sheet_;
    std::array<QCheckBox*, 4> boxes_ {};
    std::array<bool, 4> changed_ {};
    bool updating_ = false;
};

class SpeechOptTalk : public QWidget {
    UiThreadOnly uiThread_;

public:
    explicit SpeechOptTalk(SpeechOptSheet& sheet);

    QComboBox* templates() const { return list_; }
    CTagEdit* text() const { return text_; }
    QCheckBox* enable() const { return enable_; }
    QPushButton* tagButton(int n) const { return tags_[static_cast<size_t>(n)]; }
    QPushButton* talkButton() const { return talk_; }
    QComboBox* dateFormat() const { return date_; }
    // The sample phrase of a template text for the selected template's kind.
    std::string SamplePhrase(std::string_view text) const;
    void refresh(bool quiet);

private:
    void store();
    void enableRule();
    SpeechOptSheet& sheet_;
    QComboBox* list_ = nullptr;
    CTagEdit* text_ = nullptr;
    std::array<QPushButton*, 13> tags_ {};
    QPushButton* talk_ = nullptr;
    std::array<NumEdit*, 3> numbers_ {}; // words, description, title
    std::array<QCheckBox*, 3> limits_ {};
    QComboBox* date_ = nullptr;
    QCheckBox* enable_ = nullptr;
    bool loading_ = false;
    bool refreshing_ = false;
    int fileClass_ = TalkSettings::kClassImage;
};

// Tools, Options, Speech: runs the sheet modally; the pages save themselves.
void RunSpeechOptions(Profile& profile, QWidget* parent);

} // namespace quarn
