#include "core/debug_printf.h"
#include "web/auth_store.h"
#include "web/base64_coder.h"
#include "web/http_client.h"
#include "web/http_request_headers.h"
#include "web/proxy_settings.h"
#include "web/tests/test_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace quarn {
namespace {

using testpeers::fetch;
using testpeers::nginxUrl;
using testpeers::peers;
using testpeers::Transfer;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(peers().nginx, 0) << "QUARN_TEST_PEERS is not set: run through ctest";
        HttpClient::setDefaultProxy(ProxySettings());
        HttpClient::setDefaultHeaders(HttpRequest());
        AuthStore::clear();
    }
    void TearDown() override
    {
        HttpClient::setDefaultProxy(ProxySettings());
        HttpClient::setDefaultHeaders(HttpRequest());
    }
};

TEST_F(HttpClientTest, FetchesPagesPicturesAndErrorsFromNginx)
{
    HttpClient client;
    Transfer page = fetch(client, nginxUrl("/index.html"));
    ASSERT_TRUE(page.done);
    EXPECT_EQ(page.code, 200);
    EXPECT_NE(page.body.find("Quarn test page"), std::string::npos);
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_EQ(page.contentLength, static_cast<int64_t>(page.body.size()))
        << "Content-Length read without regard to case";

    Transfer picture = fetch(client, nginxUrl("/pic.png"));
    ASSERT_TRUE(picture.done);
    EXPECT_EQ(picture.code, 200);
    EXPECT_EQ(picture.contentType, "image/png");
    ASSERT_GE(picture.body.size(), 8u);
    EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
    EXPECT_EQ(picture.length, static_cast<int>(picture.body.size()));

    Transfer missing = fetch(client, nginxUrl("/no-such-file.html"));
    ASSERT_TRUE(missing.done);
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.statusText, "Client Error: server cannot find URL");
}

TEST_F(HttpClientTest, HeadReportsTheSizeWithoutABody)
{
    HttpClient client;
    Transfer t = fetch(client, nginxUrl("/large.bin"), true);
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, 200);
    EXPECT_EQ(t.length, 3000000);
    EXPECT_TRUE(t.body.empty());
}

TEST_F(HttpClientTest, LargeAndLengthLessBodiesArriveWhole)
{
    HttpClient client;
    Transfer large = fetch(client, nginxUrl("/large.bin"), false, nullptr, 4000);
    ASSERT_TRUE(large.done);
    EXPECT_EQ(large.code, 200);
    ASSERT_EQ(large.body.size(), 3000000u);
    EXPECT_EQ(large.body.find_first_not_of('q'), std::string::npos);

    Transfer ssi = fetch(client, nginxUrl("/ssi.shtml"));
    ASSERT_TRUE(ssi.done);
    EXPECT_EQ(ssi.code, 200);
    EXPECT_EQ(ssi.contentLength, -1) << "nginx sends this page without Content-Length";
    EXPECT_EQ(ssi.body, "length-less start 127.0.0.1 end\n");
}

TEST_F(HttpClientTest, FollowsPermanentTemporaryAndRelativeRedirects)
{
    struct Case {
        const char* path;
        const char* expectedText;
    } cases[] = {
        { "/moved-permanently", "Quarn test page" },
        { "/moved", "second page" },
        { "/relative-move", "second page" },
    };
    for (const Case& c : cases) {
        HttpClient client;
        Transfer t = fetch(client, nginxUrl(c.path));
        ASSERT_TRUE(t.done) << c.path;
        EXPECT_EQ(t.code, 200) << c.path;
        EXPECT_EQ(t.redirects, 1) << c.path;
        EXPECT_NE(t.body.find(c.expectedText), std::string::npos) << c.path;
    }
}

TEST_F(HttpClientTest, RedirectLoopEndsWithAFailure)
{
    HttpClient client;
    Transfer t = fetch(client, nginxUrl("/loop"));
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, kHttpTooManyRedirects);
    EXPECT_EQ(t.redirects, HttpClient::kMaxRedirects + 1);
}

TEST_F(HttpClientTest, KeepAliveConnectionServesSeveralRequests)
{
    HttpRequest defaults;
    HttpHeaderBuffer::add(defaults, "Connection:", "keep-alive");
    HttpClient::setDefaultHeaders(defaults);
    HttpClient client;
    for (int i = 0; i < 3; ++i) {
        Transfer t = fetch(client, nginxUrl("/dir/b.html"));
        ASSERT_TRUE(t.done);
        EXPECT_EQ(t.code, 200);
        EXPECT_EQ(t.body, "second page\n");
    }
}

