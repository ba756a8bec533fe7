#include "shell/app/volume_holder.h"

#include "catalogue/volume.h"
#include "catalogue/volume_security_ops.h"

#include "catalogue/volume_repair.h"
#include "core/debug_printf.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_sentences.h"
#include "shell/app/user_prompts.h"
#include "shell/engine/progress_state.h"
#include "shell/exchange/exchange_commands.h"
#include "shell/frame/progress_dlg.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

VolumeOpenResult VolumeHolder::open(const fs::path& requested, UserPrompts* prompts, DamagedVolume damaged)
{
    uiThread_.AssertOn();
    if (requested.empty())
        return refuse(VolumeProblem::Missing, "No volume was named.");
    std::error_code ec;
    const fs::path path = fs::absolute(requested, ec).lexically_normal();
    const std::string name = path.string();

    settleKept(name);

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

    auto volume = std::make_unique<VolumeType>(name,
        (created ? VolumeStore::kOpenOrCreate : VolumeStore::kOpenExisting)
            | VolumeStore::kCheckThumbnailsLater);
    if (!volume->isOpen()) {
        switch (volume->openStatus()) {
        case VolumeCheck::TooLarge:
            return refuse(
                VolumeProblem::TooLarge, "The file " + quoted(name) + " is too large to be a volume.");
        case VolumeCheck::Locked:
            return refuse(VolumeProblem::InUse, volume->sentences().openProblem());
        case VolumeCheck::UnknownVersion:
            return refuse(VolumeProblem::NotAVolume, volume->sentences().openProblem());
        case VolumeCheck::CannotOpen:
        case VolumeCheck::Emptied:
            return refuse(VolumeProblem::NoAccess, volume->sentences().openProblem());
        default:
            return refuse(VolumeProblem::NotAVolume,
                "The file " + quoted(name) + " is not a Quarn volume, or it is damaged ("
                    + volumeCheckText(volume->openStatus()) + ").");
        }
    }

    std::string toldFirst;
    if (!volume->loaded() && volume->password().HasPassword()) {
        // A change of the password that a cut-short save took back is told before the password
        // is asked: the one that opens the volume is the one from before that change.
        if (prompts != nullptr && volume->sentences().passwordChangeUndone()) {
            toldFirst = volume->sentences().cutShortNotice();
            prompts->message(MessageKind::Warning, toldFirst);
        }
        VolumeType& asked = *volume;
        const bool given = prompts != nullptr
            && prompts->askVolumePassword(path.filename().string(),
                [&asked](const SecretText& typed) { return asked.password().CheckPassword(typed.c_str()); });
        if (!given) {
            volume->close();
            return refuse(VolumeProblem::PasswordCancelled,
                "The volume " + quoted(name) + " was not opened: no password was given.");
        }
    }

    if (!volume->loaded()) {
        volume->close();
        return refuse(VolumeProblem::NotAVolume, "The volume " + quoted(name) + " could not be read.");
    }

    if (damaged == DamagedVolume::Repair && !volume->damaged() && !damageFoundLater_.empty())
        volume->noteDamage(damageFoundLater_);
    if (volume->damaged()) {
        if (std::optional<VolumeOpenResult> refused = answerDamage(volume, name, prompts, damaged)) {
            volume->close();
            return *refused;
        }
    }

    // What a repair cut short (a kill, the machine going down) left beside the volume: no repair
    // of it runs now, since this open holds the volume for writing.
    if (!volume->readOnly())
        RemoveRepairLeftovers(name);
    // A securing pass that the program's end cut short is settled before the volume is used:
    // every file it was changing is finished or put back whole, and the user is told.
    std::string securing = SettleCutShortSecuring(*volume);

    adopt(std::move(volume), name);
    toldAtOpen_ = std::move(toldFirst);
    securingNotice_ = std::move(securing);
    DebugPrintf("volume: opened %s\n", name.c_str());
    leftoversDue_ = true;
    if (!leftoversAfterStart_)
        clearLeftovers();
    return { VolumeProblem::None, created, {} };
}

