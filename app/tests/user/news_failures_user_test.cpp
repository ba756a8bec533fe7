// The News page as a user meets failures against the private INN server: posts in yEnc, an
// encoding the program does not decode; a line to the server that is cut, or freezes with its
// sockets open, in the middle of a header download or of a part of a set; a slow line; and a
// session whose password the server refuses. Every failure must end, within the session's time-out,
// in words on the page, never in "Download completed." or in silence.
#include "app/tests/user/news_user_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quarn::user {
namespace {

// The yEnc text of one part of a file (the usual encoding of binary posts): "=ybegin" (with
// "=ypart" for a multipart post), lines of 128 encoded bytes, "=yend" with the part's and the
// whole file's CRC32.
uint32_t crc32Of(const std::string& bytes)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::vector<std::string> yencParts(const std::string& bytes, const std::string& name, int parts)
{
    std::vector<std::string> out;
    const size_t each = (bytes.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
    char number[64];
    for (int p = 0; p < parts; ++p) {
        const size_t begin = static_cast<size_t>(p) * each;
        const std::string piece = bytes.substr(begin, each);
        std::string text = "=ybegin";
        if (parts > 1)
            text += " part=" + std::to_string(p + 1) + " total=" + std::to_string(parts);
        text += " line=128 size=" + std::to_string(bytes.size()) + " name=" + name + "\n";
        if (parts > 1)
            text += "=ypart begin=" + std::to_string(begin + 1)
                + " end=" + std::to_string(begin + piece.size()) + "\n";
        std::string line;
        for (unsigned char b : piece) {
            const unsigned char c = static_cast<unsigned char>(b + 42);
            if (c == 0 || c == '\n' || c == '\r' || c == '=' || (line.empty() && (c == '.' || c == ' ')))
                line += '=', line += static_cast<char>(c + 64);
            else
                line += static_cast<char>(c);
            if (line.size() >= 128) {
                text += line + "\n";
                line.clear();
            }
        }
        if (!line.empty())
            text += line + "\n";
        std::snprintf(number, sizeof number, "%08x", crc32Of(piece));
        text += "=yend size=" + std::to_string(piece.size());
        if (parts > 1)
            text += " part=" + std::to_string(p + 1) + " pcrc32=" + number;
        std::snprintf(number, sizeof number, "%08x", crc32Of(bytes));
        text += std::string(" crc32=") + number + "\n";
        out.push_back(text);
    }
    return out;
}

class NewsFailuresUser : public NewsUser {
protected:
    // The page's status line, whatever it shows now.
    static QString status(const Screen& s)
    {
        const Element* label = s.find([](const Element& e) {
            return e.is(QStringLiteral("QLabel")) && e.name == QLatin1String("NewsStatus");
        });
        return label != nullptr ? label->text : QString();
    }

    // Waits until the status line contains every part; the status.
    std::optional<QString> waitForStatusWith(
        const QStringList& parts, const std::string& what, std::chrono::milliseconds timeout = 60s)
    {
        QString seen;
        const std::optional<Screen> shown = user_.waitUntil(
            [&](const Screen& s) {
                return s.find([&](const Element& e) {
                    if (!e.is(QStringLiteral("QLabel")))
                        return false;
                    for (const QString& part : parts)
                        if (!e.text.contains(part))
                            return false;
                    seen = e.text;
                    return true;
                }) != nullptr;
            },
            what, timeout);
        if (!shown)
            return std::nullopt;
        return seen;
    }

    bool saysCompleted(const Screen& s)
    {
        return s.find([](const Element& e) {
            return e.is(QStringLiteral("QLabel")) && e.text == QLatin1String("Download completed.");
        }) != nullptr;
    }

    // The row's "State" column.
    std::optional<QString> rowState(const std::string& subject)
    {
        const Screen s = user_.look();
        const Element* at = row(s, subject);
        if (at == nullptr || at->columns.size() < 2)
            return std::nullopt;
        return at->columns[1];
    }

    // The Error field of the article's Properties.
    QString errorField(const std::string& subject)
    {
        if (!listCommand(subject, NewsInterface::kCmdArticleProperties))
            return QStringLiteral("(no Properties)");
        const std::map<QString, QString> fields
            = user_.formFields(QStringLiteral("News Article Properties"), 9);
        const auto error = fields.find(QStringLiteral("Error:"));
        const QString text = error != fields.end() ? error->second : QStringLiteral("(no Error field)");
        EXPECT_TRUE(user_.clickButton(QStringLiteral("News Article Properties"), QStringLiteral("OK")));
        user_.settle();
        return text;
    }

    // A click on the part, which opens it and asks, and Yes to "Download all articles?". (A
    // double click asks only through its first click: its own step fetches the article without
    // asking, and a complete set with it, whenever that first click is not taken as a click on
    // the row.)
    void downloadSet(const std::string& subject)
    {
        const std::optional<Element> at = waitForRow(subject);
        ASSERT_TRUE(at);
        user_.click(*at);
        ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    }
};

// A post in yEnc, as a set of three parts and as one article: every part is fetched, and then the
// page says, naming the post, that its encoding is not one the program decodes; the rows say the
// post failed; nothing says the download completed and no file is made.
TEST_F(NewsFailuresUser, AYencPostIsToldAsNotDecodedAndItsRowsSayFailed)
{
    const std::string group = "quarn.user.yenc";
    const std::string setName = "Ember" + tag_ + ".bmp";
    const std::string setBytes = noisePicture(tool_ / setName, 60, 21);
    const auto parts = yencParts(setBytes, setName, 3);
    for (int part : { 1, 2, 3 })
        ASSERT_TRUE(poster_->post(
            group, "\"" + setName + "\" yEnc (" + std::to_string(part) + "/3)", parts[part - 1]));
    const std::string loneName = "Lone" + tag_ + ".bmp";
    const std::string loneSubject = "\"" + loneName + "\" yEnc (1/1)";
    ASSERT_TRUE(
        poster_->post(group, loneSubject, yencParts(noisePicture(tool_ / loneName, 30, 22), loneName, 1)[0]));
    writeSession(group);

    startProgram();
    std::vector<std::string> subjects;
    for (int part : { 1, 2, 3 })
        subjects.push_back("\"" + setName + "\" yEnc (" + std::to_string(part) + "/3)");
    openGroup(group, { subjects[0], subjects[1], subjects[2], loneSubject });

    downloadSet(subjects[0]);
    const std::optional<QString> told
        = waitForStatusWith({ QString::fromStdString(setName), QStringLiteral("yEnc"),
                                QStringLiteral("not an encoding Quarn decodes") },
            "the page to say that the set's yEnc is not decoded");
    EXPECT_TRUE(told);
    user_.settle();
    EXPECT_FALSE(saysCompleted(user_.look())) << "the page says the download completed";
    for (const std::string& subject : subjects)
        EXPECT_EQ(rowState(subject).value_or(QString()), QStringLiteral("Failed")) << subject;

    const std::optional<Element> lone = waitForRow(loneSubject);
    ASSERT_TRUE(lone);
    user_.doubleClick(*lone);
    EXPECT_TRUE(waitForStatusWith(
        { QString::fromStdString(loneName), QStringLiteral("not an encoding Quarn decodes") },
        "the page to say that the single post's yEnc is not decoded"));
    user_.settle();
    EXPECT_EQ(rowState(loneSubject).value_or(QString()), QStringLiteral("Failed"));
    EXPECT_FALSE(saysCompleted(user_.look())) << "the page says the download completed";
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Ember" + tag_).empty());
    EXPECT_TRUE(filesNamed(downloads(), "Lone" + tag_).empty());
}

// The Properties of an article whose post could not be decoded give the reason in their Error
// field, as the status line did.
TEST_F(NewsFailuresUser, AFailedArticlesPropertiesGiveTheReason)
{
    const std::string group = "quarn.user.why";
    const std::string name = "Why" + tag_ + ".bmp";
    const std::string subject = "\"" + name + "\" yEnc (1/1)";
    ASSERT_TRUE(poster_->post(group, subject, yencParts(noisePicture(tool_ / name, 30, 23), name, 1)[0]));
    writeSession(group);
    startProgram();
    openGroup(group, { subject });
    const std::optional<Element> at = waitForRow(subject);
    ASSERT_TRUE(at);
    user_.doubleClick(*at);
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return rowState(subject).value_or(QString()) == QLatin1String("Failed"); },
        "the row to say Failed", 60s));
    ASSERT_TRUE(listCommand(subject, NewsInterface::kCmdArticleProperties));
    const std::map<QString, QString> fields = user_.formFields(QStringLiteral("News Article Properties"), 9);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_TRUE(fields.at(QStringLiteral("Error:")).contains(QStringLiteral("not an encoding Quarn decodes")))
        << fields.at(QStringLiteral("Error:")).toStdString();
    ASSERT_TRUE(user_.clickButton(QStringLiteral("News Article Properties"), QStringLiteral("OK")));
    exitProgram();
}

