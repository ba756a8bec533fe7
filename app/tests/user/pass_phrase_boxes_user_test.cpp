// Every box that takes a password or pass phrase, as a user types into it: phrases of a sample of
// lengths from 4 to 256 characters (around each limit, 4/5, 21/22, 25/26, 79/80/81, 255/256/257,
// and a spread between) and with accents, CJK letters and emoji are set where they are set, the
// program is started again, and the boxes that ask for them open with exactly that phrase: not
// with one character more, one less or one changed, nor with its emoji left out. Each box counts
// what is typed in characters and tells its limit before OK; a key past the limit is not taken,
// and said so. Proven from outside: the messages and windows on the screen, the volume read with
// the engine, the start-up password's hash in the settings file, files on disk.
//
// Each case is one more start of the program, in a chain: what one start sets, the next opens.
#include "app/tests/user/security_user_steps.h"
#include "catalogue/store_access/volume_store_access.h"

#include "core/crypto/pass_phrase_rules.h"
#include "core/crypto/startup_password.h"
#include "core/store/volume_store_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace quarn::user {
namespace {

const QString kAskVolume = QStringLiteral("Volume Requires a Password");
const QString kAskStartup = QStringLiteral("Password");
const QString kSelectVolume = QStringLiteral("Select Volume");
const QString kAskPresent = QStringLiteral("Enter QUARN Password:");
const QString kSetTitle = QStringLiteral("Enter Password:");

// The characters (code points) of a text.
QList<uint> charactersOf(const QString& text)
{
    return text.toUcs4();
}

QString fromCharacters(const QList<uint>& characters)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), characters.size());
}

int lengthOf(const QString& text)
{
    return static_cast<int>(charactersOf(text).size());
}

// The seed repeated and cut to `length` characters, with `tail` (a few letters beyond ASCII) at
// its end when given.
QString phraseOf(int length, const QString& seed, const QString& tail = {})
{
    const QList<uint> seedChars = charactersOf(seed);
    const QList<uint> tailChars = charactersOf(tail);
    QList<uint> out;
    while (out.size() + tailChars.size() < length)
        out.append(seedChars.at(out.size() % seedChars.size()));
    out.append(tailChars);
    return fromCharacters(out.mid(0, length));
}

bool isEmoji(uint c)
{
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF);
}

// The look-alikes of a phrase a box must refuse: one character more, one less, one changed, and
// the phrase with its emoji left out (when it has any).
QStringList lookAlikes(const QString& phrase)
{
    const QList<uint> c = charactersOf(phrase);
    QList<uint> changed = c;
    const qsizetype middle = c.size() / 2;
    changed[middle] = changed[middle] == 'x' ? 'y' : 'x';
    QList<uint> withoutEmoji;
    for (uint character : c)
        if (!isEmoji(character))
            withoutEmoji.append(character);
    QStringList alike = { phrase + fromCharacters(c.mid(c.size() - 1)),
        fromCharacters(c.mid(0, c.size() - 1)), fromCharacters(changed) };
    if (withoutEmoji.size() != c.size())
        alike << fromCharacters(withoutEmoji);
    return alike;
}

// The secret boxes of the window and the count lines under them, each in its order on the screen.
struct Boxes {
    std::vector<Element> edits;
    std::vector<Element> counts;
};

Boxes boxesOf(const Screen& s, const Element& window)
{
    Boxes boxes;
    for (const Element* e : s.all([&](const Element& e) {
             return e.kind == QLatin1String("widget") && e.window == window.id && !e.visible.isEmpty()
                 && e.is(QStringLiteral("quarn::SecretLineEdit"));
         }))
        boxes.edits.push_back(*e);
    for (const Element* e : s.all([&](const Element& e) {
             return e.kind == QLatin1String("widget") && e.window == window.id && !e.visible.isEmpty()
                 && e.is(QStringLiteral("quarn::PhraseCountLabel"));
         }))
        boxes.counts.push_back(*e);
    const auto byTop = [](const Element& a, const Element& b) { return a.rect.y() < b.rect.y(); };
    std::sort(boxes.edits.begin(), boxes.edits.end(), byTop);
    std::sort(boxes.counts.begin(), boxes.counts.end(), byTop);
    return boxes;
}

