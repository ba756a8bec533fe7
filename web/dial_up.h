// RasApi: the program's dial-up binding. It looks up a dial-up backend at run time, so the
// program starts where there is none; dial-up is then unavailable: connect and hang up do nothing
// and return false, and the reason is there for the commands to show. It also keeps the offline
// flag that the File menu's Offline Mode toggles for the web functions.
//
// This platform has no dial-up backend today, so the lookup finds none.
//
// Ownership: the application owns one. Threads: user-interface thread only (checked: OwnerThread):
// the thread that makes the binding owns it, and every member but the constructor asserts so.
#pragma once

#include "platform/owner_thread.h"

#include <memory>
#include <string>

namespace quarn {

// A platform's dial-up service (connect and hang up with its own dialogs).
class DialUpBackend {
public:
    virtual ~DialUpBackend() = default;
    [[nodiscard]] virtual bool connect() = 0;
    [[nodiscard]] virtual bool hangUp() = 0;
};

class RasApi {
public:
    static constexpr const char* kUnavailable = "Dial-up networking is not available on this system.";

    // Binds the backend that this platform offers, if any.
    RasApi();
    // A given backend (null: none).
    explicit RasApi(std::unique_ptr<DialUpBackend> backend);
    ~RasApi();
    RasApi(const RasApi&) = delete;
    RasApi& operator=(const RasApi&) = delete;

    bool isAvailable() const;
    // Why dial-up cannot be used; empty when it can.
    std::string unavailableReason() const;
    // Dials; true when connected. Without a backend nothing happens and the answer is false.
    [[nodiscard]] bool connect();
    // Ends the active connection; false without a backend.
    [[nodiscard]] bool hangUp();
    void setOfflineMode(bool offline);
    bool isOffline() const;

private:
    OwnerThread owner_;
    std::unique_ptr<DialUpBackend> backend_ GUARDED_BY(owner_);
    bool offline_ GUARDED_BY(owner_) = false;
};

// The dial-up backend of this platform, looked up at run time; null when there is none.
std::unique_ptr<DialUpBackend> FindDialUpBackend();

} // namespace quarn
