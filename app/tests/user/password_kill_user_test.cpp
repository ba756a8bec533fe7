// A volume password set or removed in the Security window while the program is killed (SIGKILL,
// as a crash or the system ends it) at a random instant of the job: read from outside with the
// engine afterwards, the volume opens with the password it had before or with the new state,
// undamaged, and every photo imported into it reads back byte for byte.
//
// The number of kills and photos is small in CI; run by hand with more:
//   QUARN_USER_REKEY_KILLS=25 QUARN_USER_REKEY_PHOTOS=1000 user_password_kill_user_test
#include "app/tests/user/security_user_steps.h"

#include "catalogue/file_item_stream.h"
#include "catalogue/volume.h"
#include "security/securing_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace quarn::user {
namespace {

using Clock = std::chrono::steady_clock;

int killCount()
{
    const char* text = std::getenv("QUARN_USER_REKEY_KILLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 2;
}

// What the engine finds in the volume: which password opens it, whether it is damaged, and the
// photos whose bytes are not those imported (or that are not there).
struct Found {
    bool opened = false;
    bool withPassword = false;
    bool damaged = false;
    std::string damage;
    int notWhole = 0;
};

Found readBack(const fs::path& path, const char* password, const std::map<std::string, std::string>& photos)
{
    Found found;
    Volume volume(path.string(), VolumeStore::kOpenExisting);
    if (!volume.isOpen())
        return found;
    found.withPassword = volume.password().HasPassword();
    found.opened = found.withPassword ? volume.password().CheckPassword(password) : volume.loaded();
    if (!found.opened)
        return found;
    found.damaged = volume.damaged();
    found.damage = volume.damage();
    for (const auto& [name, bytes] : photos) {
        FileItem item(&volume, name.c_str());
        std::string stored;
        FileItemStream stream(&item);
        if (item.resolve() == 1 && stream.open()) {
            stored.resize(static_cast<size_t>(stream.size()));
            stored.resize(static_cast<size_t>(
                std::max<int64_t>(0, stream.read(stored.data(), static_cast<int64_t>(stored.size())))));
        }
        found.notWhole += stored == bytes ? 0 : 1;
    }
    return found;
}

// Security, Set / Change Password, the password twice, OK: the job starts.
bool startSettingThePassword(UserSession& user, const QString& password)
{
    return user.start() && user.waitForWindow(QStringLiteral("default.vol")) && openSecurity(user)
        && clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ..."))
        && enterNewPassword(user, password) && clickIn(user, kSecurityTitle, QStringLiteral("OK"));
}

// The program started with the password, Security, Delete Password, OK: the job starts.
bool startRemovingThePassword(UserSession& user, const QString& password)
{
    return startWithPassword(user, password) && askPasswordDeletion(user, password)
        && clickIn(user, kSecurityTitle, QStringLiteral("OK"));
}

int photoCount()
{
    const char* text = std::getenv("QUARN_USER_REKEY_PHOTOS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 200;
}

TEST(
    PasswordKillUser, AKillAtAnyInstantOfSettingOrRemovingThePasswordLeavesEveryPhotoWholeUnderTheOldOrNewOne)
{
    UserSession user;
    user.markSetUp();
    // Photos imported (copied into the volume): enough that the job takes a while.
    const fs::path sources = user.home() / "Pictures" / "Imported";
    fs::create_directories(sources);
    std::map<std::string, std::string> photos;
    {
        Volume volume(user.defaultVolume().string());
        ASSERT_TRUE(volume.loaded());
        for (int i = 0; i < photoCount(); ++i) {
            const fs::path photo = sources / ("photo " + std::to_string(i) + ".bmp");
            writeBmp(photo, 160, 120, static_cast<uint32_t>(i));
            FileItem item;
            ASSERT_EQ(volume.addFileByPath(item, photo.c_str()), 1) << volume.lastAddError();
            photos[photo.string()] = bytesOf(photo);
        }
        ASSERT_TRUE(volume.close());
    }
    // The photos live in the volume alone: what is read back can come from nowhere else.
    fs::remove_all(sources);
    const QString password = QStringLiteral("Amber lantern 6");
    const std::string latin = password.toStdString();
    auto putBack = [&](const std::string& bytes) {
        std::ofstream(user.defaultVolume(), std::ios::binary | std::ios::trunc) << bytes;
        fs::remove(VolumeJournal::pathFor(user.defaultVolume().string()));
        // The volume is as it was before the job: what the job's pass over the files noted of it
        // goes too (its own settling at the next start is proven by the securing journeys).
        fs::remove(SecuringJournal::pathFor(user.defaultVolume().string()));
    };

    struct Job {
        const char* what;
        bool (*start)(UserSession&, const QString&);
        bool passwordAfter;
    } jobs[] = {
        { "setting", startSettingThePassword, true },
        { "removing", startRemovingThePassword, false },
    };
    std::mt19937 random(20261216);
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.what);
        const std::string before = bytesOf(user.defaultVolume());
        // Once whole: how long the job takes from OK to the window's close.
        ASSERT_TRUE(job.start(user, password));
        const auto began = Clock::now();
        ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 120s));
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        ASSERT_TRUE(exitProgram(user));
        const std::string after = bytesOf(user.defaultVolume());
        {
            const Found f = readBack(user.defaultVolume(), latin.c_str(), photos);
            ASSERT_TRUE(f.opened && f.withPassword == job.passwordAfter && !f.damaged && f.notWhole == 0)
                << "opened " << f.opened << ", with a password " << f.withPassword << ", damaged "
                << f.damaged << " (" << f.damage << "), " << f.notWhole << " photos not whole";
        }

        std::uniform_real_distribution<double> instant(0, seconds * 1.2);
        int done = 0;
        for (int k = 0; k < killCount(); ++k) {
            putBack(before);
            ASSERT_TRUE(job.start(user, password));
            const double at = instant(random);
            std::this_thread::sleep_for(std::chrono::duration<double>(at));
            user.kill();
            const Found f = readBack(user.defaultVolume(), latin.c_str(), photos);
            SCOPED_TRACE("killed " + std::to_string(at) + " s after OK (the job takes "
                + std::to_string(seconds) + " s)");
            EXPECT_TRUE(f.opened) << (f.withPassword ? "the password does not open it" : "it does not open");
            EXPECT_FALSE(f.damaged) << f.damage;
            EXPECT_EQ(f.notWhole, 0);
            done += f.withPassword == job.passwordAfter ? 1 : 0;
        }
        std::printf("%s the password, killed %d times: every photo whole; %d done, %d as before (the job "
                    "takes %.2f s)\n",
            job.what, killCount(), done, killCount() - done, seconds);
        // The next job starts from this one done.
        putBack(after);
    }
}

} // namespace
} // namespace quarn::user