// The count line of the n-th box of the window with the title, as the screen shows it now.
QString countLine(UserSession& user, const QString& title, size_t n)
{
    const Screen s = user.look();
    const Element* window = windowTitled(s, title);
    if (window == nullptr)
        return {};
    const Boxes boxes = boxesOf(s, *window);
    return n < boxes.counts.size() ? boxes.counts[n].text : QString();
}

// Types the text into the n-th secret box of the window with the title, as a user does: a click
// into it, what it held taken away, the text typed. The box's count line must then say how many
// characters it holds (`kept`: all of the text unless the box takes fewer); xdotool types a letter
// outside the keyboard's map through a spare key mapped for the moment, and on a loaded machine
// one may be lost on the way, so the text is typed again when the count differs.
bool typePhrase(UserSession& user, const QString& title, size_t n, const QString& text, int kept = -1)
{
    if (kept < 0)
        kept = lengthOf(text);
    const QString counted = QStringLiteral("Characters: %1 of").arg(kept);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::optional<Element> edit;
        user.waitUntil(
            [&](const Screen& s) {
                const Element* window = windowTitled(s, title);
                const Boxes boxes = window != nullptr ? boxesOf(s, *window) : Boxes();
                if (boxes.edits.size() <= n || !boxes.edits[n].enabled)
                    return false;
                edit = boxes.edits[n];
                return true;
            },
            "box " + std::to_string(n + 1) + " of \"" + title.toStdString() + "\"");
        if (!edit)
            return false;
        user.click(*edit);
        user.press(QStringLiteral("ctrl+a BackSpace"));
        user.type(text);
        if (user.waitUntil([&](const Screen&) { return countLine(user, title, n).startsWith(counted); },
                "the count line to say " + counted.toStdString(), attempt < 3 ? 5s : 20s))
            return true;
    }
    return false;
}

// The dialog's OK button is enabled (not held back after wrong passwords).
bool waitForOk(UserSession& user, const QString& title)
{
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* window = windowTitled(s, title);
                const Element* ok = window != nullptr ? s.button(QStringLiteral("OK"), window) : nullptr;
                return ok != nullptr && ok->enabled;
            },
            "OK of \"" + title.toStdString() + "\"", 60s)
        .has_value();
}

// In the box that asks for a password (the window with the title, holding at most `longest`
// characters): each wrong phrase is refused with the message, then the right one closes the
// window. A look-alike longer than the box is not taken whole: its last key is refused as it is
// typed, and said so on the count line, before OK.
void openWith(UserSession& user, const QString& title, const QString& refusal, const QStringList& wrong,
    const QString& right, int longest = phrase::kLongest)
{
    ASSERT_TRUE(waitForWindowTitled(user, title)) << title.toStdString();
    for (const QString& phrase : wrong) {
        SCOPED_TRACE("look-alike: " + phrase.toStdString());
        ASSERT_TRUE(waitForOk(user, title));
        if (lengthOf(phrase) > longest) {
            ASSERT_TRUE(typePhrase(user, title, 0, phrase, longest));
            const QString line = countLine(user, title, 0);
            EXPECT_TRUE(line.contains(QStringLiteral("the box is full"))) << line.toStdString();
            continue;
        }
        ASSERT_TRUE(typePhrase(user, title, 0, phrase));
        user.press(QStringLiteral("Return"));
        ASSERT_TRUE(user.answer(refusal, QStringLiteral("OK"))) << "a look-alike was not refused";
        ASSERT_TRUE(windowTitled(user.look(), title) != nullptr) << "the box went after a wrong phrase";
    }
    ASSERT_TRUE(waitForOk(user, title));
    ASSERT_TRUE(typePhrase(user, title, 0, right));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForWindowGone(user, title)) << "the exact phrase did not open";
}

