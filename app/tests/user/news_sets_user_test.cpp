// The News page as a user drives it against the private INN server: multipart sets opened with a
// double click and "Download all articles?", marked parts combined and decoded (also in an order
// the user drags them into), the Download Articles button's drop-down, a set that lacks a part,
// and a server that goes away in the middle of a download. The posts are made with uuencode and
// mpack and posted over NNTP; what the program kept is read from its files after it ended.
#include "app/tests/user/news_user_steps.h"
#include "app/tests/user/wizard_user_steps.h"
#include "news/attachment_decoder.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <sys/wait.h>

namespace quarn::user {
namespace {

class NewsSetsUser : public NewsUser {
protected:
    // The user ticks the row's mark box, until the row shows it marked.
    void tick(const std::string& subject)
    {
        const std::optional<Element> at = waitForRow(subject);
        ASSERT_TRUE(at);
        user_.click(QPoint(at->rect.left() + 8, at->rect.center().y()));
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                    && e.checked == 2;
            },
            subject + " marked"));
    }

    // The user ticks the mark box of every row that shows the subject and is not ticked yet
    // (a part posted twice has two rows of one subject), until each shows it marked.
    void tickEvery(const std::string& subject)
    {
        ASSERT_TRUE(waitForRow(subject));
        const auto rows = [&](const Screen& s) {
            return s.all([&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                    && !e.columns.isEmpty();
            });
        };
        const Screen before = user_.look();
        const size_t count = rows(before).size();
        for (const Element* at : rows(before))
            if (at->checked != 2)
                user_.click(QPoint(at->rect.left() + 8, at->rect.center().y()));
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const std::vector<const Element*> now = rows(s);
                return now.size() == count
                    && std::all_of(now.begin(), now.end(), [](const Element* e) { return e->checked == 2; });
            },
            "every row of " + subject + " marked"));
    }

    // Every part of the set ticked, then "Combine and Decode Marked" and OK.
    void combineMarked(const std::vector<std::string>& subjects)
    {
        for (const std::string& subject : subjects)
            tickEvery(subject);
        ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdCombineMarked));
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("Combine and Decode")));
        ASSERT_TRUE(user_.clickButton(QStringLiteral("Combine and Decode"), QStringLiteral("OK")));
    }

    // The choice "On Duplicate File Names" on the Files page of Tools, Options, Volume, then OK.
    void chooseOnDuplicateNames(const QString& choice)
    {
        ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
            QStringLiteral("#") + QString::number(res::kOptionsVolume) }));
        const std::optional<Element> page = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text == QStringLiteral("Files");
            },
            "the Files page");
        ASSERT_TRUE(page);
        user_.click(*page);
        const std::optional<Element> radio = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QRadioButton"))
                    && e.text == choice && !e.visible.isEmpty();
            },
            "the choice " + choice.toStdString());
        ASSERT_TRUE(radio);
        user_.click(QPoint(radio->rect.left() + 8, radio->rect.center().y()));
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* on = s.widget(QStringLiteral("QRadioButton"), choice);
                return on != nullptr && on->checked == 1;
            },
            choice.toStdString() + " chosen"));
        ASSERT_TRUE(user_.clickButton(QStringLiteral("Volume/File Options"), QStringLiteral("OK")));
        ASSERT_TRUE(user_.waitUntil(
            [](const Screen& s) { return s.window(QStringLiteral("Volume/File Options")) == nullptr; },
            "the options to close"));
    }

    // On the Directories page of the open "Volume/File Options": the source chosen in its list,
    // then its base typed into the base box.
    void setDownloadBase(int source, const fs::path& base)
    {
        const QString sheet = QStringLiteral("Volume/File Options");
        const std::optional<Element> box = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QComboBox"))
                    && e.entries.contains(QStringLiteral("News Cache Directory")) && !e.visible.isEmpty();
            },
            "the list of sources");
        ASSERT_TRUE(box);
        user_.click(*box);
        user_.settle();
        const int steps = source - box->index;
        for (int i = 0; i < std::abs(steps); ++i)
            user_.press(steps > 0 ? QStringLiteral("Down") : QStringLiteral("Up"));
        user_.press(QStringLiteral("Return"));
        ASSERT_TRUE(user_.waitFor([&](const Element& e) { return e.id == box->id && e.index == source; },
            "the source " + std::to_string(source)));
        const std::optional<Screen> page = user_.waitUntil(
            [&](const Screen& s) {
                const Element* window = s.window(sheet);
                return window != nullptr && s.find([&](const Element& e) {
                    return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                        && !e.visible.isEmpty();
                }) != nullptr;
            },
            "the base box");
        ASSERT_TRUE(page);
        const Element* window = page->window(sheet);
        // The first box of the page, above the levels' suffix box.
        auto edits = page->all([&](const Element& e) {
            return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                && !e.visible.isEmpty();
        });
        std::sort(edits.begin(), edits.end(),
            [](const Element* a, const Element* b) { return a->rect.y() < b->rect.y(); });
        const Element edit = *edits.front();
        const QString text = QString::fromStdString(base.string());
        user_.click(edit);
        user_.press(QStringLiteral("ctrl+a"));
        user_.type(text);
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) { return e.id == edit.id && e.text == text; }, "the typed base"));
    }

    // The lines of a dialog's list, top to bottom.
    std::vector<Element> dialogLines(const QString& dialog)
    {
        std::vector<Element> shown;
        const Screen s = user_.look();
        const Element* w = s.window(dialog);
        if (w != nullptr)
            for (const Element* e :
                s.all([&](const Element& e) { return e.kind == QLatin1String("item") && e.window == w->id; }))
                shown.push_back(*e);
        std::sort(shown.begin(), shown.end(),
            [](const Element& a, const Element& b) { return a.rect.y() < b.rect.y(); });
        return shown;
    }
};

// A double click on a part of a complete set, answered Yes, fetches, joins and decodes the whole
// set: for a MIME message/partial set and, after a restart, for a uuencoded one.
TEST_F(NewsSetsUser, YesToACompleteSetFetchesJoinsAndDecodesTheWholeSetEveryTime)
{
    const std::string group = "quarn.user.sets";
    const std::string mimeName = "Beacon" + tag_;
    const std::string mimeBytes = noisePicture(tool_ / (mimeName + ".bmp"), 60, 3);
    ASSERT_EQ(nt::run("cd " + nt::shellQuote(tool_.string()) + " && mpack -s " + mimeName
                  + " -m 4000 -o part " + mimeName + ".bmp"),
        0);
    int mimeParts = 0;
    for (int i = 1; fs::exists(tool_ / ("part.0" + std::to_string(i))); ++i, ++mimeParts)
        ASSERT_TRUE(poster_->postMessage(group, nt::readFile(tool_ / ("part.0" + std::to_string(i)))));
    ASSERT_GE(mimeParts, 3);
    const std::string uuName = "Harbour" + tag_ + ".bmp";
    const std::string uuBytes = noisePicture(tool_ / uuName, 60, 4);
    const auto uuParts = uuencodedParts(tool_ / uuName, uuName, 3);
    for (int part : { 2, 3, 1 })
        ASSERT_TRUE(poster_->post(group, uuName + " (" + std::to_string(part) + "/3)", uuParts[part - 1]));
    writeSession(group);

    char first[32];
    std::snprintf(first, sizeof first, " (01/%02d)", mimeParts); // mpack numbers with two digits
    const std::string mimeFirst = mimeName + first;
    startProgram();
    openGroup(group, { mimeFirst, uuName + " (1/3)" });
    const std::optional<Element> mimeRow = waitForRow(mimeFirst);
    ASSERT_TRUE(mimeRow);
    user_.doubleClick(*mimeRow);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), mimeName).empty(); },
        "the MIME set's picture", 60s));
    exitProgram();

    startProgram();
    openGroup(group, { uuName + " (1/3)" });
    const std::optional<Element> uuRow = waitForRow(uuName + " (1/3)");
    ASSERT_TRUE(uuRow);
    user_.doubleClick(*uuRow);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Harbour" + tag_).empty(); },
            "the uuencoded set's picture", 60s));
    exitProgram();

    const auto mimeFiles = filesNamed(downloads(), mimeName);
    ASSERT_EQ(mimeFiles.size(), 1u);
    EXPECT_EQ(mimeFiles.begin()->second, mimeBytes) << "the MIME set is not whole";
    const auto uuFiles = filesNamed(downloads(), "Harbour" + tag_);
    ASSERT_EQ(uuFiles.size(), 1u);
    EXPECT_EQ(uuFiles.begin()->second, uuBytes) << "the uuencoded set is not whole";
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(cataloguedNamed(volume, mimeName), 1);
    EXPECT_EQ(cataloguedNamed(volume, "Harbour" + tag_), 1);
}