namespace {

// The progress window of a repair: its title, the line it shows for each stage, and how finely
// its bar moves.
constexpr const char* kRepairTitle = "Repairing Volume";
constexpr int32_t kRepairSteps = 1000;

const char* repairStageText(RepairStage stage)
{
    switch (stage) {
    case RepairStage::Copying:
        return "Copying the volume";
    case RepairStage::Mending:
        return "Reading the files";
    case RepairStage::Searching:
        return "Looking for lost data";
    case RepairStage::Saving:
        return "Saving the repair";
    }
    return "";
}

// Tests of the program as a whole slow a repair down by this many milliseconds a step (the
// environment variable QUARN_TEST_SLOW_REPAIR), to see its window and press its Cancel.
int repairPaceMs()
{
    const char* pace = std::getenv("QUARN_TEST_SLOW_REPAIR");
    return pace != nullptr ? std::max(0, std::atoi(pace)) : 0;
}

// Repairs the damaged volume on a worker while the user-interface thread shows the progress
// window (a window of its own before the main window is up) and goes on answering; the main
// window is disabled meanwhile and the cursor tells that the program is busy. Cancel in the window
// stops the repair, which leaves the volume as it was.
VolumeRepairRun repairWithProgress(Volume& volume)
{
    std::unique_ptr<QtProgressHost> ownHost;
    ProgressWindowHost* host = GetProgressWindowHost();
    if (host == nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        ownHost = std::make_unique<QtProgressHost>([] { return nullptr; });
        host = ownHost.get();
    }
    ProgressState progress(kRepairTitle, host);
    progress.SetCoalesced(true);
    progress.SetRange(kRepairSteps);
    progress.SetText(repairStageText(RepairStage::Copying));
    progress.Start();
    const bool cursor = QCoreApplication::instance() != nullptr
        && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const int pace = repairPaceMs();
    VolumeRepairRun run;
    RepairStage shown = RepairStage::Copying;
    auto repair = [&] {
        run = RepairVolumeFile(
            volume,
            [&](RepairStage stage, uint64_t done, uint64_t total) {
                if (pace > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pace));
                if (stage != shown) {
                    shown = stage;
                    progress.SetText(repairStageText(stage));
                }
                progress.SetPos(total == 0 ? 0 : static_cast<int32_t>(done * kRepairSteps / total));
                return !progress.IsCancelled();
            },
            VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
    };
    // Without an application object there is no event loop to keep going: it runs here.
    if (QCoreApplication::instance() != nullptr)
        RunOnWorkerWhileHandlingEvents(repair);
    else
        repair();
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    progress.Stop();
    return run;
}

// Why the damage question offers no repair, and where the user can make one.
std::string noRepairText(Volume& volume, const std::string& name)
{
    return "Repair is not offered: " + volume.sentences().writeRefusal()
        + " A repair writes the volume, and keeps a copy of the damaged file in its folder first. To repair "
          "it, copy "
        + quoted(name)
        + " to a folder you may write (your home folder), open the copy there and choose Repair.\n";
}

} // namespace

std::optional<VolumeOpenResult> VolumeHolder::answerDamage(
    std::unique_ptr<VolumeType>& held, const std::string& name, UserPrompts* prompts, DamagedVolume damaged)
{
    VolumeType& volume = *held;
    // A volume whose file or folder cannot be written cannot be repaired where it is: the user is
    // told why, and where a repair can be made.
    const bool canRepair = !volume.readOnly();
    std::vector<std::string> buttons = { "Open Read-Only", "Cancel" };
    if (canRepair)
        buttons.insert(buttons.begin(), "Repair");
    const int repair = canRepair ? 0 : -2;
    const int readOnly = canRepair ? 1 : 0;
    int choice = -1;
    if (damaged == DamagedVolume::Repair)
        choice = repair;
    else if (damaged == DamagedVolume::OpenReadOnly)
        choice = readOnly;
    else if (prompts != nullptr)
        choice = prompts->askChoice(MessageKind::Warning,
            "The volume " + quoted(name) + " is damaged (" + volume.damage() + ").\n\n"
                + (canRepair ? "Repair: the volume is repaired in a copy beside it, which takes its place "
                               "once it is "
                               "whole; the damaged file is kept beside it. Every file whose bytes can be "
                               "read whole "
                               "is kept, the rest is dropped, and the volume can be changed again.\n"
                             : noRepairText(volume, name))
                + "Open Read-Only: Open it anyway and use what can be read of it; nothing is written to it.\n"
                  "Cancel: do not open it.",
            buttons, readOnly);
    if (choice == readOnly)
        return std::nullopt;
    if (choice != repair)
        return refuse(
            VolumeProblem::Damaged, "The volume " + quoted(name) + " is damaged and was not opened.");
    // A repair that fails leaves the volume as it was (damaged, nothing written to it): the user
    // is told why, and may read it or choose another. Asked only where the user chose Repair in
    // the question above.
    auto failed = [&](const std::string& why) -> std::optional<VolumeOpenResult> {
        DebugPrintf("volume: %s\n", why.c_str());
        if (damaged == DamagedVolume::Ask && prompts != nullptr && volume.loaded()
            && prompts->askChoice(MessageKind::Stop,
                   why
                       + "\n\nOpen Read-Only: Open it anyway and use what can be read of it; nothing is "
                         "written to it.\nChoose Another Volume: do not open it, and choose another volume "
                         "or create a new one.",
                   { "Open Read-Only", "Choose Another Volume" }, 0)
                == 0)
            return std::nullopt;
        // A repair asked for a volume held (repairHeld) opens it again for reading afterwards.
        return refuse(
            VolumeProblem::Damaged, damaged == DamagedVolume::Repair ? why : why + " It was not opened.");
    };
    // The repair works on a copy beside the volume: until the repaired copy takes its name, the
    // volume is as it was, whatever happens.
    VolumeRepairRun run = repairWithProgress(volume);
    switch (run.end) {
    case VolumeRepairRun::End::Cancelled:
        return failed("The repair of the volume " + quoted(name)
            + " was cancelled. It is as it was: nothing was written to it.");
    case VolumeRepairRun::End::Failed:
        return failed("The volume " + quoted(name) + " could not be repaired: " + run.failure
            + ". It is as it was: nothing was written to it.");
    case VolumeRepairRun::End::Repaired:
        break;
    }
    repairNotice_ = RepairReportText(name, run.copyPath, run.report);
    DebugPrintf("volume: repaired %s, the damaged volume kept as %s\n", name.c_str(), run.copyPath.c_str());
    if (!run.volume) {
        const std::string why = "The volume " + quoted(name)
            + " was repaired (the damaged volume was kept as " + quoted(std::as_const(run.copyPath))
            + "), but it could not be opened again.";
        repairNotice_.clear();
        return refuse(VolumeProblem::NotAVolume, why);
    }
    held = std::move(run.volume);
    return std::nullopt;
}