// A new password in "Enter Password:": the phrase and its confirmation typed as given, Return. The
// box takes at most `longest` characters: a phrase typed longer keeps its first `longest`, and
// the count line says that the next key was not taken. A letter xdotool types through a spare key
// may come out as another on a loaded machine, which the count cannot see: the program then says
// that the two do not match, and both are typed again, as a user would. What was set is proven
// afterwards by opening with the exact phrase.
void enterNew(UserSession& user, const QString& phrase, int longest)
{
    ASSERT_TRUE(waitForWindowTitled(user, kSetTitle));
    const int kept = std::min(lengthOf(phrase), longest);
    const QString mismatch = QStringLiteral("Password does not match Confirmation");
    for (int attempt = 1;; ++attempt) {
        for (size_t box = 0; box < 2; ++box) {
            ASSERT_TRUE(typePhrase(user, kSetTitle, box, phrase, kept));
            const QString line = countLine(user, kSetTitle, box);
            EXPECT_TRUE(line.startsWith(
                QStringLiteral("Characters: %1 of at most %2 (at least 5)").arg(kept).arg(longest)))
                << line.toStdString();
            EXPECT_EQ(line.contains(QStringLiteral("the box is full")), lengthOf(phrase) > longest)
                << line.toStdString();
        }
        user.press(QStringLiteral("Return"));
        bool mismatched = false;
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                mismatched = s.find([&](const Element& e) {
                    return e.is(QStringLiteral("QLabel")) && e.text.contains(mismatch);
                }) != nullptr;
                return mismatched || windowTitled(s, kSetTitle) == nullptr;
            },
            "the window \"" + kSetTitle.toStdString() + "\" to close", 20s));
        if (!mismatched)
            return;
        ASSERT_LT(attempt, 3) << "the phrase and its confirmation never came out alike";
        ASSERT_TRUE(user.answer(mismatch, QStringLiteral("OK")));
    }
}

// A new password that the set box refuses: too short (told in words), the box stays for another.
void refuseTooShort(UserSession& user, const QString& phrase)
{
    ASSERT_TRUE(waitForWindowTitled(user, kSetTitle));
    ASSERT_TRUE(typePhrase(user, kSetTitle, 0, phrase));
    ASSERT_TRUE(typePhrase(user, kSetTitle, 1, phrase));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.answer(
        QStringLiteral("Password must be at least 5 characters in length."), QStringLiteral("OK")));
    ASSERT_NE(windowTitled(user.look(), kSetTitle), nullptr);
}

// What one start of the program sets: the volume password and the start-up password (empty: left
// as they are), each after the phrases its box refuses (too short) and typed as given (a phrase
// longer than the box keeps its first characters: `volumeKept`/`startupKept` say what is set).
struct Setting {
    QString volume;
    QString startup;
    QStringList volumeRefused;
    QStringList startupRefused;
    bool nextOpensInSelectVolume = false; // the next start opens the volume through "Select Volume"
};

QString keptOf(const QString& phrase, int longest)
{
    return fromCharacters(charactersOf(phrase).mid(0, longest));
}

// Whether the volume (read by the engine) takes the phrase, loading nothing.
bool volumeVerifies(const fs::path& path, const QString& phrase)
{
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    return volume.password().VerifyPassword(phrase.toUtf8().constData());
}

// Whether the start-up password kept in the settings file is this phrase.
bool startupIs(const UserSession& user, const QString& phrase)
{
    StartupPassword stored;
    stored.loadStored(user.setting("Settings", "password"));
    const QByteArray bytes = phrase.toUtf8();
    return stored.check(std::string_view(bytes.constData(), size_t(bytes.size()))) == PasswordCheck::Match;
}