// "Combine and Decode Marked" on the three marked parts of a set makes one file and one entry.
TEST_F(NewsSetsUser, CombineAndDecodeMarkedMakesOneFileAndOneEntry)
{
    const std::string group = "quarn.user.combine";
    const std::string name = "Spring" + tag_ + ".bmp";
    const std::string bytes = noisePicture(tool_ / name, 60, 5);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    for (int part : { 1, 2, 3 })
        ASSERT_TRUE(poster_->post(group, name + " (" + std::to_string(part) + "/3)", parts[part - 1]));
    writeSession(group);

    startProgram();
    openGroup(group, { name + " (1/3)", name + " (2/3)", name + " (3/3)" });
    // The user ticks each part's mark box.
    for (int part : { 1, 2, 3 })
        tick(name + " (" + std::to_string(part) + "/3)");
    ASSERT_TRUE(listCommand(name + " (1/3)", NewsInterface::kCmdCombineMarked));
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("Combine and Decode")));
    ASSERT_TRUE(user_.clickButton(QStringLiteral("Combine and Decode"), QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Spring" + tag_).empty(); },
            "the set's picture", 60s));
    // Time for a second decode to show, were there one.
    ASSERT_TRUE(waitForStatus(QStringLiteral("Article scanned.")));
    std::this_thread::sleep_for(2s);
    exitProgram();

    const auto files = filesNamed(downloads(), "Spring" + tag_);
    EXPECT_EQ(files.size(), 1u) << "decoded more than once";
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.begin()->second, bytes);
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(cataloguedNamed(volume, "Spring" + tag_), 1);
}

// A set that lacks a part: after the warning and Yes, the page says which part the set lacks, not
// that the download completed, and no file is made from the cut-off part.
TEST_F(NewsSetsUser, ASetThatLacksAPartSaysSoInsteadOfCompleted)
{
    const std::string group = "quarn.user.missing";
    const std::string name = "Gap" + tag_ + ".bmp";
    noisePicture(tool_ / name, 60, 6);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    for (int part : { 1, 3 })
        ASSERT_TRUE(poster_->post(group, name + " (" + std::to_string(part) + "/3)", parts[part - 1]));
    writeSession(group);

    startProgram();
    openGroup(group, { name + " (1/3)", name + " (3/3)" });
    const std::optional<Element> first = waitForRow(name + " (1/3)");
    ASSERT_TRUE(first);
    user_.doubleClick(*first);
    ASSERT_TRUE(user_.answer(QStringLiteral("not all parts are currently available"), QStringLiteral("Yes")));
    const std::optional<Screen> told = user_.waitUntil(
        [&](const Screen& s) {
            return s.find([](const Element& e) {
                return e.is(QStringLiteral("QLabel"))
                    && e.text.contains(QStringLiteral("Part 2 of 3 is missing"));
            }) != nullptr;
        },
        "the page to say that part 2 is missing", 60s);
    EXPECT_TRUE(told);
    user_.settle();
    const Screen after = user_.look();
    EXPECT_EQ(after.find([](const Element& e) {
        return e.is(QStringLiteral("QLabel")) && e.text == QLatin1String("Download completed.");
    }),
        nullptr)
        << "the page says the download completed";
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Gap" + tag_).empty()) << "a file was made from a cut-off part";
}

// The news server goes away in the middle of a download: the page says so in a message box,
// comes back to rest, the article that came in shows as come in and the one cut off does not.
// The line to the server stands still half way through the second article, so that the server
// truly goes while that article comes, however slowly the machine runs.
TEST_F(NewsSetsUser, AServerThatGoesAwayMidDownloadIsToldAndThePageComesBackToRest)
{
    const std::string group = "quarn.user.killed";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    std::vector<std::string> subjects;
    std::vector<std::string> texts;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "Wide" + tag_ + "_" + std::to_string(i) + ".bmp";
        noisePicture(tool_ / name, i == 1 ? 40 : 150, static_cast<unsigned>(10 + i));
        texts.push_back(uuencodedParts(tool_ / name, name, 1)[0]);
        ASSERT_TRUE(poster.post(group, name, texts.back()));
        subjects.push_back(name);
    }
    auto line = std::make_unique<ThinLine>(server.port(), 0);
    writeSession(group, line->port());

    startProgram();
    openGroup(group, subjects);
    // The first article's reply (its body and about a kilobyte of head), then half the second's.
    line->failAfter("article", texts[0].size() + 1000 + texts[1].size() / 2, ThinLine::Failure::kFreeze);
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return line->failed(); }, "the line to stand still in the second article", 60s));
    // The server's host goes: its port refuses from now on, and the connection the program
    // holds closes in the middle of the article. The server itself is gone too.
    line.reset();
    server.kill();
    const std::optional<QString> told
        = user_.answer(QStringLiteral("Connection to the NNTP server failed"), QStringLiteral("OK"), 60s);
    EXPECT_TRUE(told) << "the lost server was not told in a message box";
    const std::optional<Screen> rest = user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            const Element* first = row(s, subjects[0]);
            return stop != nullptr && !stop->enabled && first != nullptr && first->checked == 0
                && first->columns.contains(QStringLiteral("Attachment"))
                && s.find([](const Element& e) {
                       return e.is(QStringLiteral("QLabel"))
                           && e.text == QLatin1String("Starting download...");
                   })
                == nullptr;
        },
        "the page at rest, Stop grey and the article that came in unmarked", 30s);
    EXPECT_TRUE(rest);
    if (rest) {
        const Element* cut = row(*rest, subjects[1]);
        ASSERT_NE(cut, nullptr);
        EXPECT_FALSE(cut->columns.contains(QStringLiteral("Attachment"))) << "the article cut off came in";
    }
    exitProgram();
}

// A large group opening on a slow server: while its headers arrive, the news list already shows
// the rows that came and the progress bar stands part-way; once the server goes on, every row
// comes and the page says how many headers came.
TEST_F(NewsSetsUser, RowsAndTheProgressBarAdvanceWhileAGroupsHeadersArrive)
{
    const std::string group = "quarn.user.big";
    constexpr int kPosts = 3000;
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::string stem = "Heading" + tag_ + "_";
    {
        // Each post answers a long thread, so that the group's overview is large (about 15 MB)
        // and the server takes a while to send it.
        std::string references = "References:";
        for (int i = 0; i < 200; ++i)
            references += " <thread" + std::to_string(i) + "." + tag_ + "@quarn-test.invalid>\r\n";
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        for (int i = 1; i <= kPosts; ++i)
            ASSERT_TRUE(poster.post(group, stem + std::to_string(i), "line\n", references));
    }
    // A far server on a thin line: its overview comes at 2 MB a second.
    ThinLine line(server.port(), 20 * 1024);
    writeSession(group, line.port(), 0); // the user asked for every header of a group

    startProgram();
    clickGroup(group);
    // The rows of the news list in view (the list holds more than it shows).
    const auto rowsShown = [&](const Screen& s) {
        return static_cast<int>(s.all([&](const Element& e) {
                                     return e.kind == QLatin1String("item") && !e.columns.isEmpty()
                                         && e.text.startsWith(QString::fromStdString(stem));
                                 }).size());
    };
    // The News page's progress bar while it counts the group's headers.
    const auto headerBar = [&](const Screen& s) {
        return s.find([](const Element& e) {
            return e.is(QStringLiteral("QProgressBar")) && e.visible.width() > 0 && e.maximum >= kPosts - 1;
        });
    };
    const std::optional<Screen> first = user_.waitUntil(
        [&](const Screen& s) {
            const Element* bar = headerBar(s);
            return bar != nullptr && bar->value > bar->minimum && bar->value < bar->maximum;
        },
        "the progress bar part-way while the headers arrive", 120s);
    EXPECT_TRUE(first) << "the progress bar did not move before the last header came";
    // The line stands still: what the page shows now is the part that came.
    line.hold();
    user_.settle();
    const Screen partWay = user_.look();
    const Element* bar = headerBar(partWay);
    std::string bars;
    for (const Element* e :
        partWay.all([](const Element& e) { return e.is(QStringLiteral("QProgressBar")); }))
        bars += " " + std::to_string(e->value) + " of " + std::to_string(e->minimum) + ".."
            + std::to_string(e->maximum) + ";";
    ASSERT_NE(bar, nullptr) << "no progress bar counts the headers part-way; the bars:" << bars;
    EXPECT_GT(bar->value, bar->minimum) << "the progress bar did not move while the headers came";
    EXPECT_LT(bar->value, bar->maximum) << "the progress bar stands at its end part-way";
    EXPECT_GT(rowsShown(partWay), 0) << "no rows show while the headers arrive";
    EXPECT_EQ(partWay.find([](const Element& e) {
        return e.is(QStringLiteral("QLabel"))
            && e.text.endsWith(QStringLiteral("article headers downloaded."));
    }),
        nullptr)
        << "the page says the headers came while it waits for the rest";

    line.release();
    EXPECT_TRUE(
        waitForStatus(QString::number(kPosts) + QStringLiteral(" article headers downloaded."), 120s));
    EXPECT_TRUE(user_.waitUntil([&](const Screen& s) { return rowsShown(s) > 0; }, "the group's rows"));
    exitProgram();
}