TEST_F(HttpClientTest, PendingRequestRefusesASecondOne)
{
    HttpClient client;
    Transfer t;
    testpeers::watch(client, t);
    ASSERT_TRUE(client.get(nginxUrl("/index.html").c_str()));
    std::string before = client.request().text;
    EXPECT_FALSE(client.get(nginxUrl("/dir/b.html").c_str()));
    EXPECT_EQ(client.request().text, before);
    EXPECT_TRUE(testpeers::pump(client, t));
    EXPECT_NE(t.body.find("Quarn test page"), std::string::npos);
}

TEST_F(HttpClientTest, BadHostsAndClosedPortsEndTheRequestThroughTheirCallbacks)
{
    HttpClient client;
    Transfer bad;
    testpeers::watch(client, bad);
    EXPECT_FALSE(client.get("http://999.1.1.1/x.html"));
    EXPECT_EQ(bad.badHost, 1);
    EXPECT_EQ(client.startFailure(), kHttpBadHost);
    EXPECT_EQ(client.failureText(kHttpBadHost), "999.1.1.1:80: Failure: host not found");

    // A port nobody listens on: take a free one and close it again.
    int port;
    {
        testpeers::FakePeer probe([](int, const std::atomic<bool>&) {});
        port = probe.port();
    }
    // The connect goes on without waiting (or is refused at once) and ends with its own code.
    HttpClient other;
    Transfer refused;
    testpeers::watch(other, refused);
    bool started = other.get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    if (started) {
        EXPECT_TRUE(testpeers::pump(other, refused));
    }
    EXPECT_EQ(started ? refused.code : other.startFailure(), kHttpConnectRefused);
    EXPECT_EQ(refused.cannotOpen, 1);
    EXPECT_FALSE(other.isOpening());
    EXPECT_LT(other.connectingHandle(), 0) << "the failed connect's socket is closed";

    HttpClient third;
    EXPECT_FALSE(third.get("https://127.0.0.1/")) << "only http addresses are fetched";
    EXPECT_EQ(third.startFailure(), kHttpBadAddress);
    EXPECT_FALSE(third.get("not an address"));
}

TEST_F(HttpClientTest, AnAddressThatIsRefusedNamesItsOwnReasonAndSendsNothing)
{
    const struct {
        const char* address;
        int failure;
        const char* told;
    } cases[] = {
        { "http://127.0.0.1:0/", kHttpBadPort, "127.0.0.1:0: Failure: the port must be between 1 and 65535" },
        { "http://127.0.0.1:65536/", kHttpBadPort,
            "127.0.0.1:65536: Failure: the port must be between 1 and 65535" },
        { "http://127.0.0.1:99999/a.html", kHttpBadPort, nullptr },
        { "http://127.0.0.1:123456/", kHttpBadPort, nullptr },
        { "http://127.0.0.1:8x/", kHttpBadPort, nullptr },
        { "http://127.0.0.1:/", kHttpBadPort, nullptr },
        // A login is never sent, nor repeated in the failure.
        { "http://quarnsite:S1te-Test-Only@127.0.0.1:8080/private.html", kHttpLoginInAddress,
            "127.0.0.1:8080: Failure: an address with a user name and password is not sent" },
        { "http://us%40er:p%3Aw@127.0.0.1/", kHttpLoginInAddress,
            "127.0.0.1: Failure: an address with a user name and password is not sent" },
        { "http://user@127.0.0.1/", kHttpLoginInAddress, nullptr },
        { "http://[::1]:8080/", kHttpIpv6Address, "[::1]:8080: Failure: an IPv6 address is not supported" },
        { "http://[::1]/", kHttpIpv6Address, nullptr },
        { "https://127.0.0.1/", kHttpBadAddress, nullptr },
        { "http://bad host/", kHttpBadAddress, nullptr },
    };
    for (const auto& c : cases) {
        HttpClient client;
        EXPECT_FALSE(client.get(c.address)) << c.address;
        EXPECT_EQ(client.startFailure(), c.failure) << c.address;
        if (c.told) {
            EXPECT_EQ(client.failureText(client.startFailure()), c.told) << c.address;
        }
        EXPECT_EQ(client.failureText(client.startFailure()).find("S1te"), std::string::npos) << c.address;
    }
    // The edges of the range are ports.
    HttpClient low;
    EXPECT_NE(low.get("http://127.0.0.1:1/") ? 0 : low.startFailure(), kHttpBadPort);
    HttpClient high;
    EXPECT_NE(high.get("http://127.0.0.1:65535/") ? 0 : high.startFailure(), kHttpBadPort);
}