// The chain: start, open with what the last start set (look-alikes refused first), set the next,
// quit; at the end the volume and the settings are read from outside.
void runChain(UserSession& user, const std::vector<Setting>& settings)
{
    QString volume, startup; // what is set now
    bool selectVolume = false;
    const fs::path missing = user.home() / "moved away.vol";
    for (size_t step = 0; step <= settings.size(); ++step) {
        SCOPED_TRACE("start " + std::to_string(step + 1));
        ASSERT_TRUE(user.start(
            selectVolume ? std::vector<std::string> { missing.string() } : std::vector<std::string> {}));
        if (!startup.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(openWith(
                user, kAskStartup, QStringLiteral("Incorrect password."), lookAlikes(startup), startup));
        }
        if (!volume.isEmpty()) {
            if (selectVolume) {
                ASSERT_NO_FATAL_FAILURE(
                    openWith(user, kSelectVolume, QStringLiteral("Password incorrect. Try again."),
                        lookAlikes(volume), volume, phrase::kLongestSelectVolume));
            } else {
                ASSERT_NO_FATAL_FAILURE(openWith(user, kAskVolume,
                    QStringLiteral("Invalid password - try again."), lookAlikes(volume), volume));
            }
        }
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
        if (step == settings.size())
            break;
        const Setting& next = settings[step];
        ASSERT_TRUE(openSecurity(user));
        if (!next.startup.isEmpty()) {
            ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change ...")));
            if (!startup.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(openWith(user, kAskStartup, QStringLiteral("Incorrect password."),
                    { lookAlikes(startup).back() }, startup));
            }
            for (const QString& refused : next.startupRefused)
                ASSERT_NO_FATAL_FAILURE(refuseTooShort(user, refused));
            ASSERT_NO_FATAL_FAILURE(enterNew(user, next.startup, phrase::kLongestStartup));
            startup = keptOf(next.startup, phrase::kLongestStartup);
        }
        if (!next.volume.isEmpty()) {
            ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
            if (!volume.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(openWith(user, kAskPresent, QStringLiteral("Incorrect Password"),
                    { lookAlikes(volume).back() }, volume));
            }
            for (const QString& refused : next.volumeRefused)
                ASSERT_NO_FATAL_FAILURE(refuseTooShort(user, refused));
            ASSERT_NO_FATAL_FAILURE(enterNew(user, next.volume, phrase::kLongest));
            volume = keptOf(next.volume, phrase::kLongest);
        }
        ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
        ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 90s));
        ASSERT_TRUE(exitProgram(user));
        selectVolume = next.nextOpensInSelectVolume;

        // From outside: the volume takes exactly the phrase set, the settings keep only a hash of
        // exactly the start-up phrase.
        if (!next.volume.isEmpty()) {
            EXPECT_TRUE(volumeVerifies(user.defaultVolume(), volume));
            for (const QString& alike : lookAlikes(volume)) {
                EXPECT_FALSE(volumeVerifies(user.defaultVolume(), alike)) << alike.toStdString();
            }
        }
        if (!next.startup.isEmpty()) {
            EXPECT_TRUE(startupIs(user, startup));
            for (const QString& alike : lookAlikes(startup)) {
                EXPECT_FALSE(startupIs(user, alike)) << alike.toStdString();
            }
        }
    }
    ASSERT_TRUE(exitProgram(user));
    EXPECT_EQ(readVolume(user.defaultVolume(), volume.toUtf8().constData()).opened, true);
}

const QString kLatin = QStringLiteral("Harbour lights over the grey water 41 ");
const QString kAccents = QStringLiteral("Crème brûlée à la façon de Noël ");
const QString kCjk = QStringLiteral("東京タワーの夜景がきれいです");
const QString kEmoji = QStringLiteral("😀a😀b😀c😀d😀e");

// The volume password (set in "Security", asked by "Volume Requires a Password", "Select Volume"
// and "Enter QUARN Password:") and the start-up password (set in "Security", asked by
// "Password"), around their limits and across their range: lengths 4 (refused), 5, 22, 25 of the
// volume's and 4 (refused), 5, 79, 81 (its 81st key refused) of the start-up password's, with
// accents and CJK letters.
TEST(PassPhraseBoxesUser, PasswordsAroundTheShortestAndTheFieldsLengthOpenOnlyAsTyped)
{
    UserSession user;
    user.markSetUp();
    ASSERT_NO_FATAL_FAILURE(runChain(user,
        {
            { phraseOf(5, kLatin), phraseOf(5, kLatin), { phraseOf(4, kLatin) }, { phraseOf(4, kLatin) } },
            { phraseOf(22, kAccents), phraseOf(79, kLatin, QStringLiteral("é")), {}, {}, true },
            { phraseOf(25, kLatin), phraseOf(81, kLatin, QStringLiteral("東京")), {}, {} },
        }));
}

