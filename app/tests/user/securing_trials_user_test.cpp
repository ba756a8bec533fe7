// Kill trials run by hand (disabled in CI: each trial is a whole start, change and restart of the
// program on a volume of some hundred photos). A volume password is set, changed or removed in
// the Security window on a volume with linked and copied photos (or the Security Tool enciphers
// and packs every file of the volume), and the program is ended at a
// random instant of it: killed (SIGKILL), asked to end (SIGTERM, SIGHUP), or its X server killed. The
// program is started again (after the X server's death, the volume is opened and settled by the
// engine, as a start does); every photo must then be whole in its folder or in the volume, and
// what the start said is kept in the log.
//
//   QUARN_TRIALS=20 QUARN_TRIAL_CHANGE=set|change|remove|tool QUARN_TRIAL_END=kill|term|hup|display
//   QUARN_TRIAL_SEED=1 QUARN_TRIAL_LOG=/tmp/trials.log [QUARN_TRIAL_WITHIN_MS=500]
//   build/app/user_securing_trials_user_test --gtest_also_run_disabled_tests
#include "app/tests/user/security_user_steps.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "catalogue/volume_security_ops.h"
#include "core/store/file_table.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"
#include "security/securing_job.h"
#include "security/securing_progress.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarn::user {
namespace {

const QString kOld = QStringLiteral("Amber lantern 6");
const QString kNew = QStringLiteral("Quiet meadow 9");

std::string env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value ? value : fallback;
}

QByteArray sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex();
}

struct Photos {
    fs::path folder;
    std::map<std::string, QByteArray> sums;
};

Photos makePhotos(UserSession& user, int linkedCount, int copiedCount, bool secured, bool password)
{
    Photos photos;
    photos.folder = user.home() / "Pictures" / "Album";
    const fs::path sources = user.home() / "Pictures" / "Copied";
    std::vector<fs::path> linked;
    for (int i = 0; i < linkedCount + copiedCount; ++i) {
        const bool isLinked = i < linkedCount;
        const fs::path path = (isLinked ? photos.folder : sources) / ("photo " + std::to_string(i) + ".bmp");
        fs::create_directories(path.parent_path());
        writeBmp(path, 90 + i % 50, 70, static_cast<uint32_t>(i) + 1);
        photos.sums[path.filename().string()] = sha256(bytesOf(path));
        if (isLinked)
            linked.push_back(path);
    }
    EXPECT_TRUE(makeLinkedVolume(user.defaultVolume(), "Album", linked));
    Volume volume(user.defaultVolume().string());
    for (int i = linkedCount; i < linkedCount + copiedCount; ++i) {
        FileItem item;
        const fs::path path = sources / ("photo " + std::to_string(i) + ".bmp");
        EXPECT_EQ(volume.addFileByPath(item, path.c_str()), 1) << volume.lastAddError();
    }
    EXPECT_TRUE(volume.flush(-1));
    fs::remove_all(sources);
    if (password && !secured) {
        EXPECT_TRUE(volume.password().SetPassword(kOld.toLatin1().constData(), 0, nullptr));
    }
    if (secured) {
        EXPECT_TRUE(volume.password().SetPassword(kOld.toLatin1().constData(), 0, nullptr));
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

// The pass phrase that opens the volume now (empty: none is needed; "?" none of ours does).
std::string openingPassword(const fs::path& path)
{
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (volume.loaded())
        return {};
    for (const QString& p : { kOld, kNew })
        if (volume.password().CheckPassword(p.toLatin1().constData()))
            return p.toStdString();
    return "?";
}

// Every photo read back through the record that names it; no other file in the folder. The
// faults found, in words (empty: none).
std::string photoFaults(const fs::path& volumePath, const Photos& photos, const std::string& password)
{
    std::string faults;
    Volume volume(volumePath.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!volume.loaded() && !volume.load(password.c_str()))
        return "the volume does not open";
    if (volume.damaged())
        faults += "damaged: " + volume.damage() + "; ";
    // The volume is read as the program reads it: its records with the volume lock held.
    RecursiveLockGuard hold(storeOf(volume).lock());
    std::map<std::string, int> seen;
    std::set<std::string> named;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        std::string bytes;
        {
            FileItem reading(item);
            FileItemStream stream(&reading);
            if (stream.open()) {
                char piece[65536];
                for (int64_t n; (n = stream.read(piece, sizeof piece)) > 0;)
                    bytes.append(piece, size_t(n));
            }
        }
        std::string name = item.name();
        if (item.isLinked()) {
            const std::string path = record.storedPath(storeOf(volume));
            named.insert(path);
            if (!fs::exists(path))
                faults += name + " leads to " + path + ", not there; ";
        }
        if (photos.sums.count(name) == 0)
            name += ".bmp";
        ++seen[name];
        if (photos.sums.count(name) == 0 || photos.sums.at(name) != sha256(bytes))
            faults += name + " not whole (" + std::to_string(bytes.size()) + " bytes); ";
        return true;
    });
    for (const auto& [name, sum] : photos.sums)
        if (seen[name] != 1)
            faults += name + " found " + std::to_string(seen[name]) + " times; ";
    for (const auto& entry : fs::directory_iterator(photos.folder))
        if (!named.count(entry.path().string()))
            faults += "left in the folder: " + entry.path().filename().string() + "; ";
    return faults;
}