TEST_F(HttpClientTest, AddressesCannotSplitTheRequest)
{
    HttpClient client;
    Transfer t = fetch(client, nginxUrl("/echo/a%20b%0D%0AX-Injected:%201"));
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, 200);
    EXPECT_EQ(t.body, "uri=[/echo/a%20b%0D%0AX-Injected:%201]");

    HttpClient raw;
    EXPECT_FALSE(raw.requestHeaders().setRequestLine("GET", "/a b", "1.0"));
    EXPECT_FALSE(raw.requestHeaders().setRequestLine("GET", "/a\r\nX: y", "1.0"));
    EXPECT_TRUE(raw.requestHeaders().setRequestLine("GET", "/a", "1.0"));
    EXPECT_FALSE(raw.requestHeaders().setRequestTarget("/b\nc"));
    EXPECT_FALSE(raw.requestHeaders().setHost("evil\r\nX-Injected: 1"));
    EXPECT_EQ(raw.request().text, "GET /a HTTP/1.0\r\n");
}

TEST_F(HttpClientTest, AnAddressIsSentWhileItsRequestHoldsItAndOneCharacterMoreIsRefusedWithItsLimit)
{
    // The header lines take their share of the request: the limit is what they leave.
    HttpRequest defaults;
    ASSERT_TRUE(HttpHeaderBuffer::add(defaults, "User-Agent:", "Quarn test agent"));
    ASSERT_TRUE(HttpHeaderBuffer::add(defaults, "Accept:", "*/*"));
    HttpClient::setDefaultHeaders(defaults);
    const std::string base = nginxUrl("/echo/");

    HttpClient probe;
    EXPECT_FALSE(probe.get((base + std::string(4000, 'a')).c_str()));
    ASSERT_EQ(probe.startFailure(), kHttpAddressTooLong);
    const std::string why = probe.failureText(kHttpAddressTooLong);
    const std::string lead = "Failure: the address is longer than ";
    const size_t at = why.find(lead);
    ASSERT_NE(at, std::string::npos) << why;
    const size_t limit = std::stoul(why.substr(at + lead.size()));
    EXPECT_EQ(why.substr(why.size() - 11), " characters") << why;
    ASSERT_GT(limit, 1900u);
    ASSERT_LT(limit, HttpRequest::kMaxText);

    const std::string longest = base + std::string(limit - base.size(), 'b');
    HttpClient client;
    Transfer t = fetch(client, longest);
    ASSERT_TRUE(t.done) << "the longest address that fits is sent";
    EXPECT_EQ(t.code, 200);
    EXPECT_EQ(t.body, "uri=[" + longest.substr(longest.find("/echo/")) + "]");

    // Without the header lines, the room they took is the address's.
    HttpClient::setDefaultHeaders(HttpRequest());
    HttpClient bare;
    EXPECT_FALSE(bare.get((base + std::string(4000, 'a')).c_str()));
    const std::string bareWhy = bare.failureText(kHttpAddressTooLong);
    EXPECT_EQ(std::stoul(bareWhy.substr(bareWhy.find(lead) + lead.size())), limit + defaults.text.size())
        << bareWhy;
    HttpClient::setDefaultHeaders(defaults);

    HttpClient over;
    EXPECT_FALSE(over.get((longest + "c").c_str()));
    EXPECT_EQ(over.startFailure(), kHttpAddressTooLong);
    EXPECT_EQ(over.failureText(kHttpAddressTooLong), why);
    EXPECT_TRUE(over.request().text.empty()) << "nothing half-composed is left to send";
}

