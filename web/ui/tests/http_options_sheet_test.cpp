// What the "WEB-Scan Settings" sheet does with values it cannot store: a proxy without a server or
// with a port outside 1 to 65535, and a ticked limit with no number. OK and Apply refuse them with
// the control named and focused, and nothing reaches the settings or the scanner until they are
// mended.
#include "web/ui/http_options_sheet.h"

#include "shell/app/web_scanner_setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

QApplication* application()
{
    static int argc = 1;
    static char name[] = "http_options_sheet_test";
    static char* argv[] = { name, nullptr };
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
    return static_cast<QApplication*>(QApplication::instance());
}

// The scanner side: what the sheet handed over.
class RecordingScanner : public WebScannerPort {
public:
    void attachWorkers() override { }
    void takeDownloadFolders() override { }
    void applyProxy(const ProxyRecord& proxy) override { proxies.push_back(proxy); }
    void setConnectionCount(int count) override { counts.push_back(count); }
    void setOption(int option, int) override { options.push_back(option); }
    void setOption(int option, const std::string&) override { options.push_back(option); }

    std::vector<ProxyRecord> proxies;
    std::vector<int> counts;
    std::vector<int> options;
};

// Closes the next message box that opens while it lives and keeps its text.
class MessageCatcher {
public:
    MessageCatcher()
    {
        QTimer::singleShot(0, &context_, [this] { catchBox(); });
    }
    const QString& text() const { return text_; }

private:
    void catchBox()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text_ = box->text();
            box->accept();
            return;
        }
        if (++tries_ < 200)
            QTimer::singleShot(10, &context_, [this] { catchBox(); });
    }
    // Its timers end with it.
    QObject context_;
    QString text_;
    int tries_ = 0;
};

struct NetworkCase {
    const char* what;
    bool useProxy;
    const char* server;
    const char* port;
    // The control that is refused ("server", "port") or "" when the page applies.
    const char* refused;
};

TEST(WebScanSettingsSheet, AProxyNeedsAServerAndAPortFrom1To65535)
{
    application();
    const NetworkCase cases[] = {
        { "a proxy with its server and port", true, "proxy.example", "3128", "" },
        { "the highest port", true, "proxy.example", "65535", "" },
        { "the lowest port", true, "proxy.example", "1", "" },
        { "port 0", true, "proxy.example", "0", "port" },
        { "a port above 65535", true, "proxy.example", "999999", "port" },
        { "no port", true, "proxy.example", "", "port" },
        { "no server", true, "  ", "3128", "server" },
        { "a direct connection keeps what the proxy fields hold", false, "", "999999", "" },
    };
    for (const NetworkCase& c : cases) {
        SCOPED_TRACE(c.what);
        WebScanSettings web;
        web.httpUseProxy = 0;
        web.httpProxyName = "before.example";
        web.httpProxyPort = 8080;
        RecordingScanner scanner;
        int connectionsTold = 0;
        HTTPOptionsSheet sheet(web, scanner, nullptr, [&] { ++connectionsTold; });
        sheet.show();
        HTTPNetwork* network = sheet.network();
        (c.useProxy ? network->useProxy() : network->direct())->setChecked(true);
        network->server()->setText(QString::fromLatin1(c.server));
        network->port()->setText(QString::fromLatin1(c.port));
        network->setChanged(true);
        sheet.tabs()->setCurrentIndex(0);

        MessageCatcher message;
        const bool applied = sheet.applyChanged();
        const std::string refused = c.refused;
        EXPECT_EQ(applied, refused.empty());
        if (refused.empty()) {
            EXPECT_TRUE(message.text().isEmpty()) << message.text().toStdString();
            EXPECT_EQ(web.httpUseProxy, c.useProxy ? 1 : 0);
            EXPECT_EQ(web.httpProxyName, c.server);
            EXPECT_EQ(scanner.proxies.size(), 1u);
            EXPECT_EQ(connectionsTold, 1);
            continue;
        }
        // Refused: the page is shown with the control focused and the user told why; nothing
        // stored, nothing handed to the scanner, and the page is still to be applied.
        QLineEdit* field = refused == "port" ? network->port() : network->server();
        EXPECT_EQ(sheet.tabs()->currentWidget(), network);
        EXPECT_EQ(sheet.focusWidget(), field);
        EXPECT_TRUE(message.text().contains(refused == "port" ? "port" : "proxy server"))
            << message.text().toStdString();
        EXPECT_EQ(web.httpUseProxy, 0);
        EXPECT_EQ(web.httpProxyName, "before.example");
        EXPECT_EQ(web.httpProxyPort, 8080);
        EXPECT_TRUE(scanner.proxies.empty());
        EXPECT_EQ(connectionsTold, 0);
        EXPECT_TRUE(network->isChanged());
    }
}

TEST(WebScanSettingsSheet, OkKeepsTheSheetOpenUntilATickedLimitHasANumber)
{
    application();
    WebScanSettings web;
    web.httpScanDepth = 2147483647;
    web.httpScanMaxFiles = 2147483647;
    RecordingScanner scanner;
    for (const bool downloadingPage : { false, true }) {
        SCOPED_TRACE(downloadingPage ? "Downloading" : "Scanning");
        HTTPOptionsSheet sheet(web, scanner, nullptr, nullptr);
        sheet.show();
        LimitField* limit = downloadingPage ? sheet.downloading()->maxFiles() : sheet.scanning()->depth();
        limit->use()->setChecked(true);
        limit->edit()->clear();
        // Edits by the user mark the page changed.
        if (downloadingPage)
            sheet.downloading()->setChanged(true);
        else
            sheet.scanning()->setChanged(true);

        {
            MessageCatcher message;
            sheet.accept();
            EXPECT_TRUE(sheet.isVisible());
            EXPECT_EQ(sheet.result(), QDialog::Rejected);
            EXPECT_TRUE(message.text().contains(downloadingPage ? "\"Maximum files\"" : "\"Maximum depth\""))
                << message.text().toStdString();
            EXPECT_EQ(sheet.focusWidget(), limit->edit());
            EXPECT_EQ(downloadingPage ? web.httpScanMaxFiles : web.httpScanDepth, 2147483647);
            EXPECT_TRUE(scanner.options.empty());
        }

        limit->edit()->setText(QStringLiteral("7"));
        MessageCatcher none;
        sheet.accept();
        EXPECT_TRUE(none.text().isEmpty());
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(downloadingPage ? web.httpScanMaxFiles : web.httpScanDepth, 7);
        scanner.options.clear();
    }
}

} // namespace
} // namespace quarn
