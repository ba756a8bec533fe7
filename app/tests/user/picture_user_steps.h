// Steps of the journeys that look at pictures as a user does: a folder of pictures imported
// through the File menu's import dialog into a category, the category shown in the volume's
// category tree, and the thumbnail cells and pictures found on grabs of the screen by their
// colours.
#pragma once

#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn::user {

// Imports every file of the folder (the dialog's "All Files" type) into the category ticked in
// the dialog's tree, linked to the originals; true once the dialog has closed and the adding is
// over.
inline bool importFolderIntoCategory(UserSession& user, const fs::path& folder, const QString& category)
{
    constexpr const char* kDialog = "Import Files Into Volume";
    if (!user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kImportFiles) })
        || !user.waitForWindow(QString::fromLatin1(kDialog)))
        return false;
    user.settle();
    Screen screen = user.look();
    const Element* dialog = screen.window(QString::fromLatin1(kDialog));
    // Every file, not only the types the picture filter names (the dialog shows the filters'
    // names without their patterns).
    auto everyFile = [](const QString& text) { return text.startsWith(QStringLiteral("All Files")); };
    const Element* types = screen.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QComboBox"))
            && e.window == dialog->id && std::any_of(e.entries.begin(), e.entries.end(), everyFile);
    });
    if (types == nullptr) {
        ADD_FAILURE() << "no file type box in the import dialog";
        return false;
    }
    user.click(*types);
    const std::optional<Element> all
        = user.waitFor([&](const Element& e) { return e.kind == QLatin1String("item") && everyFile(e.text); },
            "the entry \"All Files\"");
    if (!all)
        return false;
    user.click(*all);
    user.settle();
    // The category ticked by hand: automatic categorisation off first (a click on its box).
    screen = user.look();
    const Element* automatic = screen.button(QStringLiteral("Automatic Categorisation"));
    if (automatic == nullptr) {
        ADD_FAILURE() << "no automatic categorisation box";
        return false;
    }
    if (automatic->checked == 1)
        user.click(QPoint(automatic->rect.left() + 8, automatic->rect.center().y()));
    // The tree takes ticks once the box is clear (it is greyed while the box is ticked): a click
    // before that is lost, and the files would go into no category.
    const std::optional<Element> tree = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("1560") && e.enabled;
        },
        "the import dialog's category tree to take ticks");
    if (!tree)
        return false;
    // The category among the dialog's own items: the main window behind it shows its category
    // tree too, where a click is refused while the dialog is up. Clicked once it stands still
    // (the dialog sizes its lists after it shows).
    const auto inDialog = [&](const Element& e) {
        return e.kind == QLatin1String("item") && e.parent == tree->id && e.text == category;
    };
    const std::optional<Element> target = user.waitForSteady(
        inDialog, "the category \"" + category.toStdString() + "\" in the import dialog");
    if (!target)
        return false;
    if (target->checked != 2)
        user.click(target->box.center());
    if (!user.waitFor([&](const Element& e) { return inDialog(e) && e.checked == 2; },
            "the category \"" + category.toStdString() + "\" ticked in the import dialog"))
        return false;
    const std::optional<Element> name = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("fileNameEdit");
        },
        "the file name box");
    if (!name)
        return false;
    user.click(*name);
    user.type(QString::fromStdString(folder.string()));
    user.settle();
    // The name box's completion list takes the first click: put it away.
    const Screen typed = user.look();
    if (!typed.popup.isEmpty() && typed.popup != QLatin1String("0"))
        user.press(QStringLiteral("Escape"));
    user.settle();
    if (!user.clickButton(QString::fromLatin1(kDialog), QStringLiteral("Import")))
        return false;
    return user
        .waitUntil(
            [](const Screen& s) { return s.modalWindow.isEmpty() || s.modalWindow == QLatin1String("0"); },
            "the import to end", 60s)
        .has_value();
}