TEST_F(HttpClientTest, HeaderLinesThatDoNotFitRefuseTheRequestNamingThemAndNeverDropItsHost)
{
    const std::string url = nginxUrl("/echo-headers");
    const std::string hostPort = url.substr(7, url.find('/', 7) - 7);
    // The request with no header set of its own: request line, Host line, ending empty line.
    size_t bare = 0;
    {
        HttpClient probe;
        ASSERT_TRUE(probe.get(url.c_str()));
        bare = probe.request().text.size();
    }
    // Header lines for the set that bring that request to exactly `total` characters: "X-Pad"
    // lines (a value holds at most 512 characters), then an "X-Test" line the server echoes.
    std::string lastFill;
    auto fillTo = [&](size_t total) {
        std::string lines;
        size_t budget = total - bare;
        while (budget > 520) {
            lines += "X-Pad: " + std::string(500, 'p') + "\r\n";
            budget -= 509;
        }
        lastFill = std::string(budget - 10, 'f');
        return lines + "X-Test: " + lastFill + "\r\n";
    };
    auto line
        = [](const std::string& name, const std::string& value) { return name + ": " + value + "\r\n"; };
    const std::string exact = fillTo(HttpRequest::kMaxText - 1);
    const std::string exactEcho = "x=[" + lastFill + "]";

    struct Case {
        const char* what;
        std::string defaults; // the header set the site scanner's options give every request
        std::string extra; // the lines the caller adds to this request
        int failure; // 0: sent
        std::string said; // in the reply when sent, else in the failure's text
    } cases[] = {
        { "the lines fill the request to its last character", exact, "", 0, exactEcho },
        { "one character over: the address is told too long, with the longest that fits",
            fillTo(HttpRequest::kMaxText), "", kHttpAddressTooLong,
            "the address is longer than " + std::to_string(url.size() - 1) + " characters" },
        { "a Host line of the set that does not fit beside the others, whatever the address",
            fillTo(HttpRequest::kMaxText + 22) + line("Host", hostPort), "", kHttpHeadersLeftOut,
            ": Host (does not fit)" },
        { "a Host line of the set that is no host", line("Host", "evil host"), "", kHttpHeadersLeftOut,
            ": Host (not a usable value)" },
        { "an extra Host line that is no host", "", line("Host", "evil host"), kHttpHeadersLeftOut,
            ": Host (not a usable value)" },
        { "an extra line that does not fit beside the set", fillTo(HttpRequest::kMaxText - 40),
            line("X-Big", std::string(100, 'b')), kHttpHeadersLeftOut, ": X-Big (does not fit)" },
        { "extra lines that fit replace and add beside the set", line("User-Agent", "Set agent"),
            line("User-Agent", "Extra agent") + line("X-Test", "extra"), 0,
            "ua=[Extra agent] accept=[] x=[extra]" },
    };
    for (const Case& c : cases) {
        HttpRequest defaults;
        defaults.text = c.defaults;
        HttpClient::setDefaultHeaders(defaults);
        HttpClient client;
        Transfer t;
        testpeers::watch(client, t);
        const bool sent = client.get(url.c_str(), c.extra.empty() ? nullptr : c.extra.c_str());
        if (c.failure != 0) {
            EXPECT_FALSE(sent) << c.what;
            EXPECT_EQ(client.startFailure(), c.failure) << c.what;
            EXPECT_TRUE(client.request().text.empty()) << c.what << ": nothing half-composed is left to send";
            const std::string why = client.failureText(c.failure);
            EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
            EXPECT_EQ(why.rfind(hostPort + ": Failure: ", 0), 0u) << c.what << ": " << why;
            continue;
        }
        ASSERT_TRUE(sent) << c.what << ": " << client.failureText(client.startFailure());
        const std::string request = client.request().text;
        EXPECT_LT(request.size(), HttpRequest::kMaxText) << c.what;
        EXPECT_EQ(HttpHeaderBuffer::value(client.request(), "Host"), hostPort) << c.what;
        testpeers::pump(client, t, 400);
        ASSERT_TRUE(t.done) << c.what;
        EXPECT_EQ(t.code, 200) << c.what;
        EXPECT_NE(t.body.find(c.said), std::string::npos) << c.what << ": " << t.body.substr(0, 200);
        if (c.defaults == exact) {
            EXPECT_EQ(request.size(), HttpRequest::kMaxText - 1) << c.what;
        }
    }
}