// The news server named in the first start's setup wizard is a session of the News page at once.
TEST_F(NewsSetsUser, TheServerNamedInTheSetupWizardIsASessionAtOnce)
{
    const QString wizard = kWizardTitle;
    const auto onPage = onWizardPage;
    const auto next = [&](const QString& heading) { wizardNext(user_, heading); };
    const auto typeInto = [&](const QString& shown, const QString& text) {
        const std::optional<Element> edit = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
                    && e.text == shown;
            },
            "the field showing " + shown.toStdString());
        ASSERT_TRUE(edit);
        user_.click(*edit);
        user_.press(QStringLiteral("ctrl+a"));
        user_.type(text);
        ASSERT_TRUE(user_.waitFor([&](const Element& e) { return e.id == edit->id && e.text == text; },
            "the typed " + text.toStdString()));
    };

    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(wizard, 60s));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Welcome to the Quarn Setup Wizard")); },
        "the welcome page"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Volume Settings")); }, "the volume page"));
    next(QStringLiteral("Security Settings"));
    next(QStringLiteral("News Settings"));
    const QString session = QStringLiteral("Wizard server ") + QString::fromStdString(tag_);
    typeInto(QStringLiteral("My News Server"), session);
    const std::optional<Screen> newsPage = user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("News Settings")); }, "the news page");
    ASSERT_TRUE(newsPage);
    const Element* window = newsPage->window(wizard);
    const std::vector<const Element*> edits = newsPage->all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
            && e.window == window->id && e.enabled && e.visible.width() > 0;
    });
    ASSERT_EQ(edits.size(), 3u);
    typeInto(edits[1]->text, QStringLiteral("127.0.0.1"));
    typeInto(edits[2]->text, QString::number(peer_.port));
    next(QStringLiteral("Web Settings"));
    next(QStringLiteral("Congratulations!"));
    const std::optional<Element> save = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                && e.text == QLatin1String("To save your settings and continue, click here!");
        },
        "the box that saves the settings");
    ASSERT_TRUE(save);
    user_.click(QPoint(save->rect.left() + 8, save->rect.center().y()));
    ASSERT_TRUE(user_.clickButton(wizard, QStringLiteral("Finish")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(wizard) == nullptr; }, "the wizard to close"));

    openNewsTab();
    EXPECT_TRUE(
        user_.waitFor([&](const Element& e) { return e.kind == QLatin1String("item") && e.text == session; },
            "the wizard's server in the News page's tree"));
    exitProgram();
}

// The news password reaches the server and is kept only in a file of its own that only the user
// may read, never in the news configuration nor in the trace.
TEST_F(NewsSetsUser, TheNewsPasswordIsKeptInAnOwnerOnlyFileOfItsOwn)
{
    const std::string group = "quarn.user.login";
    const std::string subject = "Login" + tag_;
    ASSERT_TRUE(poster_->post(group, subject, "hello\n"));
    writeSession(group);

    startProgram();
    openGroup(group, { subject }); // the server lets the reader in with the password
    exitProgram();

    const fs::path news = user_.dataFolder() / "news";
    EXPECT_EQ(nt::readFile(news / "Config.dat").find(peer_.password), std::string::npos)
        << "the password is in the news configuration";
    EXPECT_NE(nt::readFile(news / "Passwords.dat").find(peer_.password), std::string::npos);
    struct stat st { };
    ASSERT_EQ(stat((news / "Passwords.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(user_.trace().find(peer_.password), std::string::npos) << "the password is in the trace";
}

// The Download Articles button's drop-down: "Download Selected" fetches and decodes the marked
// article only, "Download All" every article listed.
TEST_F(NewsSetsUser, TheDownloadButtonsDropDownFetchesTheMarkedArticlesOrAll)
{
    const std::string group = "quarn.user.toolbar";
    const std::string left = "Left" + tag_ + ".bmp";
    const std::string right = "Right" + tag_ + ".bmp";
    const std::string leftBytes = noisePicture(tool_ / left, 20, 7);
    const std::string rightBytes = noisePicture(tool_ / right, 20, 8);
    ASSERT_TRUE(poster_->post(group, left, uuencodedParts(tool_ / left, left, 1)[0]));
    ASSERT_TRUE(poster_->post(group, right, uuencodedParts(tool_ / right, right, 1)[0]));
    writeSession(group);
    startProgram();
    openGroup(group, { left, right });

    // The left picture marked, then "Download Selected".
    tick(left);
    ASSERT_TRUE(downloadDropDown(res::kNewsDownloadSelected));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Left" + tag_).empty(); },
            "the marked picture decoded", 60s));
    ASSERT_TRUE(waitForStatus(QStringLiteral("Download completed.")));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(filesNamed(downloads(), "Right" + tag_).empty()) << "an article not marked was fetched";

    ASSERT_TRUE(downloadDropDown(res::kNewsDownloadAll));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Right" + tag_).empty(); },
            "every article decoded", 60s));
    exitProgram();
    EXPECT_EQ(
        filesNamed(downloads(), "Left" + tag_), (std::map<std::string, std::string> { { left, leftBytes } }));
    EXPECT_EQ(filesNamed(downloads(), "Right" + tag_),
        (std::map<std::string, std::string> { { right, rightBytes } }));
}

// "Download Selected" and "Combine and Decode Marked" with no article marked say that none is,
// fetch nothing, and leave no status naming work that was not done.
TEST_F(NewsSetsUser, DownloadSelectedOrCombineWithNothingMarkedSaysSo)
{
    const std::string group = "quarn.user.unmarked";
    const std::string name = "Unmarked" + tag_ + ".bmp";
    noisePicture(tool_ / name, 20, 12);
    ASSERT_TRUE(poster_->post(group, name, uuencodedParts(tool_ / name, name, 1)[0]));
    writeSession(group);
    startProgram();
    openGroup(group, { name });
    ASSERT_TRUE(downloadDropDown(res::kNewsDownloadSelected));
    EXPECT_TRUE(
        user_.answer(QStringLiteral("No articles have been marked for download."), QStringLiteral("OK")));
    ASSERT_TRUE(listCommand(name, NewsInterface::kCmdCombineMarked));
    EXPECT_TRUE(user_.answer(
        QStringLiteral("No articles have been marked to combine and decode."), QStringLiteral("OK")));
    user_.settle();
    const Screen after = user_.look();
    EXPECT_EQ(after.window(QStringLiteral("Combine and Decode")), nullptr) << "an empty dialog was offered";
    EXPECT_EQ(after.find([](const Element& e) {
        return e.is(QStringLiteral("QLabel")) && e.text.startsWith(QLatin1String("Retrieving"));
    }),
        nullptr)
        << "the status names work that was not queued";
    const Element* at = row(after, name);
    ASSERT_NE(at, nullptr);
    ASSERT_GE(at->columns.size(), 2);
    EXPECT_EQ(at->columns[1], QStringLiteral("-")) << "an article not marked was fetched";
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Unmarked" + tag_).empty());
}