// The same boxes with lengths 26, 128, 257 (its 257th key refused), 21 of the volume's and
// emoji among letters, 12, 10 and 80 of the start-up password's; three emoji are too short.
TEST(PassPhraseBoxesUser, PasswordsOfEmojiCjkAndTheLongestLengthOpenOnlyAsTyped)
{
    UserSession user;
    user.markSetUp();
    ASSERT_NO_FATAL_FAILURE(runChain(user,
        {
            { phraseOf(26, kCjk), kEmoji, {}, {} },
            { phraseOf(128, kLatin, QStringLiteral("😀")), phraseOf(12, kAccents), {}, {}, true },
            { phraseOf(257, kLatin, QStringLiteral("é東😀x")), phraseOf(10, kCjk), { QStringLiteral("😀😀😀") },
                {} },
            { phraseOf(21, kLatin), phraseOf(80, kAccents), {}, {} },
        }));
}

const QString kWizard = QStringLiteral("Quarn Setup Wizard");

// Clicks the wizard's button with the text once it is enabled.
bool wizardButton(UserSession& user, const QString& text)
{
    return clickIn(user, kWizard, text);
}

// Waits until the wizard shows the page with the heading and no message is in the way.
bool wizardPage(UserSession& user, const QString& heading)
{
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* wizard = windowTitled(s, kWizard);
                return wizard != nullptr && s.windowOf(QStringLiteral("QMessageBox")) == nullptr
                    && s.widget(QStringLiteral("QLabel"), heading, wizard) != nullptr;
            },
            "the wizard's page " + heading.toStdString())
        .has_value();
}

// A refusal of the wizard's security page: the phrase and its confirmation typed, Next, the
// message answered, and the page still there.
void wizardRefuses(UserSession& user, const QString& phrase, const QString& confirmation, const QString& told)
{
    ASSERT_TRUE(typePhrase(user, kWizard, 0, phrase));
    ASSERT_TRUE(typePhrase(user, kWizard, 1, confirmation));
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Next >")));
    ASSERT_TRUE(user.answer(told, QStringLiteral("OK")));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("Security Settings")));
}

// Tools, Setup Wizard on the open volume: "Yes, please encrypt my volume." with the phrase (after
// the refusals), no news server, and Finish.
void setInWizard(
    UserSession& user, const QString& phrase, const std::vector<std::array<QString, 3>>& refusals)
{
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Setup Wizard") }));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("Welcome to the Quarn Setup Wizard")));
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Next >")));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("Volume Settings")));
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Next >")));
    ASSERT_TRUE(user.answer(QStringLiteral("the volume you currently have open"), QStringLiteral("Yes")));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("Security Settings")));
    ASSERT_TRUE(clickIn(user, kWizard, QStringLiteral("Yes, please encrypt my volume.")));
    for (const auto& [typed, confirmation, told] : refusals)
        ASSERT_NO_FATAL_FAILURE(wizardRefuses(user, typed, confirmation, told));
    const int kept = std::min(lengthOf(phrase), phrase::kLongest);
    for (size_t box = 0; box < 2; ++box) {
        ASSERT_TRUE(typePhrase(user, kWizard, box, phrase, kept));
        const QString line = countLine(user, kWizard, box);
        EXPECT_EQ(line.contains(QStringLiteral("the box is full")), lengthOf(phrase) > phrase::kLongest)
            << line.toStdString();
    }
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Next >")));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("News Settings")));
    ASSERT_TRUE(clickIn(user, kWizard, QStringLiteral("I will add a news server later...")));
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Next >")));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("Web Settings")));
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Next >")));
    ASSERT_TRUE(wizardPage(user, QStringLiteral("Congratulations!")));
    ASSERT_TRUE(clickIn(user, kWizard, QStringLiteral("To save your settings and continue, click here!")));
    ASSERT_TRUE(wizardButton(user, QStringLiteral("Finish")));
    ASSERT_TRUE(waitForWindowGone(user, kWizard, 60s));
}