TEST(HttpHeaders, AMergeNamesTheLinesItLeftOutAndKeepsTheOthers)
{
    HttpRequest request;
    request.text = "GET / HTTP/1.0\r\n" + std::string(2000, 'x') + "\r\n";
    const std::string lines
        = "X-Small: 1\r\nUser-Agent: " + std::string(100, 'u') + "\r\nHost: a b\r\nno colon\r\nX-Two: 2\r\n";
    const HeaderMerge merged = HttpRequestHeaders::mergeInto(request, lines.c_str());
    ASSERT_EQ(merged.dropped.size(), 2u);
    EXPECT_EQ(merged.describe(), "User-Agent (does not fit), Host (not a usable value)");
    EXPECT_NE(request.text.find("X-Small: 1\r\n"), std::string::npos);
    EXPECT_NE(request.text.find("X-Two: 2\r\n"), std::string::npos)
        << "the lines after a dropped one still come";

    HttpRequest empty;
    const std::string tooLong = "X-A: " + std::string(2100, 'a') + "\r\nX-B: b\r\n";
    const HeaderMerge whole = HttpRequestHeaders::mergeInto(empty, tooLong.c_str());
    EXPECT_TRUE(empty.text.empty());
    EXPECT_EQ(whole.describe(), "X-A (does not fit), X-B (does not fit)");
}

TEST_F(HttpClientTest, BlanksAndCharactersBeyondAsciiGoOutPercentEncoded)
{
    HttpClient client;
    Transfer t
        = fetch(client, nginxUrl("/echo/\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x98\x80/a%20b"));
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, 200);
    EXPECT_EQ(t.body, "uri=[/echo/%C3%A9t%C3%A9%20%E5%86%99%E7%9C%9F%20%F0%9F%98%80/a%20b]");
}

TEST_F(HttpClientTest, ProxyWithRightCredentialsFetchesAndWrongOnesFailClearly)
{
    ASSERT_NE(peers().proxy, 0);
    ProxySettings proxy;
    proxy.setServer(("127.0.0.1:" + std::to_string(peers().proxy)).c_str());
    proxy.setUser(peers().user.c_str());
    proxy.setPassword(peers().password.c_str());
    HttpClient::setDefaultProxy(proxy);

    HttpClient client;
    Transfer t = fetch(client, nginxUrl("/index.html"));
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, 200);
    EXPECT_NE(t.body.find("Quarn test page"), std::string::npos);

    Transfer moved = fetch(client, nginxUrl("/moved"));
    ASSERT_TRUE(moved.done);
    EXPECT_EQ(moved.code, 200);
    EXPECT_EQ(moved.body, "second page\n");

    proxy.setPassword("wrong");
    HttpClient::setDefaultProxy(proxy);
    HttpClient refused;
    Transfer w = fetch(refused, nginxUrl("/index.html"));
    ASSERT_TRUE(w.done);
    EXPECT_GE(w.code, 400);
    EXPECT_LT(w.code, 500);
    EXPECT_EQ(w.body.find("Quarn test page"), std::string::npos);
}

TEST_F(HttpClientTest, RequestThroughTheProxyCarriesTheFullAddress)
{
    ProxySettings proxy;
    proxy.setServer(("127.0.0.1:" + std::to_string(peers().proxy)).c_str());
    proxy.setUser(peers().user.c_str());
    proxy.setPassword(peers().password.c_str());
    HttpClient::setDefaultProxy(proxy);
    HttpClient client;
    Transfer t;
    testpeers::watch(client, t);
    ASSERT_TRUE(client.get(nginxUrl("/echo-auth").c_str()));
    EXPECT_EQ(client.request().text.rfind("GET " + nginxUrl("/echo-auth") + " HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(client.port(), peers().proxy) << "the connection goes to the proxy";
    EXPECT_TRUE(testpeers::pump(client, t));
    EXPECT_EQ(t.code, 200);
}

TEST_F(HttpClientTest, ExcludedHostsGoDirectWithoutProxyCredentials)
{
    ProxySettings proxy;
    proxy.setServer(("127.0.0.1:" + std::to_string(peers().proxy)).c_str());
    proxy.setUser(peers().user.c_str());
    proxy.setPassword("wrong-on-purpose");
    proxy.setExcludedDomains("example.org; 127.0.0.1");
    HttpClient::setDefaultProxy(proxy);
    HttpClient client;
    Transfer t = fetch(client, nginxUrl("/echo-auth"));
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, 200) << "the wrong proxy password does not matter: the host goes direct";
    EXPECT_NE(t.body.find("proxy=[]"), std::string::npos) << t.body;
    EXPECT_NE(t.body.find("uri=[/echo-auth]"), std::string::npos) << t.body;
}

TEST_F(HttpClientTest, RedirectAwayFromTheProxyDropsTheProxyCredentials)
{
    // A fake proxy that sends every request to nginx's /echo-auth, which goes direct.
    std::string target = nginxUrl("/echo-auth");
    testpeers::FakePeer fakeProxy([&](int fd, const std::atomic<bool>& stop) {
        std::string request = testpeers::readRequest(fd, stop);
        if (request.find("Proxy-Authorization: Basic ") == std::string::npos)
            return;
        testpeers::sendAll(fd, "HTTP/1.0 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n");
    });
    ProxySettings proxy;
    proxy.setServer(("127.0.0.1:" + std::to_string(fakeProxy.port())).c_str());
    proxy.setUser("someone");
    proxy.setPassword("secret-word");
    proxy.setExcludedDomains("127.0.0.1");
    HttpClient::setDefaultProxy(proxy);
    HttpClient client;
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    Transfer t = fetch(client, "http://localhost:1/start.html");
    std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, 200);
    EXPECT_NE(t.body.find("proxy=[]"), std::string::npos) << t.body;
    EXPECT_EQ(trace.find("secret-word"), std::string::npos);
    EXPECT_EQ(trace.find(Base64Coder().encode("someone:secret-word")), std::string::npos);
}