// "Combine and Decode" offers the marked parts of a set in the order their subjects number them,
// however the list orders them; parts whose subjects number them are joined in that order even
// when the user drags them out of it, so the file is the one posted and the rows say so.
TEST_F(NewsSetsUser, CombineAndDecodeOffersThePartsInTheirOrderAndJoinsThemSoWhateverTheOrderConfirmed)
{
    const std::string group = "quarn.user.offered";
    const std::string name = "Pear" + tag_ + ".bmp";
    // Posted last part first: the list has them out of order.
    const PostedSet set = postSet(group, name, 60, 13, { 3, 1, 2 });
    const std::string& bytes = set.bytes;
    const std::vector<std::string>& subjects = set.subjects;
    writeSession(group);
    startProgram();
    openGroup(group, subjects);
    const QString dialog = QStringLiteral("Combine and Decode");
    const auto lines = [&] { return dialogLines(dialog); };
    const auto endsWith = [](const Element& line, int part) {
        return line.text.endsWith(QStringLiteral("(%1/3)").arg(part));
    };
    // The user ticks the parts in the order 1, 3, 2.
    for (int part : { 1, 3, 2 })
        tick(subjects[static_cast<size_t>(part - 1)]);
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdCombineMarked));
    ASSERT_TRUE(user_.waitForWindow(dialog));
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return lines().size() == 3; }, "the dialog's lines"));
    std::vector<Element> shown = lines();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(endsWith(shown[0], 1) && endsWith(shown[1], 2) && endsWith(shown[2], 3))
        << "offered: " << shown[0].text.toStdString() << " | " << shown[1].text.toStdString() << " | "
        << shown[2].text.toStdString();
    // The last part dragged between the first two: (1/3), (3/3), (2/3).
    user_.drag(
        shown[2].centre(), QPoint(shown[1].centre().x(), shown[1].rect.top() + shown[1].rect.height() / 4));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            const std::vector<Element> now = lines();
            return now.size() == 3 && endsWith(now[0], 1) && endsWith(now[1], 3) && endsWith(now[2], 2);
        },
        "the parts in the order 1, 3, 2"));
    ASSERT_TRUE(user_.clickButton(dialog, QStringLiteral("OK")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return std::all_of(subjects.begin(), subjects.end(), [&](const std::string& subject) {
                const Element* at = row(s, subject);
                return at != nullptr && at->columns.size() >= 2
                    && at->columns[1] == QLatin1String("Attachment");
            });
        },
        "every part decoded", 60s));
    user_.settle();
    EXPECT_EQ(user_.look().find([](const Element& e) {
        return e.is(QStringLiteral("QLabel"))
            && (e.text.startsWith(QLatin1String("Download "))
                || e.text.contains(QLatin1String("may be wrong")));
    }),
        nullptr)
        << "the page tells a failure of a post decoded whole";
    exitProgram();
    const auto files = filesNamed(downloads(), "Pear" + tag_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, name);
    EXPECT_TRUE(files.begin()->second == bytes)
        << "the file is not the one posted: " << files.begin()->second.size() << " bytes of " << bytes.size();
}

// "Combine and Decode" of a set that lacks a part makes no file from the parts there are: the
// page says which part is missing, and the rows stay as they were.
TEST_F(NewsSetsUser, CombineAndDecodeOfASetThatLacksAPartSaysWhichAndMakesNoFile)
{
    const std::string group = "quarn.user.lacking";
    const std::string name = "Lacking" + tag_ + ".bmp";
    noisePicture(tool_ / name, 60, 14);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    std::vector<std::string> subjects;
    for (int part : { 1, 3 }) {
        subjects.push_back(name + " (" + std::to_string(part) + "/3)");
        ASSERT_TRUE(poster_->post(group, subjects.back(), parts[static_cast<size_t>(part - 1)]));
    }
    writeSession(group);
    startProgram();
    openGroup(group, subjects);
    // The user ticks the two parts there are (the group may hold the posts of earlier runs).
    for (const std::string& subject : subjects)
        tick(subject);
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdCombineMarked));
    const QString dialog = QStringLiteral("Combine and Decode");
    ASSERT_TRUE(user_.waitForWindow(dialog));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return dialogLines(dialog).size() == 2; }, "the dialog's lines"));
    ASSERT_TRUE(user_.clickButton(dialog, QStringLiteral("OK")));
    const QString told = QStringLiteral("Download incomplete: ") + QString::fromStdString(name)
        + ": Part 2 of 3 is missing.";
    EXPECT_TRUE(waitForStatus(told));
    user_.settle();
    const Screen after = user_.look();
    for (const std::string& subject : subjects) {
        const Element* at = row(after, subject);
        ASSERT_NE(at, nullptr) << subject;
        ASSERT_GE(at->columns.size(), 2) << subject;
        EXPECT_EQ(at->columns[1], QStringLiteral("-")) << subject;
    }
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Lacking" + tag_).empty()) << "a file was made without part 2";
}

// "Combine and Decode" asks for the parts in their order by dragging: parts whose subjects put
// them out of order, dragged into the right one, decode into the file that was posted.
TEST_F(NewsSetsUser, CombineAndDecodeTakesThePartsInTheOrderTheyWereDraggedInto)
{
    const std::string group = "quarn.user.order";
    const std::string name = "Autumn" + tag_ + ".bmp";
    const std::string bytes = noisePicture(tool_ / name, 60, 9);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    // The subjects put the first part last, whichever way the list is ordered.
    const std::string subjects[]
        = { "Autumn" + tag_ + " part z", "Autumn" + tag_ + " part x", "Autumn" + tag_ + " part y" };
    for (int part : { 2, 3, 1 })
        ASSERT_TRUE(poster_->post(group, subjects[part - 1], parts[static_cast<size_t>(part - 1)]));
    writeSession(group);
    startProgram();
    openGroup(group, { subjects[0], subjects[1], subjects[2] });
    for (const std::string& subject : subjects)
        tick(subject);
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdCombineMarked));
    const QString dialog = QStringLiteral("Combine and Decode");
    ASSERT_TRUE(user_.waitForWindow(dialog));
    ASSERT_TRUE(user_.waitFor(
        [](const Element& e) {
            return e.is(QStringLiteral("QLabel"))
                && e.text == QLatin1String("Please drag these messages into the correct order for decoding.");
        },
        "the dialog's request to drag"));
    const auto lines = [&] { return dialogLines(dialog); };
    std::vector<Element> shown = lines();
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_FALSE(shown[0].text.endsWith(QStringLiteral("part z"))) << "the first part is on top already";
    // The first part dragged to the top.
    const auto first = std::find_if(shown.begin(), shown.end(),
        [](const Element& e) { return e.text.endsWith(QStringLiteral("part z")); });
    ASSERT_NE(first, shown.end());
    user_.drag(
        first->centre(), QPoint(shown[0].centre().x(), shown[0].rect.top() + shown[0].rect.height() / 4));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            const std::vector<Element> now = lines();
            return now.size() == 3 && now[0].text.endsWith(QStringLiteral("part z"))
                && now[1].text.endsWith(QStringLiteral("part x"))
                && now[2].text.endsWith(QStringLiteral("part y"));
        },
        "the parts in the order z, x, y"));
    ASSERT_TRUE(user_.clickButton(dialog, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Autumn" + tag_).empty(); },
            "the combined picture", 60s));
    exitProgram();
    EXPECT_EQ(
        filesNamed(downloads(), "Autumn" + tag_), (std::map<std::string, std::string> { { name, bytes } }));
}

