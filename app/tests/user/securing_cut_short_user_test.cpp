// A password set or removed in the Security window while the volume has linked and copied photos,
// and the program ended half-way through the securing of the linked files: killed (SIGKILL), or
// asked to end by the session (SIGTERM). The next start finishes or undoes the file it was
// changing and says what is true of the files. Proven from outside: every photo is whole (its
// SHA-256) in its folder or in the volume, as the volume read by the engine leads to it; no other
// file lies in the folder; and the words shown at the start.
#include "app/tests/user/security_user_steps.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "catalogue/volume_security_ops.h"
#include "core/store/file_table.h"
#include "core/store/volume_store_password.h"
#include "security/securing_job.h"
#include "security/securing_progress.h"
#include "security/security_options.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <csignal>
#include <map>
#include <set>

namespace quarn::user {
namespace {

constexpr int kLinked = 60;
constexpr int kCopied = 6;
const QString kPassword = QStringLiteral("Amber lantern 6");

QByteArray sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex();
}

struct Photos {
    fs::path folder; // where the linked photos lie
    std::map<std::string, QByteArray> sums; // file name -> SHA-256 of its bytes
};

// A volume with linked photos in one folder and copied ones kept inside it; with `secured` it has
// the password and its linked photos are secured (packed and enciphered) where they lie.
Photos makePhotoVolume(UserSession& user, bool secured)
{
    Photos photos;
    photos.folder = user.home() / "Pictures" / "Album";
    const fs::path sources = user.home() / "Pictures" / "Copied";
    std::vector<fs::path> linked;
    for (int i = 0; i < kLinked + kCopied; ++i) {
        const bool isLinked = i < kLinked;
        const fs::path path = (isLinked ? photos.folder : sources) / ("photo " + std::to_string(i) + ".bmp");
        fs::create_directories(path.parent_path());
        writeBmp(path, 160 + i, 120, static_cast<uint32_t>(i) + 1);
        photos.sums[path.filename().string()] = sha256(bytesOf(path));
        if (isLinked)
            linked.push_back(path);
    }
    EXPECT_TRUE(makeLinkedVolume(user.defaultVolume(), "Album", linked));
    Volume volume(user.defaultVolume().string());
    EXPECT_TRUE(volume.loaded());
    for (int i = kLinked; i < kLinked + kCopied; ++i) {
        FileItem item;
        const fs::path path = sources / ("photo " + std::to_string(i) + ".bmp");
        EXPECT_EQ(volume.addFileByPath(item, path.c_str()), 1) << volume.lastAddError();
    }
    EXPECT_TRUE(volume.flush(-1));
    fs::remove_all(sources); // the copies in the volume are the only ones
    if (secured) {
        EXPECT_TRUE(volume.password().SetPassword(kPassword.toLatin1().constData(), 0, nullptr));
        SecurityChoices choices;
        choices.encryption = true;
        choices.packNames = true;
        EXPECT_FALSE(ApplySecurityChoices(volume, choices));
        VolumeSecurity securedVolume(volume);
        SecuringJob job;
        job.volume = &securedVolume;
        job.items = CatalogueFilesToSecure(volume, { -1, true, false, true, false });
        job.fileDone = [&volume] { (void)SaveVolumeNow(volume); };
        SecuringProgress worker(nullptr);
        worker.SetJob(&SecuringJob::Run, &job);
        worker.Run();
        EXPECT_TRUE(job.report.failures.empty());
    }
    EXPECT_TRUE(volume.close());
    return photos;
}

// Waits until the securing of the linked files (the window's bar counts them) is a third done.
bool waitForPassUnderWay(UserSession& user)
{
    return user
        .waitUntil(
            [](const Screen& s) {
                const Element* bar = s.find([](const Element& e) {
                    return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QProgressBar"))
                        && e.maximum == kLinked;
                });
                return bar != nullptr && bar->value >= kLinked / 3;
            },
            "the linked files a third secured", 120s)
        .has_value();
}

// Starts the program again: the password typed when the volume asks for it, then the words of
// the start taken (OK); the main window up.
std::optional<QString> restartAndTakeWords(UserSession& user, bool passwordAsked, const QString& wordsPart)
{
    if (!user.start())
        return std::nullopt;
    if (passwordAsked) {
        const std::optional<Element> asked
            = waitForWindowTitled(user, QStringLiteral("Volume Requires a Password"));
        if (!asked || !typeInto(user, asked->text, kPassword))
            return std::nullopt;
        user.press(QStringLiteral("Return"));
    }
    std::optional<QString> words = user.answer(wordsPart, QStringLiteral("OK"), 60s);
    if (!words || !user.waitForWindow(QStringLiteral("default.vol")))
        return std::nullopt;
    return words;
}

// Every photo read back by the engine through the record that names it, and the folder holding
// nothing else.
void expectEveryPhotoWhole(UserSession& user, const Photos& photos, const char* password)
{
    Volume volume(user.defaultVolume().string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!volume.loaded()) {
        ASSERT_TRUE(password != nullptr && volume.load(password)) << "the volume does not open";
    }
    // The volume is read as the program reads it: its records with the volume lock held.
    RecursiveLockGuard hold(storeOf(volume).lock());
    std::map<std::string, int> seen;
    std::set<std::string> named;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        const std::string name = item.name();
        std::string bytes;
        {
            FileItem reading(item);
            FileItemStream stream(&reading);
            EXPECT_TRUE(stream.open()) << name;
            char piece[65536];
            for (int64_t n; (n = stream.read(piece, sizeof piece)) > 0;)
                bytes.append(piece, size_t(n));
        }
        std::string file = name;
        if (item.isLinked()) {
            const std::string path = record.storedPath(storeOf(volume));
            named.insert(path);
            EXPECT_TRUE(fs::exists(path))
                << name << ": its record leads to " << path << ", which is not there";
        }
        // The name shown is the photo's own (".bmp" may be dropped from it).
        if (photos.sums.count(file) == 0)
            file += ".bmp";
        ++seen[file];
        const auto sum = photos.sums.find(file);
        EXPECT_TRUE(sum != photos.sums.end() && sum->second == sha256(bytes))
            << name << " does not read back whole (" << bytes.size() << " bytes)";
        return true;
    });
    for (const auto& [name, sum] : photos.sums)
        EXPECT_EQ(seen[name], 1) << name;
    for (const auto& entry : fs::directory_iterator(photos.folder))
        EXPECT_TRUE(named.count(entry.path().string())) << "left in the folder: " << entry.path();
}

