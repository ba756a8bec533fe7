// Steps through the setup wizard a first start shows, as a user takes them: the page a heading
// names, and Next with every question on the way answered.
// Test-only; called from the test's thread with the session the test owns.
#pragma once

#include "app/tests/user/user_session.h"

#include <gtest/gtest.h>

#include <optional>

namespace quarn::user {

inline const QString kWizardTitle = QStringLiteral("Quarn Setup Wizard");

// The message box the screen shows, none when none is there.
inline const Element* wizardMessage(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
    });
}

// Whether the wizard shows the page of that heading with no message in the way.
inline bool onWizardPage(const Screen& s, const QString& heading)
{
    const Element* window = s.window(kWizardTitle);
    return window != nullptr && wizardMessage(s) == nullptr
        && s.widget(QStringLiteral("QLabel"), heading, window) != nullptr;
}

// Next, every message on the way answered with Yes (or OK), until the page of that heading shows.
inline void wizardNext(UserSession& user, const QString& heading)
{
    ASSERT_TRUE(user.clickButton(kWizardTitle, QStringLiteral("Next >")));
    for (int round = 0; round < 10; ++round) {
        const std::optional<Screen> screen = user.waitUntil(
            [&](const Screen& s) { return wizardMessage(s) != nullptr || onWizardPage(s, heading); },
            "a message or the page " + heading.toStdString());
        ASSERT_TRUE(screen);
        const Element* box = wizardMessage(*screen);
        if (box == nullptr)
            return;
        const Element* yes = screen->button(QStringLiteral("Yes"), box);
        const Element* ok = screen->button(QStringLiteral("OK"), box);
        ASSERT_TRUE(yes != nullptr || ok != nullptr);
        user.click(yes != nullptr ? *yes : *ok);
        user.settle();
    }
}

} // namespace quarn::user
