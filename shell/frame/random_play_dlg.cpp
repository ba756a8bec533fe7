/*
 * Lets the user pick categories and starts a slide show from their files. The constructor stops
 * the running show, fills the tree and restores the last choice from two file-wide variables;
 * accept writes the choice back, checks it and hands the player a function that looks the files
 * up. Each refusal in accept tells the user why and returns before QDialog::accept, which keeps
 * the dialog open.
 */
#include "shell/frame/random_play_dlg.h"

#include "catalogue/category_file_lists.h"
#include "catalogue/file_item.h"
#include "media/settings/slideshow_settings.h"
#include "media/ui/slide_show_player.h"
#include "shell/controls/category_tree.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include <set>

namespace quarn {

namespace {

// What the user chose last, kept while the program runs. A show takes the files of the categories
// below a chosen one until the user says otherwise.
std::set<int> gChecked;
bool gSubCategories = true;

} // namespace

RandomPlayDlg::RandomPlayDlg(bool random, Volume* volume, SlideShowPlayer& player,
    std::function<void(const std::string&)> tell, QWidget* parent)
    : QDialog(parent)
    , random_(random)
    , volume_(volume)
    , player_(player)
    , tell_(std::move(tell))
{
    setWindowTitle(QStringLiteral("Random Play"));
    // The show that runs now ends: its windows close and its files are let go.
    player_.Stop();
    auto* layout = new QVBoxLayout(this);
    auto* from = new QGroupBox(QStringLiteral(" From "), this);
    auto* fromLayout = new QVBoxLayout(from);
    tree_ = new CategoryTree(from);
    tree_->setObjectName(QString::number(kTreeId));
    tree_->CreateImageLists();
    tree_->SetMode(1);
    tree_->FillTree(volume_);
    tree_->expandAll();
    // Runs after FillTree, since the marks belong to the items it creates. A remembered id that
    // has no item in the tree is passed over.
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
        CheckTreeWidget::setChecked(item, gChecked.count(CategoryTree::categoryId(item)) != 0);
    fromLayout->addWidget(tree_);
    layout->addWidget(from);
    subCategories_ = new QCheckBox(QStringLiteral("Include files in Sub-Categories"), this);
    subCategories_->setObjectName(QString::number(kSubCategoriesId));
    subCategories_->setChecked(gSubCategories);
    layout->addWidget(subCategories_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &RandomPlayDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::vector<FileItem> RandomPlayDlg::FilesOf(Volume* volume, const std::vector<int>& categories, bool sub)
{
    // Without a volume the list is empty.
    if (volume == nullptr)
        return {};
    return FilesInCategories(*volume, categories, sub);
}

void RandomPlayDlg::accept()
{
    player_.Stop();
    // Kept before the checks below, so the box is remembered even when the start is refused; the
    // categories are kept only once the settings allow some kind of file. Cancel changes neither.
    gSubCategories = subCategories_->isChecked();
    const SlideshowSettings settings = SlideshowSettings::Get();
    if (!settings.showImages && !settings.showMovies && !settings.showAudio) {
        tell_(kNoKindsText);
        return;
    }
    std::vector<int> categories;
    // Emptied before it is refilled, so categories unchecked this time are forgotten. With nothing
    // checked it stays empty, and the next dialog opens without marks.
    gChecked.clear();
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
        if (CheckTreeWidget::isChecked(item)) {
            categories.push_back(CategoryTree::categoryId(item));
            gChecked.insert(categories.back());
        }
    if (categories.empty()) {
        tell_(kNoCategoriesText);
        return;
    }
    // The files are looked up again before every step, so files removed meanwhile drop out.
    Volume* volume = volume_;
    // The function below captures copies and not the dialog, because the show goes on after the
    // dialog has closed. A later change of gSubCategories does not reach a running show, but the
    // volume must live as long as the show uses it.
    const bool sub = gSubCategories;
    auto source = [volume, categories, sub] { return FilesOf(volume, categories, sub); };
    if (!player_.StartFiles(std::move(source), random_, SlideShowPlayer::StartNotes::kCallerTells)) {
        tell_(kNoFilesText);
        return;
    }
    QDialog::accept();
}

} // namespace quarn