// Starts the program again: a password asked is answered with the one that opens the volume;
// every message of the start is taken (OK) and returned; the main window up.
std::string restart(UserSession& user, const std::string& password)
{
    std::string words;
    if (!user.start())
        return "NOT STARTED";
    for (int rounds = 0; rounds < 10; ++rounds) {
        std::optional<Screen> shown = user.waitUntil(
            [](const Screen& s) {
                return windowTitled(s, QStringLiteral("Volume Requires a Password")) != nullptr
                    || s.windowOf(QStringLiteral("QMessageBox")) != nullptr
                    || (s.window(QStringLiteral("default.vol")) != nullptr
                        && s.windowOf(QStringLiteral("QMessageBox")) == nullptr);
            },
            "the start", 60s);
        if (!shown)
            return words + " [NO START]";
        if (const Element* box = shown->windowOf(QStringLiteral("QMessageBox"))) {
            words += shown->textsOf(*box).toStdString() + "\n";
            (void)user.answer(QString(), QStringLiteral("OK"));
            continue;
        }
        if (windowTitled(*shown, QStringLiteral("Volume Requires a Password")) != nullptr) {
            if (!typeInto(
                    user, QStringLiteral("Volume Requires a Password"), QString::fromStdString(password)))
                return words + " [NO PASSWORD FIELD]";
            user.press(QStringLiteral("Return"));
            user.settle();
            continue;
        }
        return words;
    }
    return words;
}

// No X server to start on again: the volume is opened and settled as a start does, by the user
// who owns the volume (a process of that user's own, as the program is), and its words returned.
std::string settleAsTheUser(const fs::path& volumePath, const std::string& password)
{
    struct stat owner { };
    if (::stat(volumePath.c_str(), &owner) != 0)
        return "[no volume]";
    const fs::path wordsFile = volumePath.parent_path() / "settled-words.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(owner.st_gid) != 0 || ::setuid(owner.st_uid) != 0)
            ::_exit(2);
        std::string words;
        {
            Volume volume(volumePath.string());
            if (!volume.loaded() && !volume.password().CheckPassword(password.c_str()))
                ::_exit(3);
            words = volume.sentences().cutShortNotice();
            const std::string settled = SettleCutShortSecuring(volume);
            words += (words.empty() ? "" : "\n") + settled;
            RetireSettledSecuring(volume);
        }
        writeBytes(wordsFile, words);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "[the volume could not be settled: " + std::to_string(status) + "]";
    const std::string words = bytesOf(wordsFile);
    fs::remove(wordsFile);
    return words;
}