// A set decoded again meets its own file, with the very same bytes, in the download folder: it is
// that file, whatever the user's choice for duplicate file names: "Rename File" (the first choice)
// and "Skip File" keep it as it stands and make no numbered copy, "Replace File" puts the new file
// in the old one's place. The volume holds it once. (The choice for a file of another content
// under a taken name is proven by the download place's own tests.)
TEST_F(NewsSetsUser, DecodingASetAgainFollowsTheChoiceForDuplicateFileNames)
{
    const std::string group = "quarn.user.again";
    const std::string stem = "Again" + tag_;
    const std::string name = stem + ".bmp";
    const std::string renamed = stem + "2.bmp";
    const PostedSet set = postSet(group, name, 60, 21, { 1, 2, 3 });
    writeSession(group);
    startProgram();
    openGroup(group, set.subjects);
    const fs::path folder = downloads();
    const auto fileOf = [&](const std::string& file) {
        const std::map<std::string, std::string> files = filesNamed(folder, file);
        const auto it = files.find(file);
        return it == files.end() ? std::optional<std::string>() : it->second;
    };
    const auto pathOf = [&](const std::string& file) -> fs::path {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == file)
                return it->path();
        return {};
    };
    const auto inode = [&](const std::string& file) -> ino_t {
        struct stat st { };
        const fs::path path = pathOf(file);
        return !path.empty() && ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };

    combineMarked(set.subjects);
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return fileOf(name).has_value(); }, "the set's picture", 60s));
    ASSERT_TRUE(waitForStatus(QStringLiteral("Article scanned.")));

    // "Rename File", as the program starts: the file there is the one decoded, and no numbered copy
    // is made.
    const ino_t first = inode(name);
    combineMarked(set.subjects);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Article scanned.")));
    std::this_thread::sleep_for(2s);
    user_.settle();
    EXPECT_EQ(inode(name), first);
    EXPECT_EQ(filesNamed(folder, stem), (std::map<std::string, std::string> { { name, set.bytes } }))
        << "a copy of the same bytes was made as " << renamed;

    // "Replace File": the file decoded anew takes the old one's place.
    chooseOnDuplicateNames(QStringLiteral("Replace File"));
    const ino_t before = inode(name);
    ASSERT_NE(before, 0u);
    combineMarked(set.subjects);
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen&) { return inode(name) != 0 && inode(name) != before; }, "the file replaced", 60s));
    ASSERT_TRUE(waitForStatus(QStringLiteral("Article scanned.")));
    user_.settle();
    EXPECT_EQ(filesNamed(folder, stem), (std::map<std::string, std::string> { { name, set.bytes } }));

    // "Skip File": the file there stays as it is.
    chooseOnDuplicateNames(QStringLiteral("Skip File"));
    const ino_t kept = inode(name);
    combineMarked(set.subjects);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Article scanned.")));
    std::this_thread::sleep_for(2s);
    user_.settle();
    EXPECT_EQ(inode(name), kept) << "the file there was not kept";
    exitProgram();
    EXPECT_EQ(filesNamed(folder, stem), (std::map<std::string, std::string> { { name, set.bytes } }));
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(cataloguedNamed(volume, stem), 1) << "the file is one entry";
}

// Part 2 of a set came out cut short and was posted again under the same subject: the set
// decodes into the file posted, from the later copy, whether the user combines the marked rows
// (both copies ticked) or opens a part and answers Yes to "Download all articles?".
TEST_F(NewsSetsUser, APartPostedAgainIsJoinedFromItsLaterCopy)
{
    const std::string group = "quarn.user.repost";
    struct Case {
        const char* stem;
        bool combine; // Combine and Decode Marked; else a click on part 1 and Yes
    };
    const Case cases[] = { { "Reposted", true }, { "Resent", false } };
    std::map<std::string, PostedSet> sets;
    for (const Case& c : cases) {
        const std::string name = c.stem + tag_ + ".bmp";
        PostedSet set;
        set.bytes = noisePicture(tool_ / name, 60, c.combine ? 22 : 23);
        set.parts = uuencodedParts(tool_ / name, name, 3);
        for (int part = 1; part <= 3; ++part)
            set.subjects.push_back(name + " (" + std::to_string(part) + "/3)");
        ASSERT_TRUE(poster_->post(group, set.subjects[0], set.parts[0]));
        // The first copy of part 2 lost its last lines on the way; then part 3, then part 2 whole.
        const auto lines = nt::splitLines(set.parts[1]);
        ASSERT_GT(lines.size(), 10u);
        std::string cut;
        for (size_t i = 0; i + 6 < lines.size(); ++i)
            cut += lines[i] + "\n";
        ASSERT_TRUE(poster_->post(group, set.subjects[1], cut));
        ASSERT_TRUE(poster_->post(group, set.subjects[2], set.parts[2]));
        ASSERT_TRUE(poster_->post(group, set.subjects[1], set.parts[1]));
        sets[c.stem] = std::move(set);
    }
    writeSession(group);
    startProgram();
    std::vector<std::string> all;
    for (const auto& [stem, set] : sets)
        all.insert(all.end(), set.subjects.begin(), set.subjects.end());
    openGroup(group, all);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const PostedSet& set = sets[c.stem];
        if (c.combine) {
            combineMarked(set.subjects);
        } else {
            const std::optional<Element> first = waitForRow(set.subjects[0]);
            ASSERT_TRUE(first);
            user_.click(*first);
            ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
        }
        ASSERT_TRUE(
            user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), c.stem + tag_).empty(); },
                "the set's picture", 60s));
        user_.settle();
    }
    exitProgram();
    for (const Case& c : cases) {
        const auto files = filesNamed(downloads(), c.stem + tag_);
        ASSERT_EQ(files.size(), 1u) << c.stem;
        EXPECT_EQ(files.begin()->first, c.stem + tag_ + ".bmp");
        EXPECT_TRUE(files.begin()->second == sets[c.stem].bytes)
            << c.stem << ": the file is not the one posted: " << files.begin()->second.size() << " bytes of "
            << sets[c.stem].bytes.size();
    }
}

// How many times the kill journey below kills the program (QUARN_USER_NEWS_KILLS; 3 by default).
int newsKillCount()
{
    const char* text = std::getenv("QUARN_USER_NEWS_KILLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 3;
}

// The volume lists a file by its name without the extension.
std::string withoutExtension(const std::string& name)
{
    return name.substr(0, name.find_last_of('.'));
}

// The decode staging folders in the download folder (".quarn-decoding-...").
std::vector<std::string> stagingFolders(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(".quarn-decoding-", 0) == 0)
            names.push_back(it->path().filename().string());
    return names;
}

// The files the download put in place: what a decode left in its staging folder is not one.
std::map<std::string, std::string> savedFilesNamed(const fs::path& folder, const std::string& stem)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && name.rfind(".quarn-decoding-", 0) == 0)
            it.disable_recursion_pending();
        else if (it->is_regular_file() && name.rfind(stem, 0) == 0)
            files[name] = nt::readFile(it->path());
    }
    return files;
}