// The line is cut, then freezes, while part 1 of a four-part set comes: each time the page says
// within the session's time-out that part 1 could not be fetched (the freeze in a box too), Stop is
// offered while the download runs, no file is made from the other parts, and a later download
// fetches what is missing and makes the file.
TEST_F(NewsFailuresUser, APartCutOffOrFrozenEndsIncompleteWithinTheTimeOutAndARetryFetchesIt)
{
    const std::string group = "quarn.user.cut";
    ThinLine line(peer_.port, 0);
    std::map<std::string, std::string> sets;
    for (const char* stem : { "Cut", "Frozen" }) {
        const std::string name = stem + tag_ + ".bmp";
        sets[name] = noisePicture(tool_ / name, 200, stem[0] == 'C' ? 31 : 32);
        const auto parts = uuencodedParts(tool_ / name, name, 4);
        for (int part : { 1, 2, 3, 4 })
            ASSERT_TRUE(poster_->post(group, name + " (" + std::to_string(part) + "/4)", parts[part - 1]));
    }
    writeSession(group, line.port());

    startProgram();
    const std::string cut = "Cut" + tag_ + ".bmp";
    const std::string frozen = "Frozen" + tag_ + ".bmp";
    openGroup(group, { cut + " (1/4)", frozen + " (1/4)" });

    for (const auto& [name, failure] :
        { std::pair { cut, ThinLine::Failure::kCut }, std::pair { frozen, ThinLine::Failure::kFreeze } }) {
        SCOPED_TRACE(name);
        line.failAfter("article", 8000, failure);
        downloadSet(name + " (1/4)");
        const auto start = std::chrono::steady_clock::now();
        // While the download runs, Stop is offered.
        EXPECT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* stop = s.command(NewsTab::kToolStop);
                return stop != nullptr && stop->enabled;
            },
            "Stop offered while the download runs"));
        const std::optional<QString> told
            = waitForStatusWith({ QStringLiteral("Download incomplete: ") + QString::fromStdString(name)
                                    + QStringLiteral(": Part 1 of 4 could not be fetched.") },
                "the page to say that part 1 could not be fetched", 40s);
        EXPECT_TRUE(told);
        EXPECT_TRUE(line.failed());
        // The session's time-out is 10 s; the rest is the program's own pace.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
        // A server that stopped answering is told in a box as well.
        if (failure == ThinLine::Failure::kFreeze) {
            EXPECT_TRUE(user_.answer(QStringLiteral("did not reply in time"), QStringLiteral("OK"), 30s));
        }
        // The page says it at once; the other parts still come, and the set ends saying it.
        EXPECT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* stop = s.command(NewsTab::kToolStop);
                return stop != nullptr && !stop->enabled;
            },
            "the set to end", 60s));
        user_.settle();
        EXPECT_TRUE(status(user_.look()).contains(QStringLiteral(": Part 1 of 4 could not be fetched.")))
            << status(user_.look()).toStdString();
        EXPECT_FALSE(saysCompleted(user_.look()));
        EXPECT_TRUE(filesNamed(downloads(), name).empty()) << "a file was made without part 1";
        line.release();
    }

    // A later download of each set fetches part 1 and makes the file.
    for (const auto& set : sets) {
        const std::string& name = set.first;
        downloadSet(name + " (1/4)");
        ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), name).empty(); },
            "the set's picture " + name, 60s));
    }
    exitProgram();
    for (const auto& [name, bytes] : sets) {
        const auto files = filesNamed(downloads(), name);
        ASSERT_EQ(files.size(), 1u) << name;
        EXPECT_EQ(files.begin()->second, bytes) << name;
    }
}

