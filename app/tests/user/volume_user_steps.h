// The steps of the volume journeys: a volume of pictures made with the engine before the program
// starts, a category of the Volume tab's tree (the tab itself is brought up by showVolumeTab of
// the file list's support), the title's read-only mark, the entries of an
// open menu, and File, Exit.
//
// Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/file_table.h"
#include "core/store/volume_io_hook.h"
#include "core/tests/crash_points.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace quarn::user {

inline std::vector<uint8_t> bytesOfFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A volume of `pictures` pictures ("<name> 0.bmp" ...) filed under the user's category "Holidays"
// (below "Subject").
inline void makeVolume(const fs::path& path, int pictures, const std::string& name = "beach")
{
    fs::create_directories(path.parent_path());
    const fs::path sources = path.parent_path() / "sources";
    fs::create_directories(sources);
    Volume volume(path.string());
    ASSERT_TRUE(volume.loaded());
    const int holidays = volume.addCategory("Holidays", volume.idArrayAt(CategoryKind::kUser));
    ASSERT_GE(holidays, 0);
    volume.selectCategory(holidays);
    for (int i = 0; i < pictures; ++i) {
        const fs::path picture = sources / (name + " " + std::to_string(i) + ".bmp");
        writeBmp(picture, 48, 36, static_cast<uint32_t>(i));
        FileItem item;
        ASSERT_EQ(volume.addFileByPath(item, picture.c_str()), 1) << volume.lastAddError();
    }
    ASSERT_TRUE(volume.close());
}

// Runs `save` on the volume in a child process that ends, as a kill ends it, at the first `dieAt`
// after the save has synced its journal: the save is cut short and its journal left beside the
// volume, for the next open to undo.
inline void cutShortAfterItsJournal(
    const fs::path& volume, VolumeIoEvent dieAt, const std::function<void()>& save)
{
    static VolumeIoEvent deadly;
    static bool journalSynced;
    deadly = dieAt;
    journalSynced = false;
    testing_support::runChild(0, (volume.parent_path() / "count").string(), [&] {
        setVolumeIoHook([](VolumeIoEvent event, uint32_t bytes) -> uint32_t {
            if (event == VolumeIoEvent::JournalSync)
                journalSynced = true;
            else if (journalSynced && event == deadly)
                testing_support::dieNow();
            return bytes;
        });
        save();
        return 1;
    });
}

// The category shown in the tree (its parents opened as needed).
inline std::optional<Element> showCategory(UserSession& user, const QString& name)
{
    auto named = [](const QString& text) {
        return [text](const Element& e) { return e.kind == QLatin1String("item") && e.text == text; };
    };
    user.settle();
    const Screen now = user.look();
    if (const Element* shown = now.find(named(name)))
        return *shown;
    const std::optional<Element> subject = user.waitFor(named(QStringLiteral("Subject")), "Subject");
    if (!subject)
        return std::nullopt;
    user.click(subject->arrow.isEmpty() ? subject->centre() : subject->arrow.center());
    return user.waitFor(named(name), "the category " + name.toStdString());
}

// Every text of every window now shown, for looking for a word that must not be there.
inline QString everyText(const Screen& screen)
{
    QStringList texts;
    for (const Element& e : screen.elements)
        texts << e.text;
    return texts.join(QLatin1Char('\n'));
}

// Whether the entry (by its text, without its shortcut mark) of the menu open now is enabled;
// nullopt when the menu shows no such entry.
inline std::optional<bool> openMenuEntryEnabled(UserSession& user, const QString& text)
{
    std::optional<bool> enabled;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* entry = s.find([&](const Element& e) {
                return e.kind == QLatin1String("action") && !s.popup.isEmpty() && e.parent == s.popup
                    && QString(e.text).remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0) == text;
            });
            if (entry != nullptr)
                enabled = entry->enabled;
            return entry != nullptr;
        },
        "the entry \"" + text.toStdString() + "\" of the open menu");
    return enabled;
}

