#include "shell/app/volume_holder.h"

#include "security/password_retry.h"

#include "catalogue/volume.h"

#include "core/debug_printf.h"
#include "shell/app/user_prompts.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

namespace fs = std::filesystem;

VolumeOpenResult refuse(VolumeProblem problem, std::string message)
{
    DebugPrintf("volume: %s\n", message.c_str());
    return { problem, false, std::move(message) };
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

} // namespace

VolumeHolder::VolumeHolder() = default;

VolumeHolder::~VolumeHolder()
{
    close();
}

VolumeOpenResult VolumeHolder::open(const fs::path& requested, UserPrompts* prompts)
{
    if (requested.empty())
        return refuse(VolumeProblem::Missing, "No volume was named.");
    std::error_code ec;
    const fs::path path = fs::absolute(requested, ec).lexically_normal();
    const std::string name = path.string();

    struct stat st { };
    if (stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return refuse(VolumeProblem::Missing, "The volume " + quoted(name) + " was not found.");
        return refuse(VolumeProblem::NoAccess,
            "The volume " + quoted(name) + " cannot be opened: " + std::strerror(errno) + ".");
    }
    if (!S_ISREG(st.st_mode))
        return refuse(VolumeProblem::NotAFile, quoted(name) + " is not a volume file.");
    // A volume that can be read but not written opens for browsing (the store falls back to
    // reading only, and the title says so).
    if (access(name.c_str(), R_OK) != 0)
        return refuse(VolumeProblem::NoAccess,
            "The volume " + quoted(name) + " cannot be opened for reading: " + std::strerror(errno) + ".");

    bool created = false;
    if (st.st_size == 0) {
        // An empty file is not a volume yet: it becomes one only when the user says so.
        const std::string question
            = "The file " + quoted(name) + " is empty: it holds no volume.\nMake it a new, empty volume?";
        if (prompts == nullptr || !prompts->askYesNo(question))
            return refuse(
                VolumeProblem::Empty, "The file " + quoted(name) + " is empty; it was left as it is.");
        created = true;
    }

    auto volume = std::make_unique<VolumeType>(
        name, created ? VolumeStore::kOpenOrCreate : VolumeStore::kOpenExisting);
    if (!volume->isOpen()) {
        switch (volume->openStatus()) {
        case VolumeCheck::TooLarge:
            return refuse(
                VolumeProblem::TooLarge, "The file " + quoted(name) + " is too large to be a volume.");
        case VolumeCheck::Locked:
            return refuse(VolumeProblem::InUse, volume->openProblem());
        case VolumeCheck::UnknownVersion:
            return refuse(VolumeProblem::NotAVolume, volume->openProblem());
        case VolumeCheck::CannotOpen:
        case VolumeCheck::Emptied:
            return refuse(VolumeProblem::NoAccess, volume->openProblem());
        default:
            return refuse(VolumeProblem::NotAVolume,
                "The file " + quoted(name) + " is not a Quarn volume, or it is damaged ("
                    + volumeCheckText(volume->openStatus()) + ").");
        }
    }

    if (!volume->loaded() && volume->HasPassword()) {
        bool again = false;
        PasswordRetry retry;
        for (;;) {
            std::optional<SecretText> typed
                = prompts != nullptr ? prompts->askPassword(path.filename().string(), again) : std::nullopt;
            if (!typed) {
                volume->close();
                return refuse(VolumeProblem::PasswordCancelled,
                    "The volume " + quoted(name) + " was not opened: no password was given.");
            }
            const bool match = volume->CheckPassword(typed->c_str());
            typed.reset(); // wiped at once
            if (match)
                break;
            again = true;
            // Guessing is slowed down after a few wrong tries, never stopped: the owner must
            // always be able to get in with the right password.
            if (const int wait = retry.wrong(); wait > 0 && prompts != nullptr)
                prompts->waitBeforeRetry(wait);
        }
    }

    if (!volume->loaded()) {
        volume->close();
        return refuse(VolumeProblem::NotAVolume, "The volume " + quoted(name) + " could not be read.");
    }

    if (volume->damaged()) {
        std::string question = "The volume " + quoted(name) + " is damaged (" + volume->damage()
            + ").\nOpen it anyway and use what can be read of it?";
        if (prompts == nullptr || !prompts->askYesNo(question)) {
            volume->close();
            return refuse(
                VolumeProblem::Damaged, "The volume " + quoted(name) + " is damaged and was not opened.");
        }
    }

    adopt(std::move(volume), name);
    DebugPrintf("volume: opened %s\n", name.c_str());
    return { VolumeProblem::None, created, {} };
}

void VolumeHolder::adopt(std::unique_ptr<VolumeType> volume, const std::string& path)
{
    close();
    volume_ = std::move(volume);
    volume_->setFileAccessCallback(fileAccess_);
    volume_->setNoticeListener(notice_);
    path_ = path;
}

VolumeOpenResult VolumeHolder::create(const fs::path& requested)
{
    if (requested.empty())
        return refuse(VolumeProblem::CannotCreate, "No volume was named.");
    std::error_code ec;
    const fs::path path = fs::absolute(requested, ec).lexically_normal();
    const std::string name = path.string();

    struct stat st { };
    const bool existed = lstat(name.c_str(), &st) == 0;
    if (existed && !(S_ISREG(st.st_mode) && st.st_size == 0))
        return refuse(VolumeProblem::Exists, "A file named " + quoted(name) + " already exists.");
    struct stat folder { };
    if (stat(path.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return refuse(VolumeProblem::CannotCreate,
            "The volume " + quoted(name) + " cannot be created: its folder does not exist.");

    auto volume = std::make_unique<VolumeType>(name);
    if (!volume->isOpen()) {
        if (!existed)
            ::unlink(name.c_str()); // the store made the file before it failed to fill it
        return refuse(VolumeProblem::CannotCreate, "The volume " + quoted(name) + " could not be created.");
    }
    adopt(std::move(volume), name);
    DebugPrintf("volume: created %s\n", name.c_str());
    return { VolumeProblem::None, true, {} };
}

void VolumeHolder::setFileAccessCallback(FileAccessCallback callback)
{
    fileAccess_ = std::move(callback);
    if (volume_)
        volume_->setFileAccessCallback(fileAccess_);
}

void VolumeHolder::setNoticeCallback(NoticeCallback callback)
{
    notice_ = std::move(callback);
    if (volume_)
        volume_->setNoticeListener(notice_);
}

bool VolumeHolder::close()
{
    if (!volume_)
        return true;
    bool ok = volume_->close();
    if (!ok)
        DebugPrintf("volume: the last writes of %s failed\n", path_.c_str());
    volume_.reset();
    path_.clear();
    return ok;
}

bool VolumeHolder::takeTreeChanged()
{
    return volume_ && volume_->takeTreeChanged() != 0;
}

} // namespace quarn
