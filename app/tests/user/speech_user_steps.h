// The steps of the Speech Options sheet that the speech journeys share: its Advanced page, the
// box that lets the program speak, and the text to say typed into its box.
//
// Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "app/tests/user/user_session.h"

#include <gtest/gtest.h>

namespace quarn::user {

// On the open Speech Options sheet: opens the Advanced page, ticks "Enable Speech on File
// Display", types the words to say over what its box held and adds each tag by its button ("Name"
// adds "<Name/>"), as a user does: the box takes no typed angle brackets. False (the test has
// failed) when a control does not show.
inline bool enableSpeechSaying(UserSession& user, const QString& words, const QStringList& tags = {})
{
    std::optional<Element> advanced = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Advanced"; },
        "the Advanced page");
    if (!advanced)
        return false;
    user.click(*advanced);
    std::optional<Element> enable = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget")
                && e.text == QLatin1String("Enable Speech on File Display");
        },
        "the box that lets the program speak");
    if (!enable)
        return false;
    user.click(QPoint(enable->rect.left() + 8, enable->rect.center().y()));
    std::optional<Element> box = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QPlainTextEdit")) && e.enabled;
        },
        "the text to say");
    if (!box)
        return false;
    user.click(*box);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(words);
    for (const QString& tag : tags) {
        std::optional<Element> button = user.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QPushButton"))
                    && e.text == tag && e.enabled;
            },
            "the tag button " + tag.toStdString());
        if (!button)
            return false;
        user.click(*button);
    }
    return true;
}

} // namespace quarn::user