TEST_F(HttpClientTest, StoredCredentialsGoOnlyToTheirAddresses)
{
    AuthRecord record;
    record.user = "reader";
    record.password = "pw";
    record.urlPrefix = nginxUrl("/echo-auth");
    AuthStore::add(record);
    HttpClient client;
    Transfer t = fetch(client, nginxUrl("/echo-auth"));
    ASSERT_TRUE(t.done);
    EXPECT_NE(t.body.find("auth=[Basic " + Base64Coder().encode("reader:pw") + "]"), std::string::npos)
        << t.body;
    Transfer other = fetch(client, nginxUrl("/echo/x"));
    ASSERT_TRUE(other.done);
    EXPECT_EQ(other.body, "uri=[/echo/x]");
    AuthStore::clear();
}

// --- fake peers: what nginx will not do -------------------------------------------------------

TEST_F(HttpClientTest, SilentPeerTimesOutAfterItsResends)
{
    testpeers::FakePeer silent([](int fd, const std::atomic<bool>& stop) {
        while (!stop) {
            char buf[512];
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
                break;
        }
    });
    HttpRequest defaults;
    defaults.resendInterval = 1;
    defaults.maxSends = 2;
    HttpClient::setDefaultHeaders(defaults);
    HttpClient client;
    Transfer t = fetch(client, silent.url("/quiet.html"), false, nullptr, 200);
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, kHttpTimedOut);
    EXPECT_TRUE(t.body.empty());
}

TEST_F(HttpClientTest, PeerClosingMidBodyIsAFailure)
{
    testpeers::FakePeer peer([&](int fd, const std::atomic<bool>& stop) {
        testpeers::readRequest(fd, stop);
        testpeers::sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
    });
    HttpClient client;
    Transfer t = fetch(client, peer.url("/cut.bin"));
    ASSERT_TRUE(t.done);
    EXPECT_EQ(t.code, kHttpShortBody);
    EXPECT_EQ(t.body.size(), 100u) << "the delivered part is not delivered twice";
    EXPECT_EQ(peer.connections(), 1) << "a reply under way is not requested again";
}