// The setup wizard's password boxes: the emoji phrase a user once could not open again except in
// Select Volume, three emoji (too short), a confirmation without its emoji, the longest phrase
// (its 257th key refused) and CJK with accents; each opened at the next start in "Volume Requires
// a Password" or "Select Volume", and only there with the exact phrase.
TEST(PassPhraseBoxesUser, WizardPasswordsOpenAtTheNextStartOnlyWithTheExactPhrase)
{
    UserSession user;
    user.markSetUp();
    const QString tooShort = QStringLiteral("Password must be at least 5 characters in length.");
    const QString mismatch = QStringLiteral("Password does not match Confirmation - retype.");
    const QString longest = phraseOf(257, kLatin, QStringLiteral("😀東éx"));
    const QString cjk = phraseOf(21, kCjk, QStringLiteral("é"));
    struct Step {
        QString phrase;
        std::vector<std::array<QString, 3>> refusals;
        bool nextOpensInSelectVolume;
    };
    const std::vector<Step> steps = {
        { kEmoji,
            { { phraseOf(4, kLatin), phraseOf(4, kLatin), tooShort },
                { QStringLiteral("😀😀😀"), QStringLiteral("😀😀😀"), tooShort },
                { kEmoji, QStringLiteral("abcde"), mismatch } },
            false },
        { longest, {}, true },
        { cjk, {}, false },
    };
    QString volume;
    bool selectVolume = false;
    const fs::path missing = user.home() / "moved away.vol";
    for (size_t step = 0; step <= steps.size(); ++step) {
        SCOPED_TRACE("start " + std::to_string(step + 1));
        ASSERT_TRUE(user.start(
            selectVolume ? std::vector<std::string> { missing.string() } : std::vector<std::string> {}));
        if (!volume.isEmpty()) {
            if (selectVolume) {
                ASSERT_NO_FATAL_FAILURE(
                    openWith(user, kSelectVolume, QStringLiteral("Password incorrect. Try again."),
                        lookAlikes(volume), volume, phrase::kLongestSelectVolume));
            } else {
                ASSERT_NO_FATAL_FAILURE(openWith(user, kAskVolume,
                    QStringLiteral("Invalid password - try again."), lookAlikes(volume), volume));
            }
        }
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
        if (step == steps.size())
            break;
        ASSERT_NO_FATAL_FAILURE(setInWizard(user, steps[step].phrase, steps[step].refusals));
        ASSERT_TRUE(exitProgram(user));
        volume = keptOf(steps[step].phrase, phrase::kLongest);
        selectVolume = steps[step].nextOpensInSelectVolume;
        EXPECT_TRUE(volumeVerifies(user.defaultVolume(), volume));
        for (const QString& alike : lookAlikes(volume)) {
            EXPECT_FALSE(volumeVerifies(user.defaultVolume(), alike)) << alike.toStdString();
        }
    }
    ASSERT_TRUE(exitProgram(user));
}

// The "Set" button of a row of the sheet's first page (0 volume, 1 mangle, 2 linked file).
std::optional<Element> sheetSet(UserSession& user, size_t row)
{
    std::optional<Element> set;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* sheet = windowTitled(s, kSheetTitle);
            if (sheet == nullptr)
                return false;
            std::vector<const Element*> sets = s.all([&](const Element& e) {
                return e.window == sheet->id && e.kind == QLatin1String("widget")
                    && e.text == QLatin1String("Set") && e.is(QStringLiteral("QPushButton"))
                    && !e.visible.isEmpty();
            });
            if (sets.size() != 3)
                return false;
            std::sort(sets.begin(), sets.end(),
                [](const Element* a, const Element* b) { return a->rect.y() < b->rect.y(); });
            if (!sets[row]->enabled)
                return false;
            set = *sets[row];
            return true;
        },
        "the sheet's Set button " + std::to_string(row));
    return set;
}

bool showTab(UserSession& user, const QString& text)
{
    auto isTab = [&](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == text; };
    const std::optional<Element> tab = user.waitFor(isTab, text.toStdString());
    if (!tab)
        return false;
    user.click(*tab);
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* shown = s.find(isTab);
                return shown != nullptr && shown->current;
            },
            text.toStdString() + " in front")
        .has_value();
}

