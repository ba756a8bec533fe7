// UiProbe: a read-only view of what the program shows, for the tests that use the program as a
// user does. When the environment variable QUARN_UI_PROBE names a socket path, the program listens
// there (owner-only) and answers each line "dump" with one JSON document describing every visible
// window: its widgets, their texts, states and places on the screen, the items visible in its item
// views, the tabs of its tab bars, the entries of its menus and the sections of its headers.
//
// The probe only tells where things are and what they say, as an accessibility tree does; it never
// acts on a widget. Tests act through the X server (keys to the focused window, clicks at a place
// on the screen) and find the place here.
//
// Ownership: the probe owns its server; it must be destroyed before the QApplication.
// Threads: user-interface thread only (checked: UiThreadOnly; answers run from its event loop, modal loops
// included).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QObject>

#include <memory>

class QLocalServer;

namespace quarn {

class UiProbe : public QObject {
    UiThreadOnly uiThread_;

public:
    // The environment variable that names the socket; unset, no probe is made.
    static constexpr const char* kEnvironmentName = "QUARN_UI_PROBE";

    // The probe asked for by the environment, listening; null when none is asked for or the
    // socket cannot be made (said on standard error: the test that asked for it waits in vain).
    [[nodiscard]] static std::unique_ptr<UiProbe> FromEnvironment();
    ~UiProbe() override;

    // The JSON document answered to "dump".
    static QByteArray Dump();

private:
    UiProbe();
    void answer();

    QLocalServer* server_ = nullptr;
};

} // namespace quarn