// A slow line (20 KB a second) freezes whole, with its sockets open, half way through part 2 of a
// three-part set, and stays frozen: once the session's time-out has passed, one time, the page
// says that part 2 could not be fetched because the server did not reply in time, and a box says
// so; while part 3 is still being tried nothing calls the download incomplete, nor names work that
// was not done ("Article scanned.") or a stop nobody asked for ("Download stopped."); the server
// that cannot be reached again for part 3 gives no second box in the same words; the set ends
// saying parts 2 and 3 could not be fetched, part 1's row says its post is incomplete and the
// rows of parts 2 and 3 are as they were. After the thaw the same download makes the file.
TEST_F(NewsFailuresUser, AnArticleFrozenOnASlowLineIsToldAfterOneTimeOutAndTheRowsSayWhatCame)
{
    const std::string group = "quarn.user.frozen";
    const std::string name = "Glacier" + tag_ + ".bmp";
    const PostedSet set = postSet(group, name, 150, 51, { 1, 2, 3 });
    const std::string& bytes = set.bytes;
    const std::vector<std::string>& subjects = set.subjects;
    const std::vector<std::string>& parts = set.parts;
    ThinLine line(peer_.port, 200); // 200 bytes every 10 ms
    writeSession(group, line.port());
    startProgram();
    openGroup(group, subjects);

    // Part 1's reply (its body and about a kilobyte of head), then half of part 2's.
    line.failAfter("article", parts[0].size() + 1000 + parts[1].size() / 2, ThinLine::Failure::kFreezeLine);
    downloadSet(subjects[0]);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return line.failed(); }, "the line to freeze", 60s));
    const auto frozenAt = std::chrono::steady_clock::now();
    // What the status line says from the freeze to the set's end, and the boxes that came.
    std::set<QString> said;
    int boxes = 0;
    const auto watch = [&](const Screen& s) {
        said.insert(status(s));
        const Element* box = s.find([](const Element& e) {
            return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
        });
        if (box != nullptr && s.textsOf(*box).contains(QStringLiteral("did not reply in time"))) {
            ++boxes;
            const Element* ok = s.button(QStringLiteral("OK"), box);
            if (ok != nullptr)
                user_.click(*ok);
            return true;
        }
        return false;
    };
    // The box comes after the one time-out (10 s), not after a second one.
    ASSERT_TRUE(user_.waitUntil(watch, "the box that says the server did not reply in time", 40s));
    EXPECT_LT(std::chrono::steady_clock::now() - frozenAt, 17s);
    const QString partTwo = QString::fromStdString(name)
        + QStringLiteral(": Part 2 of 3 could not be fetched. NNTP Server did not reply in time.");
    const QString bothParts = QStringLiteral("Download incomplete: ") + QString::fromStdString(name)
        + ": Parts 2 and 3 of 3 could not be fetched.";
    const std::optional<Screen> ended = user_.waitUntil(
        [&](const Screen& s) {
            watch(s);
            const Element* stop = s.command(NewsTab::kToolStop);
            return status(s) == bothParts && stop != nullptr && !stop->enabled;
        },
        "the set to end saying parts 2 and 3 could not be fetched, at rest", 60s);
    ASSERT_TRUE(ended) << status(user_.look()).toStdString();
    user_.settle();
    watch(user_.look());
    EXPECT_EQ(boxes, 1) << "the second time-out was told in a box of its own";
    EXPECT_EQ(said.count(partTwo), 1u)
        << QStringList(said.begin(), said.end()).join(QStringLiteral(" | ")).toStdString();
    for (const QString& text : said) {
        if (text != bothParts) {
            EXPECT_FALSE(text.contains(QStringLiteral("incomplete"), Qt::CaseInsensitive))
                << text.toStdString();
        }
    }
    EXPECT_EQ(said.count(QStringLiteral("Article scanned.")), 0u);
    EXPECT_EQ(said.count(QStringLiteral("Download stopped.")), 0u);
    EXPECT_EQ(rowState(subjects[0]).value_or(QString()), QStringLiteral("Incomplete"));
    EXPECT_EQ(rowState(subjects[1]).value_or(QString()), QStringLiteral("-"));
    EXPECT_EQ(rowState(subjects[2]).value_or(QString()), QStringLiteral("-"));
    EXPECT_EQ(status(user_.look()), bothParts);
    EXPECT_TRUE(filesNamed(downloads(), "Glacier" + tag_).empty()) << "a file was made without parts 2 and 3";

    // The line thaws: the same download fetches what is missing and makes the file.
    line.release();
    downloadSet(subjects[0]);
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Glacier" + tag_).empty(); },
            "the set's picture", 60s));
    exitProgram();
    EXPECT_EQ(
        filesNamed(downloads(), "Glacier" + tag_), (std::map<std::string, std::string> { { name, bytes } }));
}

