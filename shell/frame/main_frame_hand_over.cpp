// The main window's captures: the notification-area icon, the capture picker it starts, and the
// hand-over of addresses from other programs (the capture socket and the hand-over value), each
// stored as a bookmark of the open volume and announced in turn.
#include "shell/frame/frame_hand_over.h"

#include "shell/frame/main_frame.h"

#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "platform/capture_hand_over.h"
#include "platform/qt/qt_message_target.h"
#include "platform/registry.h"
#include "resources/icons.h"
#include "resources/resource_ids.h"
#include "shell/controls/window_picker.h"
#include "shell/engine/shell_messages.h"
#include "shell/exchange/exchange_commands.h"
#include "shell/frame/frame_host.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace quarn {

namespace {

std::string handOverKeyPath()
{
    return std::string(Profile::kCompanyKey) + "\\" + CMainFrame::kHandOverKey;
}

} // namespace

FrameHandOver::FrameHandOver(CMainFrame& frame, FrameHost& host)
    : frame_(frame)
    , host_(host)
{ }

FrameHandOver::~FrameHandOver()
{
    stop();
}

void FrameHandOver::stop()
{
    // The listener's worker waits on the queue and posts to the frame's target: the queue lets
    // every wait go, then the worker is joined.
    if (handOverQueue_)
        handOverQueue_->close();
    handOverListener_.reset();
}

void FrameHandOver::createTrayIcon()
{
    if (!host_.frameOptions().trayIcon || !QSystemTrayIcon::isSystemTrayAvailable()) {
        DebugPrintf("frame: no notification area, no capture icon\n");
        return;
    }
    tray_ = new QSystemTrayIcon(ResourceIcon(res::kCaptureIcon), &frame_);
    tray_->setToolTip(QString::fromLatin1(CMainFrame::kTrayTip));
    QObject::connect(
        tray_, &QSystemTrayIcon::activated, &frame_, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                frame_.messageTarget().post(kMsgTrayIcon, 0, kTrayLeftButtonUp);
        });
    tray_->show();
}

void FrameHandOver::startHandOver()
{
    if (!host_.frameOptions().handOver)
        return;
    HandOverListener::Options options;
    options.socketPath = host_.frameOptions().handOverSocket;
    Registry& store = host_.userStore();
    MessageTarget* target = &frame_.messageTarget();
    handOverQueue_ = std::make_unique<HandOverQueue>();
    HandOverQueue* queue = handOverQueue_.get();
    handOverListener_
        = std::make_unique<HandOverListener>(options, [&store, target, queue](const std::string& address) {
              // Runs on the listener's thread; the store serialises its callers. The peer is answered
              // once the frame has stored the address (or could not).
              store.writeString(handOverKeyPath(), "", address);
              const uint64_t ticket = queue->put(address);
              if (ticket == 0)
                  return false;
              target->post(kMsgCaptureHandOver, 0, 0);
              return queue->wait(ticket, std::chrono::milliseconds(CMainFrame::kHandOverStoreWaitMs));
          });
    std::string error;
    if (!handOverListener_->start(&error)) {
        DebugPrintf("frame: capture hand-over not available: %s\n", error.c_str());
        handOverListener_.reset();
        return;
    }
    // Other programs find the hand-over through this value.
    store.writeString(
        Profile::kCompanyKey, CMainFrame::kActiveWindowValue, handOverListener_->socketPath().string());
    store.flush();
}

bool FrameHandOver::handOverListening() const
{
    return handOverListener_ != nullptr && handOverListener_->running();
}

std::string FrameHandOver::handOverSocketPath() const
{
    return handOverListener_ ? handOverListener_->socketPath().string() : std::string();
}

void FrameHandOver::StartCapturePicker()
{
    if (frame_.exchangeCommands() == nullptr)
        return;
    if (!WindowPicker::available()) {
        frame_.exchangeCommands()->CaptureScreenDump(); // nothing can be picked here: the whole screen
        return;
    }
    if (!picker_)
        picker_ = std::make_unique<WindowPicker>();
    // Start tells the user why it cannot pick, when it cannot.
    (void)picker_->Start([this](const WindowPicker::Picked& picked) {
        const bool rectangle = picked.rectangle;
        const uint32_t window = rectangle ? 0 : picked.window;
        const QRect area = rectangle ? picked.area() : picked.rect;
        const std::string title
            = rectangle ? std::string(CMainFrame::kRectangleTitle) : picked.title.toStdString();
        // The picture is taken once the picker has let the pointer go and returned.
        QTimer::singleShot(0, &frame_, [this, window, area, title] {
            if (frame_.exchangeCommands() != nullptr)
                frame_.exchangeCommands()->CaptureScreenArea(window, area, title);
            frame_.raise();
            frame_.activateWindow();
        });
    });
}

void FrameHandOver::ReadHandOverValue()
{
    Registry& store = host_.userStore();
    const std::string path = handOverKeyPath();
    if (!store.keyExists(path))
        store.createKey(path);
    std::string value = store.readString(path, "", "");
    if (value.size() > CMainFrame::kHandOverBytes - 1)
        value.resize(CMainFrame::kHandOverBytes - 1);
    handOver_ = value;
}

void FrameHandOver::CaptureHandOver()
{
    // Every address the socket brought, in order, each stored before its peer hears of it; a value
    // written by anything else is read from the settings as it stands.
    bool fromSocket = false;
    while (handOverQueue_) {
        std::optional<HandOverQueue::Pending> next = handOverQueue_->take();
        if (!next)
            break;
        fromSocket = true;
        handOver_ = next->address.substr(0, CMainFrame::kHandOverBytes - 1);
        const bool stored = StoreHandOver();
        handOverQueue_->finish(next->ticket, stored);
        if (stored)
            handOverAnnouncements_.push_back(handOver_);
    }
    if (!fromSocket) {
        ReadHandOverValue();
        if (!StoreHandOver() && HandOverListener::checkAddress(handOver_) != HandOverVerdict::Accepted)
            return;
        handOverAnnouncements_.push_back(handOver_);
    }
    if (handOverShowing_)
        return; // the announcement on the screen shows the others when it is closed
    handOverShowing_ = true;
    while (!handOverAnnouncements_.empty()) {
        const std::string address = handOverAnnouncements_.front();
        handOverAnnouncements_.erase(handOverAnnouncements_.begin());
        host_.showInformation("Adding bookmark " + address);
    }
    handOverShowing_ = false;
}

bool FrameHandOver::StoreHandOver()
{
    // The value may have been written by anything that can write the settings: it is checked as
    // the listener checks what it takes.
    HandOverVerdict verdict = HandOverListener::checkAddress(handOver_);
    if (verdict != HandOverVerdict::Accepted) {
        DebugPrintf("frame: hand-over value refused: %s\n", handOverVerdictText(verdict));
        return false;
    }
    if (frame_.exchangeCommands() == nullptr
        || !frame_.exchangeCommands()->StoreBookmark(handOver_, std::string(), nullptr)) {
        DebugPrintf("frame: the handed-over address could not be stored\n");
        return false;
    }
    // Kept on disk at once: the other program has been told it is.
    if (Volume* volume = host_.openVolume())
        volume->flush(-1);
    return true;
}

} // namespace quarn