// Shows the files of a category: the Volume tab, then a click on the category in its tree once
// the tree has been laid out (it fills and opens its branches as the tab comes up); true once
// the category is the tree's current item.
inline bool showCategory(UserSession& user, const QString& category)
{
    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("Volume");
        },
        "the Volume tab");
    if (!tab)
        return false;
    user.click(*tab);
    auto inTree = [&](const Element& e) {
        return e.kind == QLatin1String("item") && e.text == category && !e.box.isEmpty();
    };
    if (!user.waitFor(inTree, "the category \"" + category.toStdString() + "\" in the tree"))
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        user.settle();
        const Screen screen = user.look();
        const Element* item = screen.find(inTree);
        if (item == nullptr)
            continue;
        user.click(*item);
        for (int look = 0; look < 50; ++look) {
            const Screen now = user.look();
            const Element* shown = now.find(inTree);
            if (shown != nullptr && shown->current)
                return true;
            std::this_thread::sleep_for(100ms);
        }
    }
    user.keepScreen("category-not-shown");
    ADD_FAILURE() << "the category \"" << category.toStdString()
                  << "\" did not become the tree's current item";
    return false;
}

// The thumbnail cells on the screen: the items of the file list, which tell their columns (size,
// type, date, resolution ...).
inline std::vector<Element> fileCells(const Screen& screen)
{
    std::vector<Element> cells;
    for (const Element* e :
        screen.all([](const Element& e) { return e.kind == QLatin1String("item") && e.columns.size() > 3; }))
        cells.push_back(*e);
    return cells;
}

// The width and height a cell's resolution column tells ("96 x 64 pixels (24 bits)").
inline QSize resolutionOf(const Element& cell)
{
    for (const QString& column : cell.columns) {
        const QStringList parts = column.split(QLatin1Char(' '));
        if (parts.size() >= 4 && parts[1] == QLatin1String("x") && parts[3] == QLatin1String("pixels"))
            return QSize(parts[0].toInt(), parts[2].toInt());
    }
    return {};
}

// The plain colours the fixtures are painted in, as a letter: 'R'ed, 'G'reen, 'B'lue, 'Y'ellow;
// '.' for anything else.
inline char colourLetter(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 170 && g > 170 && b < 90)
        return 'Y';
    if (r > 170 && g < 90 && b < 90)
        return 'R';
    if (g > 150 && r < 90 && b < 90)
        return 'G';
    if (b > 170 && r < 90 && g < 90)
        return 'B';
    return '.';
}

// The bounding box of the areas of an image painted in the given colour letters (pixels whose
// 3 x 3 neighbourhood is all of one such colour), rows above `fromRow` left out.
inline QRect colouredArea(const QImage& image, const std::string& letters, int fromRow = 0)
{
    QRect box;
    for (int y = std::max(1, fromRow + 1); y + 1 < image.height(); ++y)
        for (int x = 1; x + 1 < image.width(); ++x) {
            const char c = colourLetter(image.pixel(x, y));
            if (letters.find(c) == std::string::npos)
                continue;
            bool solid = true;
            for (int dy = -1; dy <= 1 && solid; ++dy)
                for (int dx = -1; dx <= 1 && solid; ++dx)
                    solid = colourLetter(image.pixel(x + dx, y + dy)) == c;
            if (solid)
                box |= QRect(x - 1, y - 1, 3, 3);
        }
    return box;
}

// The colour letters in the middle of the four quarters of the area: top-left, top-right,
// bottom-left, bottom-right.
inline std::string quarterLetters(const QImage& image, const QRect& area)
{
    std::string letters;
    for (int q = 0; q < 4; ++q) {
        const int x = area.left() + area.width() / 4 + (q % 2) * area.width() / 2;
        const int y = area.top() + area.height() / 4 + (q / 2) * area.height() / 2;
        letters += colourLetter(image.pixel(x, y));
    }
    return letters;
}

// The largest difference of the red, green and blue of two colours.
inline int colourDistance(QRgb a, QRgb b)
{
    return std::max(
        { std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

} // namespace quarn::user