// The line is cut twice while the parts of a set come, and each time the program connects again
// and fetches them: every row says "Attachment", the file is the one posted, and the page says the
// download completed, not that a part could not be fetched.
TEST_F(NewsFailuresUser, PartsCutOffAndFetchedAgainEndTheDownloadCompleted)
{
    const std::string group = "quarn.user.recut";
    const std::string name = "Mended" + tag_ + ".bmp";
    const PostedSet set = postSet(group, name, 150, 52, { 1, 2, 3 });
    const std::string& bytes = set.bytes;
    const std::vector<std::string>& subjects = set.subjects;
    ThinLine line(peer_.port, 0);
    writeSession(group, line.port());
    startProgram();
    openGroup(group, subjects);

    // The first two articles asked for are cut part-way; the program asks again.
    line.failAfter("article", 8000, ThinLine::Failure::kCut, 2);
    ASSERT_TRUE(downloadDropDown(res::kNewsDownloadAll));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Mended" + tag_).empty(); },
            "the set's picture", 60s));
    const std::optional<Screen> done = user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && !stop->enabled && status(s).startsWith(QLatin1String("Download "));
        },
        "the download to end", 60s);
    ASSERT_TRUE(done);
    EXPECT_EQ(line.failures(), 2);
    EXPECT_EQ(status(*done), QStringLiteral("Download completed."));
    for (const std::string& subject : subjects)
        EXPECT_EQ(rowState(subject).value_or(QString()), QStringLiteral("Attachment")) << subject;
    exitProgram();
    EXPECT_EQ(
        filesNamed(downloads(), "Mended" + tag_), (std::map<std::string, std::string> { { name, bytes } }));
}

