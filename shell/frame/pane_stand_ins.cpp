#include "shell/frame/pane_stand_ins.h"

#include "catalogue/file_item.h"
#include "platform/qt/qt_message_target.h"
#include "shell/engine/added_thumbnail.h"

#include <QImage>
#include <QPixmap>
#include <QTreeWidget>

namespace quarn {

namespace {

constexpr uint32_t kThumbnailMade = 0x43F + 0x100;

} // namespace

// ---------------------------------------------------------------------------------------------
// LeftPaneStandIn

LeftPaneStandIn::LeftPaneStandIn(QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("LeftForm"));
    const char* const texts[] = { "Volume", "Files ", "News ", "Web " };
    for (const char* text : texts) {
        auto* tree = new QTreeWidget(this);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        addTab(tree, QString::fromLatin1(text));
        setTabToolTip(count() - 1, QString::fromLatin1(text));
    }
    setDocumentMode(true);
}

QTreeWidget* LeftPaneStandIn::tree(int page) const
{
    if (page == kCategoryPage && categoryTree_ != nullptr)
        return categoryTree_;
    return qobject_cast<QTreeWidget*>(widget(page));
}

void LeftPaneStandIn::setCategoryPage(QWidget* page, QTreeWidget* tree)
{
    QWidget* old = widget(kCategoryPage);
    const QString text = tabText(kCategoryPage);
    removeTab(kCategoryPage);
    delete old;
    insertTab(kCategoryPage, page, text);
    setTabToolTip(kCategoryPage, text);
    categoryTree_ = tree;
    setCurrentIndex(kCategoryPage);
}

void LeftPaneStandIn::refreshActivePage()
{
    if (currentIndex() == kCategoryPage || currentIndex() == kFolderPage)
        ++refreshes_;
    if (currentIndex() == kCategoryPage && categoryRefresh_)
        categoryRefresh_();
}

// ---------------------------------------------------------------------------------------------
// FileViewStandIn

FileViewStandIn::FileViewStandIn(QWidget* parent)
    : QListWidget(parent)
    , target_(std::make_unique<QtMessageTarget>([this](const Message& m) { return OnVolumeMessage(m); }))
{
    setObjectName(QStringLiteral("ThumbnailView"));
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    setGridSize(QSize(kThumbnailSide + 24, kThumbnailSide + 28));
    setWordWrap(true);
    thread_ = std::thread([this] { ThumbnailLoop(); });
}

FileViewStandIn::~FileViewStandIn()
{
    StopThumbnails();
    target_->close();
}

MessageTarget& FileViewStandIn::volumeListTarget()
{
    return *target_;
}

void FileViewStandIn::StopThumbnails()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

LParam FileViewStandIn::OnVolumeMessage(const Message& message)
{
    switch (message.id) {
    case kEmptyVolumeList: {
        std::lock_guard<std::mutex> guard(mutex_);
        ++generation_;
        jobs_.clear();
        clear();
        return 0;
    }
    case kAddVolumeFile: {
        const auto* file = reinterpret_cast<const FileItem*>(message.wParam);
        if (file == nullptr)
            return 0;
        auto* item = new QListWidgetItem(QString::fromStdString(file->name()), this);
        item->setSizeHint(gridSize());
        std::lock_guard<std::mutex> guard(mutex_);
        if (!stop_) {
            jobs_.push_back({ generation_, row(item), std::make_unique<FileItem>(*file) });
            wake_.notify_one();
        }
        return 0;
    }
    case kVolumeListFilled:
        ++filled_;
        return 0;
    case kThumbnailMade: {
        std::deque<MadeThumbnail> made;
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            made.swap(made_);
            generation = generation_;
        }
        for (const MadeThumbnail& m : made) {
            QListWidgetItem* at = item(m.row);
            const AddedThumbnail& t = m.thumbnail;
            if (m.generation != generation || at == nullptr || t.empty())
                continue; // the list was emptied since
            const QImage rows(t.bits.data(), t.width, t.height, t.rowBytes, QImage::Format_RGB555);
            at->setIcon(QIcon(QPixmap::fromImage(rows.mirrored(false, true))));
            ++thumbnailsShown_;
        }
        return 0;
    }
    default:
        return 0;
    }
}

void FileViewStandIn::ThumbnailLoop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        MadeThumbnail made;
        made.generation = job.generation;
        made.row = job.row;
        if (!MakeAddedThumbnail(*job.file, kThumbnailSide, made.thumbnail))
            continue;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            made_.push_back(std::move(made));
        }
        target_->post(kThumbnailMade, 0, 0);
    }
}

} // namespace quarn