TEST(SecuringCutShortUser,
    APasswordSetWhileTheProgramEndsLeavesEveryPhotoWholeAndTheNextStartSaysWhatWasSecured)
{
    const struct {
        const char* name;
        int signal;
        const char* how;
    } cases[] = {
        { "killed", SIGKILL, "was cut short: the program ended during it." },
        { "asked to end", SIGTERM, "was stopped when the program was asked to end" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserSession user;
        user.markSetUp();
        const Photos photos = makePhotoVolume(user, false);
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_TRUE(user.start());
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

        // A password, with encryption and name packing: the linked photos are secured after it.
        ASSERT_TRUE(openSecurity(user));
        ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
        ASSERT_TRUE(enterNewPassword(user, kPassword));
        ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
        ASSERT_TRUE(waitForPassUnderWay(user));
        if (c.signal == SIGKILL) {
            user.kill();
        } else {
            user.sendSignal(c.signal);
            ASSERT_TRUE(user.waitForExit(60s)) << "the program did not end";
        }

        const std::optional<QString> words
            = restartAndTakeWords(user, true, QStringLiteral("Setting the password of the volume"));
        ASSERT_TRUE(words);
        EXPECT_TRUE(words->contains(QString::fromLatin1(c.how))) << words->toStdString();
        EXPECT_TRUE(words->contains(QStringLiteral("The volume has its new password.")))
            << words->toStdString();
        EXPECT_TRUE(words->contains(QStringLiteral("Of the %1 files to be secured: ").arg(kLinked)))
            << words->toStdString();
        EXPECT_TRUE(words->contains(QStringLiteral("Secure Volume"))) << words->toStdString();
        ASSERT_TRUE(exitProgram(user));
        expectEveryPhotoWhole(user, photos, kPassword.toLatin1().constData());

        // Told once: the next start says nothing more.
        ASSERT_TRUE(startWithPassword(user, kPassword));
        user.settle();
        EXPECT_EQ(user.look().windowOf(QStringLiteral("QMessageBox")), nullptr) << "told again";
        ASSERT_TRUE(exitProgram(user));
    }
}

TEST(SecuringCutShortUser,
    APasswordRemovalKilledHalfWayLeavesEveryPhotoWholeAndTheNextStartSaysWhatWasUnsecured)
{
    UserSession user;
    user.markSetUp();
    const Photos photos = makePhotoVolume(user, true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_TRUE(startWithPassword(user, kPassword));
    ASSERT_TRUE(askPasswordDeletion(user, kPassword));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForPassUnderWay(user));
    user.kill();

    const std::optional<QString> words
        = restartAndTakeWords(user, true, QStringLiteral("Removing the password of the volume"));
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->contains(QStringLiteral("was cut short"))) << words->toStdString();
    EXPECT_TRUE(words->contains(QStringLiteral("The volume still has its password.")))
        << words->toStdString();
    EXPECT_TRUE(words->contains(QStringLiteral("Of the %1 files to be unsecured: ").arg(kLinked)))
        << words->toStdString();
    EXPECT_TRUE(words->contains(QStringLiteral("delete the password again"))) << words->toStdString();
    ASSERT_TRUE(exitProgram(user));
    expectEveryPhotoWhole(user, photos, kPassword.toLatin1().constData());

    // Deleting the password again finishes it: every photo back under its own name, plain.
    ASSERT_TRUE(startWithPassword(user, kPassword));
    ASSERT_TRUE(deletePasswordInSecurity(user, kPassword));
    ASSERT_TRUE(exitProgram(user));
    expectEveryPhotoWhole(user, photos, nullptr);
    for (const auto& entry : fs::directory_iterator(photos.folder)) {
        const std::string name = entry.path().filename().string();
        ASSERT_TRUE(photos.sums.count(name)) << name;
        EXPECT_EQ(sha256(bytesOf(entry.path())), photos.sums.at(name)) << name;
    }
}

} // namespace
} // namespace quarn::user