// The line is cut while a large group's headers come: within the session's time-out the page
// says the header download was cut off, keeps the rows that came and comes back to rest; Stop was
// offered while the headers came; the next header download fetches the rest.
TEST_F(NewsFailuresUser, AHeaderDownloadCutOffSaysSoKeepsWhatCameAndTheNextOneFetchesTheRest)
{
    const std::string group = "quarn.user.cutheaders";
    constexpr int kPosts = 3000;
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::string stem = "Cutting" + tag_ + "_";
    {
        std::string references = "References:";
        for (int i = 0; i < 200; ++i)
            references += " <thread" + std::to_string(i) + "." + tag_ + "@quarn-test.invalid>\r\n";
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        for (int i = 1; i <= kPosts; ++i)
            ASSERT_TRUE(poster.post(group, stem + std::to_string(i), "line\n", references));
    }
    ThinLine line(server.port(), 20 * 1024);
    line.failAfter("xover", 3 * 1024 * 1024, ThinLine::Failure::kCut);
    writeSession(group, line.port(), 0);

    startProgram();
    clickGroup(group);
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && stop->enabled;
        },
        "Stop offered while the headers come", 60s));
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return line.failed(); }, "the line to be cut", 120s));
    const auto cutAt = std::chrono::steady_clock::now();
    const std::optional<QString> told = waitForStatusWith(
        { QStringLiteral("cut off") }, "the page to say that the header download was cut off", 30s);
    ASSERT_TRUE(told);
    EXPECT_LT(std::chrono::steady_clock::now() - cutAt, 15s);
    const auto rowsShown = [&](const Screen& s) {
        return static_cast<int>(s.all([&](const Element& e) {
                                     return e.kind == QLatin1String("item") && !e.columns.isEmpty()
                                         && e.text.startsWith(QString::fromStdString(stem));
                                 }).size());
    };
    const std::optional<Screen> rest = user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && !stop->enabled && rowsShown(s) > 0;
        },
        "the page at rest with the rows that came", 20s);
    EXPECT_TRUE(rest);

    line.release();
    const std::optional<Element> next = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == NewsTab::kToolNextHeaders && e.enabled;
        },
        "Download Next Headers");
    ASSERT_TRUE(next);
    user_.click(*next);
    EXPECT_TRUE(waitForStatusWith(
        { QStringLiteral("article headers downloaded.") }, "the rest of the headers", 120s));
    exitProgram();
}

