// Needs a real X server: CTest runs this program under xvfb-run with Qt's X11 platform. Keys are
// pressed with xdotool.
#include "platform/qt/x11_hot_keys.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace quarn {
namespace {

class X11HotKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr)
            return;
        static int argc = 1;
        static char name[] = "hot_keys_x11_test";
        static char* argv[] = { name, nullptr };
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override
    {
        if (app_ == nullptr)
            GTEST_SKIP() << "no X server";
    }

    template <typename Condition> static bool pumpUntil(Condition condition)
    {
        for (int i = 0; i < 3000 && !condition(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    static bool press(const char* keys)
    {
        std::string command = std::string("xdotool key --clearmodifiers ") + keys;
        return std::system(command.c_str()) == 0;
    }

    static QGuiApplication* app_;
};

QGuiApplication* X11HotKeysTest::app_ = nullptr;

TEST_F(X11HotKeysTest, AGrabbedBareKeyReachesTheHandlerFromAnywhere)
{
    ASSERT_TRUE(X11HotKeys::available());
    std::vector<int> fired;
    X11HotKeys keys([&](int id) { fired.push_back(id); });
    ASSERT_TRUE(keys.registerHotKey(1, 0x78)); // F9
    ASSERT_TRUE(keys.registerHotKey(3, 'K' | 0x300)); // only the low byte is the key
    EXPECT_FALSE(keys.registerHotKey(2, 0)); // no key: nothing registered
    EXPECT_EQ(keys.registeredCount(), 2);

    // With Control held the bare-key grab does not apply; the plain keys after it do.
    ASSERT_TRUE(press("ctrl+F9"));
    ASSERT_TRUE(press("F9"));
    ASSERT_TRUE(press("k"));
    ASSERT_TRUE(pumpUntil([&] { return fired.size() >= 2; }));
    EXPECT_EQ(fired, (std::vector<int> { 1, 3 }));

    keys.unregisterAll();
    EXPECT_EQ(keys.registeredCount(), 0);
}

TEST_F(X11HotKeysTest, AKeyAnotherProgramHoldsIsNotAvailable)
{
    // Another client grabs F10 first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0xFFC7); // F10
    ASSERT_NE(codes, nullptr);
    xcb_void_cookie_t cookie
        = xcb_grab_key_checked(other, 1, root, 0, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    EXPECT_EQ(xcb_request_check(other, cookie), nullptr);
    free(codes);
    xcb_key_symbols_free(symbols);

    X11HotKeys keys([](int) {});
    EXPECT_FALSE(keys.registerHotKey(1, 0x79)); // F10
    EXPECT_EQ(keys.registeredCount(), 0);
    EXPECT_TRUE(keys.registerHotKey(2, 0x7A)); // F11 is free
    xcb_disconnect(other);
}

} // namespace
} // namespace quarn