// A new category below `parent` (shown in the tree), made with the tree's menu and named by typing.
inline bool createCategoryBelow(UserSession& user, const Element& parent, const QString& name)
{
    user.rightClick(parent);
    if (!user.chooseMenuEntry(QStringLiteral("Create New Category")))
        return false;
    if (!user.waitUntil(
            [](const Screen& s) {
                const Element* edit = s.focused();
                return edit != nullptr && edit->is(QStringLiteral("QLineEdit"))
                    && edit->text == QStringLiteral("New Category");
            },
            "the new category's name to be edited"))
        return false;
    user.press(QStringLiteral("ctrl+a"));
    user.type(name);
    user.press(QStringLiteral("Return"));
    return true;
}

inline bool titleSaysReadOnly(UserSession& user)
{
    return user.windowTitles().join(QLatin1Char('|')).contains(QStringLiteral("(read-only)"));
}

// Exit from the File menu; the program's exit status.
inline std::optional<int> exitFromTheFileMenu(UserSession& user)
{
    if (!user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }))
        return std::nullopt;
    return user.waitForExit();
}

// A disk that can be filled: a small file system of its own when this test may mount one, else
// the store's own seam for tests (QUARN_TEST_NO_ROOM): while its flag file exists every write
// that needs new room fails with ENOSPC, where a full disk makes it fail.
class FillableDisk {
public:
    FillableDisk(UserSession& user, const fs::path& folder)
        : folder_(folder)
    {
        fs::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0777") == 0;
        if (!mounted_) {
            flag_ = user.home() / "no-room";
            user.setEnvironment("QUARN_TEST_NO_ROOM", flag_.string());
        }
    }
    ~FillableDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FillableDisk(const FillableDisk&) = delete;
    FillableDisk& operator=(const FillableDisk&) = delete;

    bool mounted() const { return mounted_; }
    // No room is left (on the small file system, about `leave` bytes: room for a small add, but
    // not for a copy of a volume; the test seam leaves none).
    void fill(uint64_t leave = 0)
    {
        if (!mounted_) {
            std::ofstream(flag_).close();
            return;
        }
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::vector<char> block(64 * 1024, 'x');
        auto roomLeft = [&] {
            struct statvfs fs { };
            return ::statvfs(folder_.c_str(), &fs) == 0 ? static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize
                                                        : 0;
        };
        while ((leave == 0 || roomLeft() > leave + block.size())
            && filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    // Room again.
    void free()
    {
        std::error_code ec;
        fs::remove(mounted_ ? folder_ / "filler" : flag_, ec);
    }

private:
    fs::path folder_;
    fs::path flag_;
    bool mounted_ = false;
};

// The SHA-256 (in hex) of every file kept inside the volume at path, by its name, read back whole
// through the engine from the volume opened for reading only (a save cut short undone in memory);
// empty when it does not open.
inline std::map<std::string, std::string> storedDigests(const fs::path& path)
{
    std::map<std::string, std::string> digests;
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    FileTable* files = volume.loaded() ? storeOf(volume).fileTable() : nullptr;
    if (files == nullptr)
        return digests;
    // The volume is read as the program reads it: its records with the volume lock held.
    RecursiveLockGuard hold(storeOf(volume).lock());
    files->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        FileItemStream stream(&item);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!item.isLinked() && stream.open("rb")) {
            std::vector<char> chunk(1 << 16);
            for (std::int64_t n = 0;
                 (n = stream.read(chunk.data(), static_cast<std::int64_t>(chunk.size()))) > 0;)
                hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(n)));
            digests[item.name()] = hash.result().toHex().toStdString();
        }
        return true;
    });
    return digests;
}

// The SHA-256 (in hex) of a file on disk.
inline std::string digestOfFile(const fs::path& path)
{
    const std::vector<uint8_t> bytes = bytesOfFile(path);
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

} // namespace quarn::user