// A session deleted while its group's headers come on a line that has gone quiet: its download
// ends with it, and the page comes to rest saying that the download stopped, not that headers
// are still downloading.
TEST_F(NewsFailuresUser, ASessionDeletedWhileHeadersComeLeavesThePageSayingTheDownloadStopped)
{
    const std::string group = "quarn.user.stopheaders";
    constexpr int kPosts = 600;
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::string stem = "Stopping" + tag_ + "_";
    {
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        for (int i = 1; i <= kPosts; ++i)
            ASSERT_TRUE(poster.post(group, stem + std::to_string(i), "line\n"));
    }
    ThinLine line(server.port(), 0);
    line.failAfter("xover", 2000, ThinLine::Failure::kFreeze);
    writeSession(group, line.port(), 0);

    startProgram();
    clickGroup(group);
    const QString downloading = QStringLiteral("Downloading %1 headers...").arg(kPosts);
    const std::optional<Element> status = user_.waitFor(
        [&](const Element& e) { return e.is(QStringLiteral("QLabel")) && e.text == downloading; },
        "the page to say that the headers are downloading", 60s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return line.failed(); }, "the line to go quiet", 60s));

    const std::optional<Element> session = user_.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == kSessionName; },
        "the session");
    ASSERT_TRUE(session);
    ASSERT_TRUE(user_.chooseContextMenu(session->centre(), { QStringLiteral("Delete Session") }));
    ASSERT_TRUE(user_.answer(QStringLiteral("Are you sure you want to remove"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QStringLiteral("<No news sessions defined>");
        },
        "the page without sessions"));
    user_.settle();
    const Screen rest = user_.look();
    const Element* said = rest.byId(status->id);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text.toStdString(), "Download stopped.");
    line.release();
    exitProgram();
}

// On a slow line the news page's progress bar and the article's row follow the bytes of the
// article as they come, neither standing at 0 % for the whole article nor at its end.
TEST_F(NewsFailuresUser, TheArticleProgressFollowsTheBytesOnASlowLine)
{
    const std::string group = "quarn.user.slow";
    const std::string name = "Slow" + tag_ + ".bmp";
    noisePicture(tool_ / name, 600, 41);
    ASSERT_TRUE(poster_->post(group, name, uuencodedParts(tool_ / name, name, 1)[0]));
    // About 1.4 MB of text at 100 KB a second.
    ThinLine line(peer_.port, 1024);
    writeSession(group, line.port());

    startProgram();
    openGroup(group, { name });
    const std::optional<Element> at = waitForRow(name);
    ASSERT_TRUE(at);
    user_.doubleClick(*at);
    const std::optional<Screen> partWay = user_.waitUntil(
        [&](const Screen& s) {
            const Element* bar = s.find([](const Element& e) {
                return e.is(QStringLiteral("QProgressBar")) && e.visible.width() > 0 && e.maximum == 100;
            });
            const Element* r = row(s, name);
            return bar != nullptr && bar->value > 0 && bar->value < 100 && r != nullptr
                && r->columns.size() >= 2 && r->columns[1].endsWith(QLatin1Char('%'))
                && r->columns[1] != QLatin1String("0%");
        },
        "the bar and the row part-way while the article comes", 30s);
    EXPECT_TRUE(partWay);
    exitProgram();
}