TEST(SecuringTrialsUser, DISABLED_EndsAtRandomInstantsOfAPasswordChangeLoseNoPhoto)
{
    const int trials = std::atoi(env("QUARN_TRIALS", "20").c_str());
    const std::string change = env("QUARN_TRIAL_CHANGE", "set");
    const std::string end = env("QUARN_TRIAL_END", "kill");
    const int linkedCount = std::atoi(env("QUARN_TRIAL_PHOTOS", "200").c_str());
    const std::string logPath = env("QUARN_TRIAL_LOG", "/tmp/securing-trials.log");
    std::mt19937 random(static_cast<uint32_t>(std::atoi(env("QUARN_TRIAL_SEED", "1").c_str())));
    auto log = [&](const std::string& line) { testing_support::reportLine(logPath, line); };
    const bool secured = change == "change" || change == "remove";
    const bool tool = change == "tool";

    // The whole change once, timed: the instants are drawn from its length.
    double wholeMs = 0;
    int faultsSeen = 0;
    for (int trial = 0; trial <= trials; ++trial) {
        UserSession user;
        user.markSetUp();
        const Photos photos = makePhotos(user, linkedCount, 20, secured, tool);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const QString toolTitle = QStringLiteral("Secure Tool for All Volume Files");
        if (secured || tool)
            ASSERT_TRUE(startWithPassword(user, kOld));
        else {
            ASSERT_TRUE(user.start());
            ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
        }
        if (tool) {
            ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Security"),
                QStringLiteral("Security Tool on Volume Files ...") }));
            ASSERT_TRUE(waitForWindowTitled(user, toolTitle));
            ASSERT_TRUE(clickIn(user, toolTitle, QStringLiteral("Encrypt Contents")));
            ASSERT_TRUE(clickIn(user, toolTitle, QStringLiteral("Mangle Name")));
        } else if (change == "remove") {
            ASSERT_TRUE(askPasswordDeletion(user, kOld));
        } else {
            ASSERT_TRUE(openSecurity(user));
            ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
            if (change == "change") {
                const QString checkTitle = QStringLiteral("Enter QUARN Password:");
                ASSERT_TRUE(waitForWindowTitled(user, checkTitle));
                ASSERT_TRUE(typeInto(user, checkTitle, kOld));
                user.press(QStringLiteral("Return"));
                ASSERT_TRUE(waitForWindowGone(user, checkTitle));
            }
            ASSERT_TRUE(enterNewPassword(user, kNew));
        }
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(tool ? clickIn(user, toolTitle, QStringLiteral("Apply"))
                         : clickIn(user, kSecurityTitle, QStringLiteral("OK")));
        if (trial == 0) {
            if (tool)
                ASSERT_TRUE(user.answer(QStringLiteral("What was done"), QStringLiteral("OK"), 600s));
            else
                ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 600s));
            wholeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                          .count();
            log("change " + change + ": " + std::to_string(int(wholeMs)) + " ms for "
                + std::to_string(linkedCount) + " linked photos");
            ASSERT_TRUE(exitProgram(user));
            continue;
        }
        const int within = std::atoi(env("QUARN_TRIAL_WITHIN_MS", "0").c_str());
        const int at
            = std::uniform_int_distribution<int>(0, within > 0 ? within : int(wholeMs * 1.05))(random);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(at) - (std::chrono::steady_clock::now() - started));
        const bool stillChanging = windowTitled(user.look(), tool ? toolTitle : kSecurityTitle) != nullptr;
        if (end == "kill")
            user.kill();
        else if (end == "term")
            user.sendSignal(SIGTERM);
        else if (end == "hup")
            user.sendSignal(SIGHUP);
        else
            user.endDisplay();
        if (end != "kill" && !user.waitForExit(120s)) {
            log("trial " + std::to_string(trial) + ": THE PROGRAM DID NOT END");
            user.kill();
        }
        const std::string endedTrace = user.trace();
        // The ended run had finished the change and removed its journal before the end came (its
        // window was still up): nothing is left to tell.
        const bool doneBefore = endedTrace.find(", depth 0, removed)") != std::string::npos;
        const std::string password = openingPassword(user.defaultVolume());
        std::string words;
        if (end == "display") {
            words = settleAsTheUser(user.defaultVolume(), password);
        } else {
            words = restart(user, password);
            if (!exitProgram(user)) {
                // Still running, it holds the volume: ended so the volume can be read.
                words += " [NO CLEAN EXIT]";
                user.kill();
            }
        }
        const std::string faults = password == "?" ? "no password of ours opens the volume"
                                                   : photoFaults(user.defaultVolume(), photos, password);
        faultsSeen += faults.empty() ? 0 : 1;
        std::string oneLine = words;
        for (char& ch : oneLine)
            if (ch == '\n')
                ch = ' ';
        log("trial " + std::to_string(trial) + " " + change + "/" + end + " at " + std::to_string(at) + " ms"
            + (stillChanging ? "" : " (after the change)")
            + (stillChanging && doneBefore ? " (its journal removed before the end: done whole)" : "")
            + ": opens with "
            + (password.empty()                      ? std::string("no password")
                    : password == kOld.toStdString() ? "the old"
                                                     : "the new")
            + (faults.empty() ? "; every photo whole" : "; FAULTS: " + faults)
            + "; told: " + (oneLine.empty() ? "nothing" : oneLine));
        EXPECT_TRUE(faults.empty()) << "trial " << trial << ": " << faults;
        // An end during the change that the next start did not tell of: the ended run's trace kept.
        if (stillChanging && words.empty())
            writeBytes(fs::path(logPath).parent_path()
                    / ("untold-" + change + "-" + end + "-" + std::to_string(trial) + ".trace"),
                endedTrace);
    }
    log("faults in " + std::to_string(faultsSeen) + " of " + std::to_string(trials) + " trials");
}

} // namespace
} // namespace quarn::user