VolumeOpenResult VolumeHolder::repairHeld(UserPrompts* prompts)
{
    uiThread_.AssertOn();
    if (!volume_)
        return refuse(VolumeProblem::Missing, "No volume is open.");
    const std::string path = path_;
    // Damage found after the open (by the walk of the chains left for the background) is not
    // found again by the open below, which leaves that walk for later too: it is carried over.
    damageFoundLater_ = volume_->damage();
    close();
    VolumeOpenResult repaired = open(path, prompts, DamagedVolume::Repair);
    damageFoundLater_.clear();
    if (repaired.ok())
        return repaired;
    // The volume stays what it was: open, for reading only.
    if (open(path, prompts, DamagedVolume::OpenReadOnly).ok())
        repaired.message += " It stays open for reading only.";
    return repaired;
}

void VolumeHolder::adopt(std::unique_ptr<VolumeType> volume, const std::string& path)
{
    close();
    toldAtOpen_.clear();
    securingNotice_.clear();
    securingToTell_ = false;
    volume_ = std::move(volume);
    volume_->links().setFileAccessCallback(fileAccess_);
    volume_->notices().setListener(notice_);
    path_ = path;
}

VolumeOpenResult VolumeHolder::create(const fs::path& requested)
{
    uiThread_.AssertOn();
    if (requested.empty())
        return refuse(VolumeProblem::CannotCreate, "No volume was named.");
    std::error_code ec;
    const fs::path path = fs::absolute(requested, ec).lexically_normal();
    const std::string name = path.string();

    // A volume made where one was moved away or removed while a program had it open (the
    // installation folder's own, made again at the start) tells where that one was kept.
    settleKept(name);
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
        volume_->links().setFileAccessCallback(fileAccess_);
}

void VolumeHolder::setNoticeCallback(NoticeCallback callback)
{
    notice_ = std::move(callback);
    if (volume_)
        volume_->notices().setListener(notice_);
}

bool VolumeHolder::saveAs(const std::string& path, std::string& problem)
{
    uiThread_.AssertOn();
    if (!volume_) {
        problem = "No volume is open.";
        return false;
    }
    if (!volume_->saveAs(path, problem))
        return false;
    path_ = path;
    return true;
}

KeptCopy VolumeHolder::keepReplaced(const Runner& run)
{
    uiThread_.AssertOn();
    if (!volume_)
        return {};
    KeptCopy kept;
    VolumeType* volume = volume_.get();
    auto work = [volume, &kept] { kept = volume->keepReplaced(); };
    if (run)
        run(work);
    else
        work();
    if (kept.kept())
        path_ = kept.to;
    return kept;
}