// A reset ends the request at once and is named as a reset wherever it cuts a reply under way
// (before any reply it is a connection closed before its reply); a server that breaks off the
// connection it was given, before or during its reply, is not asked again.
TEST_F(HttpClientTest, AResetOrACloseEndsTheRequestOnceAndAResetIsNamed)
{
    // Ends the connection with a reset (no orderly close): nothing of what is queued is sent.
    const auto resetAfter = [](std::string text) {
        return [text](int fd, const std::atomic<bool>& stop) {
            testpeers::readRequest(fd, stop);
            testpeers::sendAll(fd, text);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            linger hard { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        };
    };
    const auto closeAfter = [](std::string text) {
        return [text](int fd, const std::atomic<bool>& stop) {
            testpeers::readRequest(fd, stop);
            testpeers::sendAll(fd, text);
        };
    };
    struct Case {
        const char* label;
        testpeers::FakePeer::Behaviour behaviour;
        int code;
    };
    const Case cases[] = {
        { "a reset before any reply", resetAfter(""), kHttpNoReply },
        { "a reset inside the reply head", resetAfter("HTTP/1.0 200 OK\r\nContent-Le"), kHttpReset },
        { "a reset inside the body",
            resetAfter("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x')),
            kHttpReset },
        { "a close before any reply", closeAfter(""), kHttpNoReply },
        { "a close inside the reply head", closeAfter("HTTP/1.0 200 OK\r\nContent-Le"), kHttpNoReply },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testpeers::FakePeer peer(c.behaviour);
        HttpClient client;
        Transfer t = fetch(client, peer.url("/cut.html"));
        ASSERT_TRUE(t.done);
        EXPECT_EQ(t.code, c.code) << HttpClient::statusText(t.code);
        EXPECT_EQ(peer.connections(), 1) << "the request was sent again";
    }
    EXPECT_EQ(HttpClient::failureText(kHttpReset, "127.0.0.1:80"),
        "127.0.0.1:80: Failure: the server reset the connection");
}

TEST_F(HttpClientTest, BrokenHeadsFailClearly)
{
    struct Case {
        const char* name;
        std::string reply;
        int code;
    } cases[] = {
        { "oversized header line", "HTTP/1.0 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\nbody",
            kHttpHeadTooLarge },
        { "too many header lines",
            [] {
                std::string s = "HTTP/1.0 200 OK\r\n";
                for (int i = 0; i < 300; ++i)
                    s += "X-Line: " + std::to_string(i) + "\r\n";
                return s + "\r\n";
            }(),
            kHttpHeadTooLarge },
        { "head over 1500 bytes but within the cap",
            "HTTP/1.0 200 OK\r\nX-Big: " + std::string(3000, 'b') + "\r\nContent-Length: 2\r\n\r\nok", 200 },
        { "garbage before the status line", "junk junk\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
            200 },
        { "no reply at all", "", kHttpNoReply },
        { "redirect without a location", "HTTP/1.0 302 Found\r\nContent-Length: 0\r\n\r\n", 302 },
        { "status line without a number", "HTTP/1.0 abc\r\nContent-Length: 0\r\n\r\n", kHttpBadStatusLine },
        { "negative length", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nxyz", 200 },
    };
    for (const Case& c : cases) {
        testpeers::FakePeer peer([&](int fd, const std::atomic<bool>& stop) {
            testpeers::readRequest(fd, stop);
            // Sent in small pieces, as a slow server would.
            for (size_t i = 0; i < c.reply.size(); i += 700)
                testpeers::sendAll(fd, c.reply.substr(i, 700));
        });
        HttpClient client;
        Transfer t = fetch(client, peer.url("/broken"));
        ASSERT_TRUE(t.done) << c.name;
        EXPECT_EQ(t.code, c.code) << c.name;
        if (c.code == 200 && std::string(c.name) != "negative length") {
            EXPECT_EQ(t.body, "ok") << c.name;
        }
    }
}

// --- request text and reply head ---------------------------------------------------------------

TEST(HttpHeaders, LinesAreAddedReplacedAndRefusedWhenTooLong)
{
    HttpClient client;
    ASSERT_TRUE(client.requestHeaders().setRequestLine("GET", "/a", "1.0"));
    ASSERT_TRUE(client.requestHeaders().setRequestLine("HEAD", "/b", "1.0"));
    EXPECT_EQ(client.request().text, "HEAD /b HTTP/1.0\r\n") << "a new request line replaces the old one";
    EXPECT_TRUE(client.requestHeaders().setAccept("text/html", 0.5, -1));
    EXPECT_NE(client.request().text.find("Accept: text/html; q=0.50\r\n"), std::string::npos);
    EXPECT_TRUE(client.requestHeaders().setAccept("image/*", 0.25, 3000));
    EXPECT_NE(client.request().text.find("Accept: image/*; q=0.25; mxb=3000\r\n"), std::string::npos);

    EXPECT_TRUE(client.requestHeaders().merge("User-Agent: First\r\nX-Test: 1\r\n").whole());
    EXPECT_TRUE(client.requestHeaders().merge("user-agent: Second\r\nAccept: text/plain\r\n").whole());
    const std::string& text = client.request().text;
    EXPECT_EQ(text.find("First"), std::string::npos) << "an extra User-Agent replaces the earlier one";
    EXPECT_NE(text.find("User-Agent: Second\r\n"), std::string::npos);
    EXPECT_NE(text.find("Accept: text/plain\r\n"), std::string::npos) << "an extra Accept is added beside";
    EXPECT_NE(text.find("Accept: text/html"), std::string::npos);
    EXPECT_NE(text.find("X-Test: 1\r\n"), std::string::npos);

    std::string before = client.request().text;
    EXPECT_FALSE(client.requestHeaders().setReferer(std::string(2100, 'r').c_str()));
    EXPECT_EQ(client.request().text, before);
    HttpRequest fill;
    fill.text = std::string(2030, 'x');
    EXPECT_TRUE(HttpHeaderBuffer::add(fill, "A", "b"));
    EXPECT_FALSE(HttpHeaderBuffer::add(fill, "Name", "value")) << "2048 characters or more is refused";
    EXPECT_LT(fill.text.size(), 2048u);

    HttpRequest empty;
    EXPECT_TRUE(HttpRequestHeaders::mergeInto(empty, "X-Raw: as it stands\r\n").whole());
    EXPECT_EQ(empty.text, "X-Raw: as it stands\r\n");
    EXPECT_TRUE(client.requestHeaders().setKeepAlive(true));
    EXPECT_TRUE(HttpHeaderBuffer::has(client.request(), "connection"));
    EXPECT_TRUE(client.requestHeaders().setKeepAlive(false));
    EXPECT_FALSE(HttpHeaderBuffer::has(client.request(), "Connection:"));
}

TEST(HttpHeaders, ReplyHeadIsParsedWithoutRegardToCase)
{
    HttpClient client;
    std::string head = "HTTP/1.1 301 Moved\r\ncontent-LENGTH: 42\r\nLOCATION:  /next.html \r\n"
                       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nSERVER: test\r\n\r\nbody";
    int n = client.parseHead(head.data(), head.size());
    EXPECT_EQ(n, static_cast<int>(head.size() - 4));
    EXPECT_EQ(client.response().status, 301);
    EXPECT_FLOAT_EQ(client.response().version, 1.1f);
    EXPECT_EQ(client.response().contentLength, 42);
    EXPECT_EQ(client.response().location, "/next.html");
    EXPECT_EQ(client.response().server, "test");
    EXPECT_EQ(client.response().date, 784111777);
    EXPECT_STREQ(client.statusText(), "Redirect: resource has been premanently moved");
    EXPECT_EQ(client.parseHead("HTTP/1.0 200 OK\r\nX: y\r\n", 23), 0) << "incomplete";
    EXPECT_EQ(client.parseHead("garbage", 7), 0);
    EXPECT_STREQ(HttpClient::statusText(999), "Unknown error");
    EXPECT_STREQ(HttpClient::statusText(404), "Client Error: server cannot find URL");
}

TEST(HttpDates, ThreeFormsAreRead)
{
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    EXPECT_EQ(ParseHttpDate("not a date"), 0);
    EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(Base64, StandardAlphabetRoundTrips)
{
    Base64Coder coder;
    EXPECT_EQ(coder.encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(coder.encode(""), "");
    EXPECT_EQ(coder.encode("ab"), "YWI=");
    std::string out;
    EXPECT_TRUE(coder.decode("QWxhZGRpbjpvcGVuIHNlc2FtZQ==", &out));
    EXPECT_EQ(out, "Aladdin:open sesame");
    EXPECT_FALSE(coder.decode("QW*h", &out));
    EXPECT_FALSE(coder.decode("QWx", &out));
}

TEST(ProxySettings, ServerPortsAndExclusions)
{
    ProxySettings p;
    EXPECT_FALSE(p.setServer(""));
    EXPECT_TRUE(p.setServer("proxy.example"));
    EXPECT_EQ(p.server(), "proxy.example:8080");
    EXPECT_TRUE(p.setServer("proxy.example:3128"));
    EXPECT_EQ(p.server(), "proxy.example:3128");
    p.setExcludedDomains("example.com, intra.net:8000");
    EXPECT_TRUE(p.isExcluded("example.com"));
    EXPECT_TRUE(p.isExcluded("WWW.Example.com:80"));
    EXPECT_TRUE(p.isExcluded("intra.net:1234"));
    EXPECT_FALSE(p.isExcluded("other.example.com"));
    EXPECT_EQ(p.connectAddress("example.com:80"), "example.com:80");
    EXPECT_EQ(p.connectAddress("site.org:80"), "proxy.example:3128");
    EXPECT_TRUE(p.usesProxyFor("site.org:80"));
}

} // namespace
} // namespace quarn