// A key the volume (read by the engine with its password) holds for the selector, as it
// enciphers a block of known bytes; empty without one.
std::vector<uint8_t> slotKeyBlock(Volume& volume, int selector)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    const Blowfish* cipher = storeOf(volume).keys().keyBySelector(selector);
    if (cipher == nullptr)
        return {};
    std::vector<uint8_t> block = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    cryptStreamAt(block.data(), block.data(), int64_t(block.size()), cipher, 0);
    return block;
}

// The same block as a volume would hold it whose key for the selector was set with the phrase.
std::vector<uint8_t> blockOfPhrase(const fs::path& folder, int selector, const QString& phrase)
{
    const fs::path path = folder / "reference.vol";
    fs::remove(path);
    Volume volume(path.string());
    EXPECT_TRUE(volume.password().SetPassword("reference", 0, nullptr));
    EXPECT_TRUE(volume.password().SetPassword(phrase.toUtf8().constData(), selector, nullptr));
    std::vector<uint8_t> block = slotKeyBlock(volume, selector);
    (void)volume.close();
    fs::remove(path);
    return block;
}

// The folder list's file whose caption holds the text.
const Element* outsideFile(const Screen& s, const QString& part)
{
    const Element* list = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("List3");
    });
    if (list == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        if (e.kind != QLatin1String("item") || !(e.accessible.contains(part) || e.text.contains(part)))
            return false;
        const Element* view = s.byId(e.parent);
        return view != nullptr && view->parent == list->id && !e.visible.isEmpty();
    });
}

// The Files tab on the folder, and the File Security Tool on its file with the text in its name,
// its encryption box clicked `clicks` times (1: encrypt, 2: decrypt), Apply.
void toolOnOutsideFile(UserSession& user, const QString& folder, const QString& part, int clicks)
{
    ASSERT_TRUE(showTab(user, QStringLiteral("Files")));
    const std::optional<Element> item = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == folder && !e.visible.isEmpty();
        },
        "the folder " + folder.toStdString());
    ASSERT_TRUE(item);
    user.click(*item);
    std::optional<Element> file;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* f = outsideFile(s, part))
                file = *f;
            return file.has_value();
        },
        "the file " + part.toStdString());
    ASSERT_TRUE(file);
    user.click(*file);
    user.settle();
    ASSERT_TRUE(user.chooseContextMenu(file->centre(), { QStringLiteral("Security Tool ...") }));
    const QString tool = QStringLiteral("File Security Tool");
    ASSERT_TRUE(waitForWindowTitled(user, tool));
    for (int i = 0; i < clicks; ++i) {
        ASSERT_TRUE(clickIn(user, tool, QStringLiteral("Encrypt Contents")));
        user.settle();
    }
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return s.widget(QStringLiteral("QLabel"),
                       clicks == 1 ? QStringLiteral("Action = encrypt file contents")
                                   : QStringLiteral("Action = decrypt file contents"))
                != nullptr;
        },
        "the action chosen"));
    ASSERT_TRUE(clickIn(user, tool, QStringLiteral("Apply")));
}

// The securing prompt ("Enter Password:" over the tool's job): the phrase and its confirmation.
void answerPrompt(UserSession& user, const QString& phrase)
{
    ASSERT_NO_FATAL_FAILURE(enterNew(user, phrase, phrase::kLongest));
}