// Fifteen pictures, one post each, come on a slow line, and the program is killed (SIGKILL) at a
// random instant of their download, again and again; each time it is started again and the
// download asked again. After every kill each picture on disk is whole and under its own name, and
// the volume opens; at the end every picture is on disk once, whole, and catalogued once: a
// picture fetched again after a kill is taken as the file already saved, never a numbered copy,
// and never catalogued a second time. The staging folder a killed decode leaves is gone once the
// program is up again, before it decodes anything.
TEST_F(NewsSetsUser, ADownloadKilledAtRandomInstantsSavesAndCataloguesEachPictureOnce)
{
    const std::string group = "quarn.user.killed";
    const std::string stem = "Killed" + tag_ + "_";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    std::map<std::string, std::string> posted;
    std::vector<std::string> subjects;
    for (int i = 0; i < 15; ++i) {
        const std::string name = stem + (i < 10 ? "0" : "") + std::to_string(i) + ".bmp";
        posted[name] = noisePicture(tool_ / name, 60, 300u + static_cast<unsigned>(i));
        subjects.push_back(name);
        ASSERT_TRUE(poster.post(group, name, uuencodedParts(tool_ / name, name, 1)[0]));
    }
    ThinLine line(server.port(), 150); // 15 KB a second: the fifteen take about 10 s
    writeSession(group, line.port());

    // A staging folder of a run that is gone, with a piece of a picture, and one of a second copy
    // of the program decoding now (this process stands in for it): the start clears only the first.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const fs::path deadStaging = downloads() / (".quarn-decoding-" + std::to_string(gone) + "-Dead01");
    const fs::path liveStaging = downloads() / (".quarn-decoding-" + std::to_string(getpid()) + "-Live01");
    fs::create_directories(deadStaging / "1");
    fs::create_directories(liveStaging / "1");
    nt::writeFile(deadStaging / "1" / (stem + "00.bmp"), posted[stem + "00.bmp"].substr(0, 1000));
    nt::writeFile(liveStaging / "1" / "busy.bmp", "being decoded");

    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> instant(300, 9000);
    const auto downloadAll = [&] {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        // A kill that fell in a save of the volume is told at the start; the volume is as it was
        // before that save, and what that save held is catalogued again by the next download.
        const std::optional<Screen> up = user_.waitUntil(
            [](const Screen& s) {
                return s.find([](const Element& e) {
                    return e.kind == QLatin1String("window")
                        && (e.text.contains(QLatin1String("default.vol"))
                            || e.is(QStringLiteral("QMessageBox")));
                }) != nullptr;
            },
            "the main window or a notice", 60s);
        ASSERT_TRUE(up);
        if (up->find([](const Element& e) {
                return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
            })) {
            ASSERT_TRUE(user_.answer(QStringLiteral("was cut short"), QStringLiteral("OK")));
        }
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        const std::vector<std::string> onlyLive { liveStaging.filename().string() };
        EXPECT_TRUE(user_.waitUntil([&](const Screen&) { return stagingFolders(downloads()) == onlyLive; },
            "the start clearing staging folders of killed runs", 10s))
            << stagingFolders(downloads()).size() << " staging folders after the start";
        EXPECT_EQ(nt::readFile(liveStaging / "1" / "busy.bmp"), "being decoded");
        openGroup(group, subjects);
        ASSERT_TRUE(downloadDropDown(res::kNewsDownloadAll));
    };
    const auto checkOnDisk = [&](const std::string& when) {
        for (const auto& [name, bytes] : savedFilesNamed(downloads(), stem)) {
            const auto found = posted.find(name);
            EXPECT_NE(found, posted.end()) << when << ": a copy under another name: " << name;
            if (found != posted.end()) {
                EXPECT_EQ(bytes, found->second) << when << ": " << name << " is not whole";
            }
        }
        const VolumeContents volume = readVolume(user_.defaultVolume());
        EXPECT_TRUE(volume.opened) << when << ": the volume does not open";
        for (const auto& [name, bytes] : posted)
            EXPECT_LE(cataloguedNamed(volume, withoutExtension(name)), 1)
                << when << ": " << name << " catalogued twice";
    };
    for (int k = 0; k < newsKillCount(); ++k) {
        downloadAll();
        const int at = instant(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(at));
        user_.kill();
        checkOnDisk("killed " + std::to_string(at) + " ms after Download All");
        std::printf("kill %d at %d ms: %zu of 15 pictures on disk, %zu staging folders left by it\n", k + 1,
            at, savedFilesNamed(downloads(), stem).size(), stagingFolders(downloads()).size() - 1);
    }

    // Asked once more and left to end, the download brings what is missing.
    downloadAll();
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && !stop->enabled && filesNamed(downloads(), stem).size() >= posted.size();
        },
        "every picture, and the download at rest", 120s))
        << filesNamed(downloads(), stem).size() << " pictures";
    exitProgram();
    EXPECT_EQ(stagingFolders(downloads()), std::vector<std::string> { liveStaging.filename().string() });
    fs::remove_all(liveStaging);
    EXPECT_EQ(filesNamed(downloads(), stem), posted);
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (const auto& [name, bytes] : posted)
        EXPECT_EQ(cataloguedNamed(volume, withoutExtension(name)), 1) << name;
}

// How many times "decoded" is noted in the article lists below a folder (one line "A" per article
// noted decoded).
size_t notedDecoded(const fs::path& folder)
{
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename() == "article.list") {
            const std::string text = nt::readFile(it->path());
            for (size_t at = text.find("\nA\n"); at != std::string::npos; at = text.find("\nA\n", at + 1))
                ++count;
        }
    return count;
}

// The volume is saved a moment after a download notes its pictures done in the group's article
// list: a kill between the two leaves pictures noted done that the volume lacks, which no later
// "Download All" fetches again. The program is killed (SIGKILL) right as the article list notes
// pictures done, and at random instants in between, again and again; started again, it finds such
// pictures when it shows the group and catalogues them. After every kill each picture on disk is
// whole under its own name; at the end every picture is on disk once and catalogued once.
TEST_F(NewsSetsUser, PicturesNotedDoneWhenTheProgramIsKilledAreCataloguedWhenItShowsTheGroupAgain)
{
    const std::string group = "quarn.user.noted";
    const std::string stem = "Noted" + tag_ + "_";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    std::map<std::string, std::string> posted;
    std::vector<std::string> subjects;
    for (int i = 0; i < 15; ++i) {
        const std::string name = stem + (i < 10 ? "0" : "") + std::to_string(i) + ".bmp";
        posted[name] = noisePicture(tool_ / name, 60, 700u + static_cast<unsigned>(i));
        subjects.push_back(name);
        ASSERT_TRUE(poster.post(group, name, uuencodedParts(tool_ / name, name, 1)[0]));
    }
    writeSession(group, server.port());

    const auto startAndOpen = [&] {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        // A kill that fell in a save of the volume is told at the start.
        const std::optional<Screen> up = user_.waitUntil(
            [](const Screen& s) {
                return s.find([](const Element& e) {
                    return e.kind == QLatin1String("window")
                        && (e.text.contains(QLatin1String("default.vol"))
                            || e.is(QStringLiteral("QMessageBox")));
                }) != nullptr;
            },
            "the main window or a notice", 60s);
        ASSERT_TRUE(up);
        if (up->find([](const Element& e) {
                return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
            })) {
            ASSERT_TRUE(user_.answer(QStringLiteral("was cut short"), QStringLiteral("OK")));
        }
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        openGroup(group, subjects);
    };
    const auto catalogued = [&](const VolumeContents& volume) {
        size_t count = 0;
        for (const auto& [name, bytes] : posted)
            count += cataloguedNamed(volume, withoutExtension(name)) > 0;
        return count;
    };
    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> instant(100, 4000);
    int outside = 0; // kills after which pictures noted done were outside the volume
    for (int k = 0; k < newsKillCount(); ++k) {
        startAndOpen();
        const size_t before = notedDecoded(user_.dataFolder());
        ASSERT_TRUE(downloadDropDown(res::kNewsDownloadAll));
        std::string when;
        if (k % 2 == 0 && before < posted.size()) {
            for (int wait = 0; wait < 10000 && notedDecoded(user_.dataFolder()) == before; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            when = "as the list noted pictures done";
        } else {
            const int at = instant(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(at));
            when = std::to_string(at) + " ms after Download All";
        }
        user_.kill();
        const VolumeContents volume = readVolume(user_.defaultVolume());
        EXPECT_TRUE(volume.opened) << "killed " << when << ": the volume does not open";
        for (const auto& [name, bytes] : filesNamed(downloads(), stem)) {
            const auto found = posted.find(name);
            EXPECT_NE(found, posted.end()) << "killed " << when << ": a copy under another name: " << name;
            if (found != posted.end()) {
                EXPECT_EQ(bytes, found->second) << "killed " << when << ": " << name << " is not whole";
            }
        }
        const size_t noted = notedDecoded(user_.dataFolder());
        const size_t in = catalogued(volume);
        outside += noted > in;
        std::printf("kill %d %s: %zu pictures on disk, %zu noted done, %zu in the volume\n", k + 1,
            when.c_str(), filesNamed(downloads(), stem).size(), noted, in);
    }
    std::printf("%d kills left pictures noted done outside the volume\n", outside);

    // Started once more, the download asked again and left to end.
    startAndOpen();
    ASSERT_TRUE(downloadDropDown(res::kNewsDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && !stop->enabled && filesNamed(downloads(), stem).size() >= posted.size();
        },
        "every picture, and the download at rest", 120s))
        << filesNamed(downloads(), stem).size() << " pictures";
    exitProgram();
    EXPECT_EQ(filesNamed(downloads(), stem), posted);
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (const auto& [name, bytes] : posted)
        EXPECT_EQ(cataloguedNamed(volume, withoutExtension(name)), 1) << name;
}

} // namespace
// A root folder chosen in Tools, Setup Wizard while a group is open: the group's cached lists move
// whole below the new root's "Cache" at once, and a set decoded next lands below its "News", none
// of it in the folders used before.
TEST_F(NewsSetsUser, ARootFolderChosenInTheWizardTakesTheCacheAndTheNextDownload)
{
    const std::string group = "quarn.user.folders";
    const std::string stem = "Moved" + tag_;
    const std::string name = stem + ".bmp";
    const PostedSet set = postSet(group, name, 60, 31, { 1, 2 });
    writeSession(group);
    startProgram();
    openGroup(group, set.subjects);
    const fs::path oldCache = downloads() / "NewsCache";
    ASSERT_FALSE(filesNamed(oldCache, "article.list").empty())
        << "the headers were not cached in " << oldCache;
    const std::map<std::string, std::string> cachedBefore = filesNamed(oldCache, "article.list");

    const QString wizard = kWizardTitle;
    const auto onPage = onWizardPage;
    const auto next = [&](const QString& heading) { wizardNext(user_, heading); };
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Setup Wizard") }));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Welcome to the Quarn Setup Wizard")); },
        "the welcome page"));
    next(QStringLiteral("Volume Settings"));
    // The root folder, the page's second box: a folder of the user's, not there yet.
    const fs::path chosenRoot = user_.home() / "Chosen news";
    {
        const std::optional<Screen> page = user_.waitUntil(
            [&](const Screen& s) {
                const Element* window = s.window(wizard);
                return window != nullptr
                    && s.all([&](const Element& e) {
                            return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                                && e.visible.width() > 0;
                        }).size()
                    == 2;
            },
            "the volume page's boxes");
        ASSERT_TRUE(page);
        const Element* window = page->window(wizard);
        const auto edits = page->all([&](const Element& e) {
            return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                && e.visible.width() > 0;
        });
        const Element edit = *edits[1];
        const QString text = QString::fromStdString(chosenRoot.string());
        user_.click(edit);
        user_.press(QStringLiteral("ctrl+a"));
        user_.type(text);
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) { return e.id == edit.id && e.text == text; }, "the typed root folder"));
    }
    next(QStringLiteral("Security Settings"));
    next(QStringLiteral("News Settings"));
    next(QStringLiteral("Web Settings"));
    next(QStringLiteral("Congratulations!"));
    const std::optional<Element> save = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                && e.text == QLatin1String("To save your settings and continue, click here!");
        },
        "the box that saves the settings");
    ASSERT_TRUE(save);
    user_.click(QPoint(save->rect.left() + 8, save->rect.center().y()));
    ASSERT_TRUE(user_.clickButton(wizard, QStringLiteral("Finish")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(wizard) == nullptr; }, "the wizard to close"));

    // The cache moved at once, whole, and nothing of it stayed behind.
    EXPECT_EQ(filesNamed(chosenRoot / "Cache", "article.list"), cachedBefore);
    EXPECT_TRUE(filesNamed(oldCache, "article.list").empty()) << "a list stayed in " << oldCache;

    openGroup(group, set.subjects);
    combineMarked(set.subjects);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return !filesNamed(chosenRoot / "News", stem).empty(); },
        "the set's picture below the chosen folder", 60s));
    exitProgram();
    EXPECT_EQ(
        filesNamed(chosenRoot / "News", stem), (std::map<std::string, std::string> { { name, set.bytes } }));
    EXPECT_TRUE(filesNamed(downloads(), stem).empty()) << "the picture went into the folder used before";
    EXPECT_TRUE(fs::exists(chosenRoot / "News" / group / name));
}

} // namespace quarn::user