void VolumeHolder::settleKept(const std::string& path)
{
    // What a program that ended before it could say so kept beside this volume is found (and
    // given its own name) before the volume is looked at.
    KeptVolumes::Settled settled = KeptVolumes::settleLinks(path);
    for (std::string& notice : settled.notices)
        keptNotices_.push_back(std::move(notice));
    keptToldThen_.insert(keptToldThen_.end(), settled.toldThen.begin(), settled.toldThen.end());
}

std::vector<std::string> VolumeHolder::takeKeptNotices()
{
    keptBeingShown_.insert(keptBeingShown_.end(), keptToldThen_.begin(), keptToldThen_.end());
    keptToldThen_.clear();
    return std::exchange(keptNotices_, {});
}

void VolumeHolder::keptNoticesShown()
{
    for (const KeptLink& link : keptBeingShown_)
        KeptVolumes::removeLink(link);
    keptBeingShown_.clear();
}

bool VolumeHolder::close()
{
    uiThread_.AssertOn();
    if (!volume_)
        return true;
    checks_.Cancel();
    checks_.Wait();
    checksStarted_ = false;
    leftovers_.Cancel();
    leftovers_.Wait();
    leftoversDue_ = false;
    const size_t moved = volume_->movedIn().size();
    bool ok = volume_->close();
    if (!ok)
        DebugPrintf("volume: the last writes of %s failed\n", path_.c_str());
    if (!volume_->keptAtClose().empty()) {
        keptNotices_.push_back(KeptVolumes::keptAtCloseText(path_, volume_->keptAtClose(), moved));
        keptToldThen_.push_back(volume_->keptAtCloseLink());
    }
    volume_.reset();
    path_.clear();
    return ok;
}

void VolumeHolder::runDeferredChecks()
{
    if (volume_ && leftoversDue_)
        clearLeftovers();
    // The walk ended and the tables were loaded again since (a change undone): the load left
    // the chains unwalked once more. Asked without the volume's lock, and only then with it.
    if (volume_ && checksStarted_ && volume_->loadCount() != checkedLoad_ && checks_.idle())
        checksStarted_ = false;
    if (!volume_ || checksStarted_ || !volume_->chainsLeftForLater())
        return;
    VolumeType* volume = volume_.get();
    checkedLoad_ = volume->loadCount();
    // Refused only by workers that have shut down: the program is ending, and each chain is
    // still walked before it is changed (and no free block is handed out meanwhile).
    checksStarted_ = TaskWorkers::Shared().Post(checks_, [volume](const TaskStop& stop) {
        auto stopped = [&stop] { return stop.requested(); };
        (void)volume->checkChainsLeftForLater(stopped);
    });
}

void VolumeHolder::clearLeftovers()
{
    leftoversDue_ = false;
    VolumeType* volume = volume_.get();
    LeftoversCallback told = leftoversTold_;
    // Beside the window and any securing pass the user starts meanwhile: a copy that a pass is
    // writing is locked and left alone, and the clearing never waits for a pass (see
    // RemoveSecuringLeftovers). Refused only by workers that have shut down: the program is
    // ending, and the next pass over a folder clears it all the same.
    (void)TaskWorkers::Shared().Post(leftovers_, [volume, told](const TaskStop& stop) {
        const LeftoverSweep sweep = ClearLinkedFilesLeftovers(*volume, stop.flag());
        if (const std::string text = LeftoversKeptText(sweep.kept);
            !text.empty() && told && !stop.requested())
            told(text);
    });
}

void VolumeHolder::waitForLeftovers()
{
    leftovers_.Wait();
}

int VolumeHolder::autoMinimiseDelay() const
{
    return volume_ ? volume_->options().accessFlags() : 0;
}

bool VolumeHolder::takeTreeChanged()
{
    return volume_ && volume_->flags().takeTreeChanged() != 0;
}

std::vector<std::string> VolumeHolder::takeOpenNotices()
{
    std::vector<std::string> notices;
    if (volume_ != nullptr)
        for (std::string& notice : volume_->sentences().openNotices())
            if (notice != toldAtOpen_)
                notices.push_back(std::move(notice));
    toldAtOpen_.clear();
    if (!securingNotice_.empty()) {
        notices.push_back(std::move(securingNotice_));
        securingNotice_.clear();
        securingToTell_ = true;
    }
    return notices;
}

void VolumeHolder::openNoticesTold()
{
    if (securingToTell_ && volume_ != nullptr)
        RetireSettledSecuring(*volume_);
    securingToTell_ = false;
}

} // namespace quarn
