// Every text whole: the main window as a new user first sees it, the dialogs of an import
// ("Import Files Into Volume", "Add Files to Volume", "Adding files" with a long status line)
// and those of the category tree's menu for a long name (its aliases, its properties, its
// security), are walked: each label, button, check box, group box title, tab and column heading shown
// must have at least the room its size hint asks for, and the category tree's names must fit
// their column. Pictures of the windows go to the build's test outputs.
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "options/ui/category_aliases_dlg.h"
#include "options/ui/volume_props.h"
#include "security/ui/confirm_vol_security_dlg.h"
#include "shell/controls/add_files_to_volume_dlg.h"
#include "shell/controls/adding_files_dlg.h"
#include "shell/controls/import_files.h"
#include "shell/controls/title_room.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTreeView>

#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// What a widget shows and the room it would need, when it has less.
std::string describe(const QWidget* w, const QString& text, QSize need, QSize has)
{
    return QStringLiteral("%1 \"%2\" (%3) needs %4 x %5, has %6 x %7")
        .arg(QString::fromLatin1(w->metaObject()->className()), text, w->objectName())
        .arg(need.width())
        .arg(need.height())
        .arg(has.width())
        .arg(has.height())
        .toStdString();
}

// The texts of a window shown cut short.
std::vector<std::string> cutTexts(QWidget* window)
{
    std::vector<std::string> cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() < 1)
            continue;
        QString text;
        QSize need;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->wordWrap())
                continue;
            text = label->text();
            need = label->sizeHint();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
            need = button->sizeHint();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            need = QSize(group->minimumSizeHint().width(), 0);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // Tabs that need scroll arrows: the bar is narrower than its tabs whole.
            if (tabs->sizeHint().width() > tabs->width())
                cut.push_back(describe(w, tabs->tabText(0), tabs->sizeHint(), tabs->size()));
            for (int i = 0; i < tabs->count(); ++i)
                if (!tabs->rect().contains(tabs->tabRect(i)))
                    cut.push_back(describe(w, tabs->tabText(i), tabs->tabRect(i).size(), tabs->size()));
            continue;
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                const int hint = header->sectionSizeHint(i);
                if (header->sectionSize(i) < hint)
                    cut.push_back(
                        describe(w, header->model()->headerData(i, header->orientation()).toString(),
                            QSize(hint, 0), QSize(header->sectionSize(i), 0)));
            }
            continue;
        } else {
            continue;
        }
        if (need.width() > w->width() || need.height() > w->height())
            cut.push_back(describe(w, text, need, w->size()));
    }
    return cut;
}

void save(QWidget* window, const char* name)
{
    window->grab().save(QString::fromStdString((outputFolder() / name).string()));
}

TEST(TextsFit, TheMainWindowShowsEveryTextWhole)
{
    StartedProgram program;
    CMainFrame* frame = program.frame();
    // A picture in the volume fills the index categories ("Date - Created" and the like).
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures";
    FileItem added;
    ASSERT_EQ(program.volume()->addLinkByPath(added, writePictures(folder, 1).front().c_str()), 1);
    program.page()->RebuildTree(true);
    // The index branch open, as a user opens it to look for dates.
    CheckTreeWidget* tree = program.page()->tree();
    tree->expandAll();
    QCoreApplication::processEvents();
    save(frame, "texts-main-window.png");
    EXPECT_EQ(cutTexts(frame), std::vector<std::string> {});
    // The categories' names fit their column ("Date - Created", not "Date - Cre...").
    EXPECT_GE(tree->header()->sectionSize(0), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0));
    EXPECT_EQ(tree->textElideMode(), Qt::ElideNone);
}

TEST(TextsFit, TheImportDialogsShowEveryTextWhole)
{
    StartedProgram program;
    AddFilesOpenDlg open(program.volume(), &program.app().settings(), program.frame());
    open.show();
    QCoreApplication::processEvents();
    save(&open, "texts-import-files.png");
    EXPECT_EQ(cutTexts(&open), std::vector<std::string> {});
    open.close();

    AddFilesToVolumeDlg add(program.volume(), &program.app().settings(), nullptr, program.frame());
    add.show();
    QCoreApplication::processEvents();
    save(&add, "texts-add-files-to-volume.png");
    EXPECT_EQ(cutTexts(&add), std::vector<std::string> {});
    add.close();

    // The adding's status line at its longest: terabytes of bytes, tens of thousands of files.
    AddingFilesDlg adding(program.volume(), Volume::kAddLink, 64, 64, program.frame());
    adding.show();
    adding.statusLabel()->setText(
        QString::fromStdString(AddFilesJob::StepStatus(1234567890123, 9876543210987, 16560, 20000)));
    QCoreApplication::processEvents();
    save(&adding, "texts-adding-files.png");
    EXPECT_EQ(cutTexts(&adding), std::vector<std::string> {});
    adding.hide();
}

TEST(TextsFit, TheCategoryMenusDialogsShowTheirTitlesAndTextsWhole)
{
    StartedProgram program;
    Volume* volume = program.volume();
    const std::string name = "Jardin d'hiver et potager";
    const int id = volume->addCategory(name.c_str(), volume->idArrayAt(CategoryKind::kUser));
    ASSERT_GE(id, 0);
    EditAliasesDlg aliases(volume, id, name, {}, program.frame());
    CategoryPropsDlg properties(*volume, id, program.frame());
    ConfirmVolSecurityDlg security(
        QString::fromLatin1(ConfirmVolSecurityDlg::kDisableTitle), "Subject/" + name, program.frame());
    for (QDialog* dialog : std::initializer_list<QDialog*> { &aliases, &properties, &security }) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        QCoreApplication::processEvents();
        save(dialog, ("texts-" + dialog->objectName().toStdString() + ".png").c_str());
        EXPECT_EQ(cutTexts(dialog), std::vector<std::string> {});
        // As wide as its title needs on a title bar.
        EXPECT_GE(dialog->width(), TitleRoom::WidthFor(dialog->windowTitle()));
        dialog->hide();
    }
}

} // namespace
} // namespace quarn
