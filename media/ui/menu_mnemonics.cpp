#include "media/ui/menu_mnemonics.h"

#include "platform/qt/ui_thread.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include <vector>

namespace quarn {

namespace {

// The key of an entry's mnemonic (upper case), 0 when it has none.
int mnemonicKey(const QAction* action)
{
    const QKeySequence key = QKeySequence::mnemonic(action->text());
    return key.isEmpty() ? 0 : (key[0].toCombined() & 0xffff);
}

class MnemonicKeys : public QObject {
public:
    explicit MnemonicKeys(QMenu& menu)
        : QObject(&menu)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::AltModifier)) != Qt::NoModifier
            || key->text().size() != 1)
            return false;
        const int wanted = key->text().at(0).toUpper().unicode();
        bool carried = false;
        std::vector<QAction*> enabled;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible() || mnemonicKey(action) != wanted)
                continue;
            carried = true;
            if (action->isEnabled())
                enabled.push_back(action);
        }
        if (!carried)
            return false;
        if (enabled.empty())
            return true; // only greyed entries have the key
        if (enabled.size() == 1) {
            // The one entry that can run: lit and run as Return runs it (a sub-menu opens).
            menu->setActiveAction(enabled.front());
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &enter);
            return true;
        }
        // Several: the next one after the entry lit now, round to the first.
        size_t next = 0;
        for (size_t i = 0; i < enabled.size(); ++i)
            if (enabled[i] == menu->activeAction())
                next = (i + 1) % enabled.size();
        menu->setActiveAction(enabled[next]);
        return true;
    }
};

} // namespace

void CycleSharedMnemonics(QMenu& menu)
{
    AssertOnUiThread();
    menu.installEventFilter(new MnemonicKeys(menu));
    for (QAction* action : menu.actions())
        if (QMenu* sub = action->menu())
            CycleSharedMnemonics(*sub);
}

} // namespace quarn