// "Download All" of a three-part set, and the news server dies while part 2 comes and cannot be
// reached again: that part's row no longer counts its bytes (never "100%"), the set ends saying
// what it lacks, and each part that did not come gives its own reason in its Properties: the cut
// one that the connection closed, the next one why it was not fetched.
TEST_F(NewsFailuresUser, AServerThatDiesMidPartLeavesEachPartThatDidNotComeItsStateAndReason)
{
    const std::string group = "quarn.user.gone";
    const std::string name = "Gone" + tag_ + ".bmp";
    // A server of the journey's own: "Download All" fetches this set and nothing else.
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    const PostedSet set = postSet(group, name, 150, 61, { 1, 2, 3 }, &poster);
    const std::vector<std::string>& subjects = set.subjects;
    ThinLine line(server.port(), 200); // 200 bytes every 10 ms: the row counts part 2's bytes
    writeSession(group, line.port());
    startProgram();
    openGroup(group, subjects);

    // Part 1's reply (its body and about a kilobyte of head), then most of part 2's.
    line.failAfter(
        "article", set.parts[0].size() + 1000 + set.parts[1].size() * 3 / 4, ThinLine::Failure::kServerGone);
    ASSERT_TRUE(downloadDropDown(res::kNewsDownloadAll));
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return line.failed(); }, "the server to die", 60s));
    // The server cannot be had again for part 3: the user is told in a box or two.
    EXPECT_TRUE(user_.answer(QStringLiteral("NNTP"), QStringLiteral("OK"), 30s));
    for (int more = 0; more < 3; ++more) {
        user_.settle();
        const Screen s = user_.look();
        const Element* box = s.find([](const Element& e) {
            return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
        });
        const Element* ok = box != nullptr ? s.button(QStringLiteral("OK"), box) : nullptr;
        if (ok == nullptr)
            break;
        user_.click(*ok);
    }
    const std::optional<Screen> ended = user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            return stop != nullptr && !stop->enabled
                && status(s).startsWith(
                    QLatin1String("Download incomplete: ") + QString::fromStdString(name));
        },
        "the set to end saying it is incomplete", 60s);
    EXPECT_TRUE(ended) << status(user_.look()).toStdString();
    user_.settle();
    for (const std::string& subject : { subjects[1], subjects[2] }) {
        const QString state = rowState(subject).value_or(QString());
        EXPECT_FALSE(state.endsWith(QLatin1Char('%'))) << subject << " reads " << state.toStdString();
    }
    EXPECT_FALSE(saysCompleted(user_.look()));
    const QString cut = errorField(subjects[1]);
    const QString unreached = errorField(subjects[2]);
    EXPECT_TRUE(cut.contains(QStringLiteral("closed"))) << cut.toStdString();
    EXPECT_FALSE(unreached.trimmed().isEmpty()) << "part 3 gives no reason";
    EXPECT_NE(unreached, cut) << "part 3 gives part 2's reason: " << cut.toStdString();
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Gone" + tag_).empty()) << "a file was made without parts 2 and 3";
}

// The Session Properties' labels show no stray marks and their mnemonics reach their fields; a
// password the server refuses is told at once when the session's groups are asked for, not an
// empty list.
TEST_F(NewsFailuresUser, SessionLabelsHaveWorkingMnemonicsAndARefusedLoginIsToldAtOnce)
{
    const std::string group = "quarn.user.refused";
    writeSession(group, 0, -1, "not-" + peer_.password);
    startProgram();
    openNewsTab();
    const std::optional<Element> session = user_.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == kSessionName; },
        "the session");
    ASSERT_TRUE(session);
    ASSERT_TRUE(user_.chooseContextMenu(session->centre(), { QStringLiteral("Properties") }));
    const std::optional<Element> sheet = user_.waitForWindow(QStringLiteral("News Session Properties"));
    ASSERT_TRUE(sheet);
    const Screen s = user_.look();
    for (const QString& label : { QStringLiteral("Account Name:"), QStringLiteral("Password:") })
        EXPECT_NE(s.widget(QStringLiteral("QLabel"), label), nullptr) << label.toStdString();
    EXPECT_EQ(s.textContaining(QStringLiteral("&")), nullptr) << "a label shows a stray mark";
    user_.press(QStringLiteral("alt+a"));
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& now) {
            const Element* focus = now.focused();
            return focus != nullptr && focus->is(QStringLiteral("QLineEdit"))
                && focus->text == QString::fromStdString(peer_.user);
        },
        "Alt+A to reach the account name"));
    ASSERT_TRUE(user_.clickButton(QStringLiteral("News Session Properties"), QStringLiteral("Cancel")));

    const std::optional<Element> groups = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == NewsTab::kToolNewsgroups && e.enabled;
        },
        "Display News Groups");
    ASSERT_TRUE(groups);
    user_.click(*groups);
    EXPECT_TRUE(user_.answer(QStringLiteral("Invalid login or password"), QStringLiteral("OK"), 30s))
        << "the refused login was not told";
    user_.press(QStringLiteral("Escape"));
    exitProgram();
}

} // namespace
} // namespace quarn::user