namespace quarn::user {
namespace {

// Every regular file below a folder by its path there, with the sha256 of its bytes.
std::map<std::string, std::string> hashesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> hashes;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) {
            const std::string bytes = nt::readFile(it->path());
            hashes[fs::relative(it->path(), folder).string()]
                = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
                      .toHex()
                      .toStdString();
        }
    return hashes;
}

// How many regular files lie below a folder (without reading them).
size_t hashesOnlyCount(const fs::path& folder)
{
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            ++count;
    return count;
}

} // namespace

// The "News Cache Directory" and "News Download Directories" bases changed on the Directories page
// of Tools, Options, Volume, then OK: the cache (the group's lists and the bodies of a set decoded
// before) moves whole below the new cache base, byte for byte, none of it left behind, and the
// next set decoded lands below the new news base.
TEST_F(NewsSetsUser, NewFoldersOnTheVolumeOptionsDirectoriesPageTakeTheCacheAndTheNextSet)
{
    const std::string group = "quarn.user.cachedir";
    const std::string before = "Before" + tag_;
    const std::string after = "After" + tag_;
    const PostedSet first = postSet(group, before + ".bmp", 60, 41, { 1, 2 });
    const PostedSet second = postSet(group, after + ".bmp", 60, 42, { 2, 1 });
    writeSession(group);
    startProgram();
    std::vector<std::string> subjects = first.subjects;
    subjects.insert(subjects.end(), second.subjects.begin(), second.subjects.end());
    openGroup(group, subjects);
    combineMarked(first.subjects);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), before).empty(); },
        "the first set's picture", 60s));
    const fs::path oldCache = downloads() / "NewsCache";
    // The group's lists are written once the decode is told.
    const auto holds = [](const std::map<std::string, std::string>& files, const std::string& name) {
        return std::any_of(
            files.begin(), files.end(), [&](const auto& f) { return fs::path(f.first).filename() == name; });
    };
    const bool listed = user_
                            .waitUntil(
                                [&](const Screen&) {
                                    const auto files = hashesBelow(oldCache);
                                    return holds(files, "decoded.list") && holds(files, "article.list");
                                },
                                "the cached lists")
                            .has_value();
    user_.settle();
    const std::map<std::string, std::string> cached = hashesBelow(oldCache);
    for (const auto& [name, hash] : hashesBelow(downloads()))
        std::cout << "before the move: " << name << "\n";
    ASSERT_TRUE(listed);

    const QString sheet = QStringLiteral("Volume/File Options");
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsVolume) }));
    ASSERT_TRUE(user_.waitForWindow(sheet));
    const fs::path newCache = user_.home() / "Moved cache";
    const fs::path newNews = user_.home() / "Moved news";
    setDownloadBase(DownloadDirs::kNewsCache, newCache);
    setDownloadBase(DownloadDirs::kNews, newNews);
    ASSERT_TRUE(user_.clickButton(sheet, QStringLiteral("OK")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return s.window(sheet) == nullptr && s.window(QStringLiteral("News")) == nullptr;
        },
        "the options and the move to end", 60s));

    // Every cached file is whole below the new base, and none stayed behind.
    EXPECT_EQ(hashesBelow(newCache), cached);
    EXPECT_TRUE(hashesBelow(oldCache).empty()) << "cache files stayed in " << oldCache;

    combineMarked(second.subjects);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return !filesNamed(newNews, after).empty(); },
        "the second set's picture below the new news folder", 60s));
    exitProgram();
    EXPECT_EQ(filesNamed(newNews, after),
        (std::map<std::string, std::string> { { after + ".bmp", second.bytes } }));
    EXPECT_TRUE(filesNamed(downloads(), after).empty()) << "the picture went into the folder used before";
    EXPECT_EQ(filesNamed(downloads(), before),
        (std::map<std::string, std::string> { { before + ".bmp", first.bytes } }));
}