// The linked-file and mangle passwords set in "Advanced Security Options" (a linked-file password
// of 22 characters with emoji, the steps after which the program once vanished, and a mangle
// password of 256 characters) are keys made of every character typed; a file outside the volume
// secured with a prompted pass phrase of CJK letters and emoji deciphers, after a restart, only
// with that exact phrase.
TEST(PassPhraseBoxesUser, KeyPasswordsAndPromptedPhrasesAreMadeOfEveryCharacterTyped)
{
    UserSession user;
    user.markSetUp();
    const QString volumePassword = QStringLiteral("Harbour lights 4");
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Photos", {}, volumePassword.toLatin1().constData()));
    const fs::path outside = user.home() / "Outside";
    const fs::path note = outside / "note.bmp";
    writeBmp(note, 64, 48, 9);
    const std::string noteBytes = bytesOf(note);
    const QString linked = phraseOf(22, kEmoji + QStringLiteral(" linked 22"));
    const QString mangle = phraseOf(256, kLatin, QStringLiteral("東京😀"));
    const QString prompted = phraseOf(30, kCjk + QStringLiteral(" 😀 prompted "));

    ASSERT_TRUE(startWithPassword(user, volumePassword));
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Advanced ...")));
    ASSERT_TRUE(waitForWindowTitled(user, kSheetTitle));
    for (const auto& [row, phrase] : { std::pair { size_t(2), linked }, std::pair { size_t(1), mangle } }) {
        const std::optional<Element> set = sheetSet(user, row);
        ASSERT_TRUE(set);
        user.click(*set);
        ASSERT_NO_FATAL_FAILURE(enterNew(user, phrase, phrase::kLongest));
        ASSERT_TRUE(user.running());
    }
    ASSERT_TRUE(clickIn(
        user, kSheetTitle, QStringLiteral("Secure External Files (see `External Files' properties)")));
    ASSERT_TRUE(showTab(user, QStringLiteral("External Files")));
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("Encrypt/Decrypt with Prompted Password")));
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSheetTitle, 60s));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 60s));

    // The outside file enciphered with a prompted phrase.
    ASSERT_NO_FATAL_FAILURE(toolOnOutsideFile(user, QStringLiteral("Outside"), QStringLiteral("note"), 1));
    ASSERT_NO_FATAL_FAILURE(answerPrompt(user, prompted));
    ASSERT_TRUE(user.answer(QStringLiteral("What was done"), QStringLiteral("OK"), 60s));
    ASSERT_TRUE(exitProgram(user));
    ASSERT_TRUE(fs::exists(outside / "note.bmp.se!"));
    EXPECT_NE(bytesOf(outside / "note.bmp.se!"), noteBytes);

    // From outside: the keys are those of exactly the phrases typed.
    {
        const fs::path scratch = user.home() / "reference";
        fs::create_directories(scratch);
        Volume volume(user.defaultVolume().string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        ASSERT_TRUE(volume.password().CheckPassword(volumePassword.toUtf8().constData()));
        for (const auto& [selector, phrase] : { std::pair { 2, linked }, std::pair { 1, mangle } }) {
            SCOPED_TRACE(selector);
            const std::vector<uint8_t> held = slotKeyBlock(volume, selector);
            ASSERT_FALSE(held.empty());
            EXPECT_EQ(held, blockOfPhrase(scratch, selector, keptOf(phrase, phrase::kLongest)));
            for (const QString& alike : lookAlikes(phrase)) {
                EXPECT_NE(held, blockOfPhrase(scratch, selector, alike)) << alike.toStdString();
            }
        }
    }

    // After a restart: look-alikes of the prompted phrase do not decipher the file, the phrase does.
    ASSERT_TRUE(startWithPassword(user, volumePassword));
    for (const QString& alike : { lookAlikes(prompted).front(), lookAlikes(prompted).back() }) {
        SCOPED_TRACE(alike.toStdString());
        ASSERT_NO_FATAL_FAILURE(
            toolOnOutsideFile(user, QStringLiteral("Outside"), QStringLiteral("note"), 2));
        ASSERT_NO_FATAL_FAILURE(answerPrompt(user, alike));
        ASSERT_TRUE(user.answer(QStringLiteral("What was done"), QStringLiteral("OK"), 60s));
        EXPECT_TRUE(fs::exists(outside / "note.bmp.se!"));
        EXPECT_FALSE(fs::exists(note));
    }
    ASSERT_NO_FATAL_FAILURE(toolOnOutsideFile(user, QStringLiteral("Outside"), QStringLiteral("note"), 2));
    ASSERT_NO_FATAL_FAILURE(answerPrompt(user, prompted));
    ASSERT_TRUE(user.answer(QStringLiteral("What was done"), QStringLiteral("OK"), 60s));
    ASSERT_TRUE(exitProgram(user));
    ASSERT_TRUE(fs::exists(note));
    EXPECT_EQ(bytesOf(note), noteBytes);
}

} // namespace
} // namespace quarn::user