// The program killed (SIGKILL) at random instants of the cache's move at its start, again and
// again: every cached file is always whole in the old root or in the new one (byte for byte as it
// was), nothing else appears but the one partial copy under its temporary name, and the next
// start finishes the move; the group then shows its articles, its lists as they were.
TEST_F(NewsSetsUser, KilledWhileTheCacheMovesEveryFileStaysWholeAndTheNextStartEndsTheMove)
{
    const std::string group = "quarn.user.cachekill";
    const std::string stem = "Kept" + tag_;
    const PostedSet set = postSet(group, stem + ".bmp", 60, 43, { 1, 2 });
    writeSession(group);
    startProgram();
    openGroup(group, set.subjects);
    combineMarked(set.subjects);
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return !filesNamed(downloads(), stem).empty(); }, "the set's picture", 60s));
    const fs::path newRoot = downloads() / "NewsCache";
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            const auto files = hashesBelow(newRoot);
            return std::any_of(files.begin(), files.end(),
                [](const auto& f) { return f.first.find("decoded.list") != std::string::npos; });
        },
        "the decoded list"));
    exitProgram();

    // The cache as an older start left it on another file system (so that it moves a file at a
    // time), with many bodies: "CacheRoot.dat" names that root; the record names the usual one.
    const fs::path shm = fs::path("/dev/shm") / ("quarn-cachekill-" + tag_);
    const fs::path oldRoot = shm / "Cache";
    fs::remove_all(shm);
    fs::create_directories(shm);
    test::removeAtEnd(shm); // memory the machine needs back, however the journey ends
    fs::copy(newRoot, oldRoot, fs::copy_options::recursive);
    fs::remove_all(newRoot);
    fs::path groupFolder;
    for (const auto& entry : fs::recursive_directory_iterator(oldRoot))
        if (entry.path().filename() == "article.list")
            groupFolder = entry.path().parent_path();
    ASSERT_FALSE(groupFolder.empty());
    std::mt19937 random(static_cast<unsigned>(getpid()));
    for (int i = 1; i <= 300; ++i) {
        std::string body(64 * 1024, '\0');
        for (char& c : body)
            c = static_cast<char>('a' + random() % 26);
        nt::writeFile(groupFolder / std::to_string(900000 + i), body);
    }
    const auto openUp = [&] {
        // The program runs as the ordinary user: the old root's folders let it take files out.
        for (const auto& entry : fs::recursive_directory_iterator(shm))
            fs::permissions(entry.path(),
                entry.is_directory() ? fs::perms::all
                                     : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                        | fs::perms::others_read);
        fs::permissions(shm, fs::perms::all);
    };
    const fs::path rootFile = user_.dataFolder() / "news" / "CacheRoot.dat";
    const auto nameOldRoot = [&] { nt::writeFile(rootFile, oldRoot.string() + "\n"); };
    nameOldRoot();
    openUp();
    const std::map<std::string, std::string> cached = hashesBelow(oldRoot);
    ASSERT_GE(cached.size(), 302u);

    int killedMidway = 0;
    int rounds = 0;
    for (; killedMidway < 24 && rounds < 60; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        // Killed once a random number of the files left has come over in this round.
        const size_t already = hashesOnlyCount(newRoot);
        const size_t left = hashesOnlyCount(oldRoot);
        const size_t target = already + 1 + random() % std::max<size_t>(left > 1 ? left - 1 : 1, 1);
        ASSERT_TRUE(user_.launch());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (hashesOnlyCount(newRoot) < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const bool reached = hashesOnlyCount(newRoot) >= target;
        user_.kill();
        const std::map<std::string, std::string> atOld = hashesBelow(oldRoot);
        std::map<std::string, std::string> atNew = hashesBelow(newRoot);
        // The one copy in progress, under its temporary name, is never a cached file.
        for (auto it = atNew.begin(); it != atNew.end();)
            it = fs::path(it->first).filename() == ".quarn-moving" ? atNew.erase(it) : std::next(it);
        for (const auto& [name, hash] : cached) {
            const auto o = atOld.find(name);
            const auto n = atNew.find(name);
            EXPECT_TRUE(o != atOld.end() || n != atNew.end()) << name << " is in neither root";
            if (o != atOld.end()) {
                EXPECT_EQ(o->second, hash) << name << " changed in the old root";
            }
            if (n != atNew.end()) {
                EXPECT_EQ(n->second, hash) << name << " is not whole in the new root";
            }
        }
        for (const auto& [name, hash] : atNew)
            EXPECT_TRUE(cached.count(name) != 0) << name << " appeared in the new root";
        if (::testing::Test::HasFailure())
            break;
        if (reached && !atOld.empty())
            ++killedMidway;
        if (atOld.empty()) {
            // The move ended before the kill: the cache goes back to the old root for the next
            // round.
            fs::remove_all(oldRoot);
            fs::copy(newRoot, oldRoot, fs::copy_options::recursive);
            fs::remove_all(newRoot);
            nameOldRoot();
            openUp();
        }
    }
    EXPECT_GE(killedMidway, 20) << "in " << rounds << " rounds";
    std::cout << "killed " << killedMidway << " times in the middle of the move, in " << rounds
              << " rounds\n";

    // The next start ends the move: every file whole below the new root, none left in the old.
    startProgram();
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return hashesBelow(newRoot) == cached; },
        "the whole cache below " + newRoot.string(), 60s));
    EXPECT_TRUE(hashesBelow(oldRoot).empty());
    EXPECT_EQ(nt::readFile(rootFile), newRoot.string() + "\n");
    openGroup(group, set.subjects);
    exitProgram();
    EXPECT_EQ(filesNamed(downloads(), stem).size(), 1u) << "the decoded picture was lost or decoded again";
    fs::remove_all(shm);
}

// A news cache base that cannot be made (below a file): OK on the Volume Options is answered with a
// box naming both folders and why, the cache stays whole where it was, and the group still opens
// from it.
TEST_F(NewsSetsUser, ACacheBaseThatCannotBeMadeIsToldAndTheCacheStaysInUse)
{
    const std::string group = "quarn.user.cachestays";
    const std::string stem = "Stays" + tag_;
    const PostedSet set = postSet(group, stem + ".bmp", 40, 44, { 1 });
    writeSession(group);
    startProgram();
    openGroup(group, set.subjects);
    const fs::path cache = downloads() / "NewsCache";
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return !filesNamed(cache, "article.list").empty(); }, "the cached headers"));
    user_.settle();
    const std::map<std::string, std::string> cached = hashesBelow(cache);

    const fs::path blocker = user_.home() / "Not a folder";
    nt::writeFile(blocker, "a file of the user's");
    user_.handOver();
    const fs::path wanted = blocker / "Cache";
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsVolume) }));
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("Volume/File Options")));
    setDownloadBase(DownloadDirs::kNewsCache, wanted);
    ASSERT_TRUE(user_.clickButton(QStringLiteral("Volume/File Options"), QStringLiteral("OK")));
    const std::optional<QString> told
        = user_.answer(QStringLiteral("The news cache could not be moved"), QStringLiteral("OK"), 60s);
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(cache.string()))) << told->toStdString();
    EXPECT_TRUE(told->contains(QString::fromStdString(wanted.string()))) << told->toStdString();
    // Why, after the folder that could not be had: the system's own words.
    EXPECT_TRUE(told->contains(QString::fromStdString(wanted.string() + ": "))) << told->toStdString();

    EXPECT_EQ(hashesBelow(cache), cached) << "the cache did not stay whole";
    EXPECT_EQ(nt::readFile(blocker), "a file of the user's");
    openGroup(group, set.subjects);
    exitProgram();
}

// The cache base changed while a set comes on a slow line: the window of the move tells that it
// waits for the download, the program answers meanwhile, the download ends and brings the picture,
// and only then the cache moves, whole, none of it left in the old place.
TEST_F(NewsSetsUser, TheCacheMovesOnlyOnceTheRunningDownloadHasEnded)
{
    const std::string group = "quarn.user.cachebusy";
    const std::string stem = "Busy" + tag_;
    const PostedSet set = postSet(group, stem + ".bmp", 200, 45, { 1, 2, 3 });
    ThinLine line(peer_.port, 100); // 10 KB a second: the set takes about 16 s
    writeSession(group, line.port());
    startProgram();
    openGroup(group, set.subjects);
    const fs::path oldCache = downloads() / "NewsCache";
    const std::optional<Element> first = waitForRow(set.subjects[0]);
    ASSERT_TRUE(first);
    user_.click(*first);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && stop->enabled;
        },
        "the download to run", 30s));

    const fs::path newCache = user_.home() / "Busy cache";
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsVolume) }));
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("Volume/File Options")));
    setDownloadBase(DownloadDirs::kNewsCache, newCache);
    ASSERT_TRUE(user_.clickButton(QStringLiteral("Volume/File Options"), QStringLiteral("OK")));
    // The move's window answers (the program is not frozen) until the move is whole.
    QStringList said;
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* text
                = s.find([](const Element& e) { return e.name == QLatin1String("workWindowText"); });
            if (text != nullptr && (said.isEmpty() || said.back() != text->text))
                said << text->text;
            return s.window(QStringLiteral("Volume/File Options")) == nullptr && text == nullptr;
        },
        "the move to end", 60s));
    std::cout << "the move's window said: " << said.join(QStringLiteral(" | ")).toStdString() << "\n";
    EXPECT_TRUE(filesNamed(oldCache, "article.list").empty()) << "a list stayed in " << oldCache;
    EXPECT_FALSE(filesNamed(newCache, "article.list").empty()) << "no list in " << newCache;

    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return !filesNamed(downloads(), stem).empty(); }, "the picture", 90s));
    user_.settle();
    EXPECT_EQ(
        filesNamed(downloads(), stem), (std::map<std::string, std::string> { { stem + ".bmp", set.bytes } }));
    EXPECT_TRUE(filesNamed(oldCache, "").empty()) << "the download wrote into the old cache";
    exitProgram();
}

} // namespace quarn::user
