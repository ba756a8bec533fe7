/*
 * Runs one GET or HEAD request at a time over a stream connection and reports its progress, reply
 * and end through stored callbacks. startRequest composes the request text, sendInternal reuses or
 * opens a connection, and writeRequest puts the text on it. Arriving bytes then pass from onData
 * through handleHead and handleBody until complete ends the request and resets the client.
 * requestState is 1 while a request waits to be written, 2 while it awaits a reply, and 0 once the
 * body is read. Callbacks may reset the client, so code that has run one compares generation_
 * before going on.
 */
#include "web/http_client.h"

#include "core/debug_printf.h"
#include "core/threads/thread_annotations.h"
#include "net/net_clock.h"
#include "web/auth_store.h"
#include "web/base64_coder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace quarn {
namespace {

// Header lines and proxy settings shared by the clients of the process. Readers take a copy under
// the mutex, so no lock is held while a request is composed or sent.
struct Defaults {
    Mutex mutex;
    HttpRequest headers GUARDED_BY(mutex);
    ProxySettings proxy GUARDED_BY(mutex);
};

Defaults& defaults()
{
    // Created on first use and not deleted, so a client still at work during process exit does not
    // meet a destroyed mutex.
    static Defaults* d = new Defaults;
    return *d;
}

struct StatusText {
    int code;
    const char* text;
};

// Holds HTTP status codes and the client's own kHttp failure codes in one table. Both kinds travel
// through the same int, from complete() to the completion callback, so one lookup serves both.
constexpr StatusText kStatusTexts[] = {
    { 200, "Success: successful completion" },
    { 201, "Success: successful data post" },
    { 202, "Success: accepted for processing" },
    { 203, "Success: partial information returned" },
    { 204, "Success: no new information" },
    { 300, "Redirect: multiple resource locations" },
    { 301, "Redirect: resource has been premanently moved" },
    { 302, "Redirect: resource has been moved" },
    { 303, "Redirect: use alternate location" },
    { 304, "Redirect: resource has not changed" },
    { 305, "Redirect: must use a proxy" },
    { 400, "Client Error: incorrect request syntax" },
    { 401, "Client Error: authorization required" },
    { 402, "Client Error: request requires payment" },
    { 403, "Client Error: request forbidden" },
    { 404, "Client Error: server cannot find URL" },
    { 405, "Client Error: method not allowed for resource" },
    { 406, "Client Error: incompatible resource type" },
    { 407, "Client Error: proxy authentication required" },
    { 408, "Client Error: timeout" },
    { 409, "Client Error: request conflict" },
    { 410, "Client Error: resource no longer available" },
    { 411, "Client Error: no content length specified" },
    { 412, "Client Error: incomplete header" },
    { 413, "Client Error: request is too large" },
    { 414, "Client Error: URL is too large" },
    { 415, "Client Error: data encoding not supported" },
    { 500, "Server Error: server could not process request" },
    { 501, "Server Error: request not supported by server" },
    { 502, "Server Error: request failed" },
    { 503, "Server Error: server is too busy" },
    { 504, "Server Error: request failed due to timeout" },
    { 505, "Server Error: HTTP protocol not supported" },
    { kHttpNoReply, "Failure: the connection closed before a reply arrived" },
    { kHttpTimedOut, "Failure: the server did not answer" },
    { kHttpShortBody, "Failure: the connection ended before the whole body arrived" },
    { kHttpHeadTooLarge, "Failure: the reply head is too large" },
    { kHttpTooManyRedirects, "Failure: too many redirects (a redirect loop)" },
    { kHttpConnectFailed, "Failure: cannot connect" },
    { kHttpConnectRefused, "Failure: connection refused" },
    { kHttpConnectTimedOut, "Failure: the connection was not made in time" },
    { kHttpBadHost, "Failure: host not found" },
    { kHttpBadAddress, "Failure: not an http address with a host" },
    { kHttpUnreachable, "Failure: network or host unreachable" },
    { kHttpStalled, "Failure: the transfer stalled" },
    { kHttpTooLarge, "Failure: larger than the maximum file size" },
    { kHttpLengthConflict, "Failure: the reply gives two different lengths" },
    { kHttpBadChunk, "Failure: the chunked body is broken" },
    { kHttpBadStatusLine, "Failure: the reply has no status" },
    { kHttpWriteFailed, "Failure: the file could not be written" },
    { kHttpNoFile, "Failure: the file could not be created" },
    { kHttpSizeMismatch, "Failure: the saved file's size differs from the reply's length" },
    { kHttpReset, "Failure: the server reset the connection" },
    { kHttpAddressTooLong, "Failure: the address is too long for a request" },
    { kHttpHeadersLeftOut, "Failure: header lines do not fit in a request" },
    { kHttpBadPort, "Failure: the port must be between 1 and 65535" },
    { kHttpLoginInAddress, "Failure: an address with a user name and password is not sent" },
    { kHttpIpv6Address, "Failure: an IPv6 address is not supported" },
};

// Joins user name and password with a colon before encoding. The receiver splits at the first
// colon, so a password may contain colons but a user name may not.
std::string basicCredentials(const std::string& user, const std::string& password)
{
    return "Basic " + Base64Coder().encode(user + ":" + password);
}

// The failure that stands for the errno of a connect that did not succeed.
int connectFailure(int err)
{
    // Four errno values share one code because they tell the user the same thing: there is no way
    // to the host. Any value not listed, 0 included, becomes the general connect failure.
    switch (err) {
    case ECONNREFUSED:
        return kHttpConnectRefused;
    case ETIMEDOUT:
        return kHttpConnectTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return kHttpUnreachable;
    default:
        return kHttpConnectFailed;
    }
}

} // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    // No hooks run from here on: a close on destruction reports nothing.
    quietClose_ = true;
    // The user words in the callbacks may point to objects that are already gone, so the callbacks
    // are dropped as well.
    events_.clear();
}

// --- process-wide defaults -------------------------------------------------------------------

void HttpClient::setDefaultHeaders(const HttpRequest& headers)
{
    Defaults& d = defaults();
    MutexLock guard(d.mutex);
    // A request already composed keeps its own merged copy of the header lines; the new set counts
    // from the next startRequest on.
    d.headers = headers;
}

HttpRequest HttpClient::defaultHeaders()
{
    Defaults& d = defaults();
    MutexLock guard(d.mutex);
    return d.headers;
}

void HttpClient::setDefaultProxy(const ProxySettings& proxy)
{
    Defaults& d = defaults();
    MutexLock guard(d.mutex);
    // Unlike the headers, the proxy is read several times for one request: when it is composed,
    // when it connects and at each redirect. A change takes hold at the next of these reads.
    d.proxy = proxy;
}

ProxySettings HttpClient::defaultProxy()
{
    Defaults& d = defaults();
    MutexLock guard(d.mutex);
    return d.proxy;
}

// --- status texts ----------------------------------------------------------------------------

const char* HttpClient::statusText(int code)
{
    // The result is never null: an unlisted code gets the fixed text below, so callers build a
    // std::string from it without a test.
    for (const StatusText& s : kStatusTexts)
        if (s.code == code)
            return s.text;
    return "Unknown error";
}

const char* HttpClient::statusText() const
{
    // Before the head is complete, response_ holds no status worth naming.
    return response_.headComplete ? statusText(response_.status) : "Unknown error";
}

// --- callbacks -------------------------------------------------------------------------------

void HttpClient::setCallback(int index, Callback function, intptr_t user)
{
    // An index outside 0 to 15 is ignored, and the caller is not told.
    if (index < 0 || index > 15)
        return;
    events_.set(index, function, user);
    // Setting the completion callback also arms the request again: with finished cleared,
    // complete() will report once more, and state 1 lets onOpen write a request text that is still
    // waiting.
    if (index == kCompleteCallback) {
        transfer_.finished = false;
        transfer_.requestState = 1;
    }
}

void HttpClient::clearCallbacks()
{
    events_.clear();
}

namespace {

Mutex gErrorBoxMutex;
HttpClient::ErrorBoxSink gErrorBoxSink GUARDED_BY(gErrorBoxMutex);

void showErrorBox(const std::string& caption, const std::string& text)
{
    // The sink is copied under the lock and called after the lock is released. A sink that shows a
    // box for a long time, or that calls setErrorBoxSink itself, therefore does not block on this
    // mutex.
    HttpClient::ErrorBoxSink sink;
    {
        MutexLock guard(gErrorBoxMutex);
        sink = gErrorBoxSink;
    }
    if (sink)
        sink(caption, text);
}

// Reads the address from the client, which works because handleHead reports an error status before
// complete() clears url_. For a 404 the box starts with "Client Error: server cannot find URL",
// and the address follows on the next line.
void refusalBox(HttpClient* client, intptr_t, intptr_t, intptr_t code)
{
    // A 401 asks for a login, which the caller asks the user for in place of a box.
    if (code == 401)
        return;
    const char* address = client->url().getText();
    showErrorBox("URL Open Error:",
        std::string(HttpClient::statusText(static_cast<int>(code))) + "\nRequest Is: \""
            + (address != nullptr ? address : "") + "\"\n");
}

void cannotConnectBox(HttpClient*, intptr_t, intptr_t address, intptr_t)
{
    // The address arrives as a pointer stored in an integer. It points into a string of the
    // sender, so the text is copied here, during the call.
    const auto* text = reinterpret_cast<const char*>(address);
    showErrorBox("URL Open Error:", "Cannot connect to resource \"" + std::string(text ? text : "") + "\".");
}

void badHostBox(HttpClient*, intptr_t, intptr_t address, intptr_t)
{
    const auto* text = reinterpret_cast<const char*>(address);
    showErrorBox("URL Connect Error:", "Cannot find host \"" + std::string(text ? text : "(null)") + "\".");
}

} // namespace

void HttpClient::setErrorBoxSink(ErrorBoxSink sink)
{
    // Replaces the sink for the whole process. An empty sink turns the boxes off, since
    // showErrorBox tests it before the call.
    MutexLock guard(gErrorBoxMutex);
    gErrorBoxSink = std::move(sink);
}

// Takes over four callback slots, replacing what was set there. The end of a request resets the
// client and clears its callbacks, so the boxes have to be installed again for the next request.
void HttpClient::setStandardErrorBoxes()
{
    setCallback(kClientErrorCallback, &refusalBox, 0);
    setCallback(kServerErrorCallback, &refusalBox, 0);
    setCallback(kCannotOpenCallback, &cannotConnectBox, 0);
    setCallback(kBadHostCallback, &badHostBox, 0);
}

// --- requests --------------------------------------------------------------------------------

bool HttpClient::isPending()
{
    // Asking can change state: the text of a request that has finished and is back in state 0 is
    // cleared here, and the answer is then false.
    if (request_.text.empty())
        return false;
    if (!transfer_.finished || transfer_.requestState != 0)
        return true;
    request_.text.clear();
    return false;
}

// Forgets the request, the reply and the callbacks but leaves the connection open, so that a
// kept-alive one can serve the next request. startFailure_, failureHost_, leftOut_ and
// longestAddress_ also stay, because failureText() is asked for after the request has ended.
void HttpClient::reset()
{
    transfer_.method = 0;
    transfer_.requestState = 0;
    // Marks any leftover request text as finished, so that startRequest clears it instead of
    // refusing the new request.
    transfer_.transferDone = true;
    transfer_.received = 0;
    // A negative value means no limit; 0 would allow only an empty body.
    maxBody_ = -1;
    lastSendTime_ = 0;
    transfer_.headOnly = false;
    sendCount_ = 0;
    redirects_ = 0;
    headTooLarge_ = false;
    replyStarted_ = false;
    chunks_.reset();
    request_ = HttpRequest();
    url_.clear();
    response_.reset();
    clearCallbacks();
    user_ = 0;
    // Tells code further up the call stack that the request it was working on is gone. Whoever ran
    // a callback compares its saved value and stops without touching the new state.
    ++generation_;
}

// True means that the request was written whole or waits for its connection. On false,
// startFailure_ names the refusal; it stays 0 when an earlier request still occupies the client.
bool HttpClient::get(const char* url, const char* extraHeaders)
{
    return startRequest(url, extraHeaders, kGet);
}

bool HttpClient::head(const char* url, const char* extraHeaders)
{
    return startRequest(url, extraHeaders, kHead);
}

// Sends nothing and returns false, but remembers the address and marks the method as unsupported.
bool HttpClient::unsupportedRequest(const char* url, const char* extraHeaders)
{
    (void)extraHeaders;
    if (url)
        url_.set(url);
    transfer_.method = kUnsupported;
    transfer_.headOnly = false;
    return false;
}

// Called with the new target for a first request and again for a redirect. Both lines are removed
// before any is added, so credentials meant for the previous address do not travel to the next
// one, and a repeated call does not double them.
void HttpClient::applyCredentials(const Url& target, bool useProxy)
{
    HttpHeaderBuffer::remove(request_, "Proxy-Authorization:");
    HttpHeaderBuffer::remove(request_, "Authorization:");
    if (useProxy) {
        ProxySettings proxy = defaultProxy();
        if (proxy.hasCredentials())
            HttpHeaderBuffer::add(
                request_, "Proxy-Authorization:", basicCredentials(proxy.user(), proxy.password()));
    }
    if (const char* text = target.getText()) {
        // The lookup goes by the text of the target address; without a matching record the request
        // goes out with no Authorization line.
        if (auto record = AuthStore::find(text))
            HttpHeaderBuffer::add(request_, "Authorization:", record->authorization());
    }
}

bool HttpClient::startRequest(const char* url, const char* extraHeaders, int method)
{
    startFailure_ = 0;
    // Text left by a transfer that is done may go. Text of one still under way stays, and the new
    // request is turned down with startFailure_ at 0.
    if (transfer_.transferDone && !request_.text.empty())
        request_.text.clear();
    if (!request_.text.empty())
        return false;
    // The address is parsed into a local first, so a refused call leaves url_ as it was. A null
    // url ends up as kHttpBadAddress.
    Url target;
    int refusal = url && target.set(url) && target.scheme() == kSchemeHttp ? 0 : kHttpBadAddress;
    if (refusal == 0) {
        // Each refusal names its own reason. A login in the address would go out in the clear
        // on every request: it is refused, never sent on a guess.
        const std::string host = target.hostPart();
        std::string hostPort = target.getHostPort();
        // For "host:8080" this gives "8080". Without a colon rfind gives npos, npos + 1 wraps to
        // 0, and the whole text is taken as the port, which the digit test below then refuses.
        std::string port = hostPort.substr(hostPort.rfind(':') + 1);
        // The login test comes before the others, because a user name and password could also
        // upset the host and port tests, and the reason given would then be the wrong one. The
        // limit of five digits keeps std::stoi from overflowing: "99999" still converts and is
        // refused by the range test.
        if (host.find('@') != std::string::npos)
            refusal = kHttpLoginInAddress;
        else if (!host.empty() && host.front() == '[')
            refusal = kHttpIpv6Address;
        else if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos
            || std::stoi(port) < 1 || std::stoi(port) > 65535)
            refusal = kHttpBadPort;
        else if (!HttpRequestHeaders::isSafeHost(host))
            refusal = kHttpBadAddress;
    }
    if (refusal != 0) {
        startFailure_ = refusal;
        // Falls back to the first 200 characters of the given text when no host was found. For a
        // refused login, "joe:pw@host:80" is cut after its last '@' and leaves "host:80".
        failureHost_
            = target.getHostPort() ? target.getHostPort() : std::string(url ? url : "").substr(0, 200);
        // A password is never repeated in a failure text.
        if (refusal == kHttpLoginInAddress)
            failureHost_.erase(0, failureHost_.rfind('@') + 1);
        return false;
    }
    url_ = target;
    transfer_.method = method;
    sendCount_ = 0;
    redirects_ = 0;
    transfer_.headOnly = method == kHead;
    transfer_.finished = false;
    replyStarted_ = false;
    chunks_.reset();

    // Works on a copy, so the caller's extra lines are merged for this request alone and the
    // process-wide defaults stay unchanged.
    HttpRequest local = defaultHeaders();
    ProxySettings proxy = defaultProxy();
    bool useProxy = proxy.usesProxyFor(url_.getHostPort() ? url_.getHostPort() : "");
    if (extraHeaders) {
        // The extra lines are the caller's; one left out would change what is asked.
        const HeaderMerge extra = HttpRequestHeaders::mergeInto(local, extraHeaders);
        if (!extra.whole()) {
            leftOut_ = extra.describe();
            DebugPrintf("http: request to %s refused, extra header lines left out: %s\n",
                url_.getHostPort() ? url_.getHostPort() : "", leftOut_.c_str());
            startFailure_ = kHttpHeadersLeftOut;
            failureHost_ = url_.getHostPort() ? url_.getHostPort() : "";
            return false;
        }
    }
    // Credentials are added below only where they belong.
    HttpHeaderBuffer::remove(local, "Proxy-Authorization:");
    // An Authorization line from the defaults or from extraHeaders is dropped too; the one that is
    // sent comes from applyCredentials.
    HttpHeaderBuffer::remove(local, "Authorization:");

    request_ = HttpRequest();
    // With the fallbacks of 10 sends and 8 seconds, onIdle repeats an unanswered request nine
    // times and gives up after a little more than 80 seconds.
    request_.maxSends = local.maxSends > 0 ? local.maxSends : 10;
    request_.resendInterval = local.resendInterval > 0 ? local.resendInterval : 8;
    // A proxy needs the whole address to know where to go, while the server itself is asked for
    // its own part only.
    const std::string requestTarget = useProxy ? url_.wireText() : url_.requestTarget();
    // A request holds at most HttpRequest::kMaxText characters. Lines that do not fit would be
    // left out, and a request without its Host line or its ending blank line is no request. When
    // the lines fit beside the shortest target, the address is what is too long: it is refused,
    // naming the longest address these header lines leave room for. Else the header lines
    // themselves cannot be sent, whatever the address: the request is refused naming them.
    HeaderMerge dropped;
    const size_t length = composeRequest(method, requestTarget, local, useProxy, &dropped);
    if (length == 0) {
        HeaderMerge shortDropped;
        // A trial run with the shortest target shows which part is too long. It overwrites
        // request_.text, so the request is cleared right after it and nothing half-built can be
        // sent.
        const size_t shortest = composeRequest(method, "/", local, useProxy, &shortDropped);
        request_ = HttpRequest();
        failureHost_ = url_.getHostPort();
        if (shortest == 0) {
            leftOut_ = shortDropped.describe();
            DebugPrintf("http: request to %s refused, header lines left out: %s\n", failureHost_.c_str(),
                leftOut_.c_str());
            startFailure_ = kHttpHeadersLeftOut;
            return false;
        }
        // The test comes first because both sizes are unsigned and the difference would wrap.
        const size_t room = shortest > HttpRequest::kMaxText ? 0 : HttpRequest::kMaxText - shortest;
        const size_t wire = url_.wireText().size();
        // A direct request does not carry the scheme and host in its target, so their length is
        // added back. With a room of 700, a full address of 15 characters and a target of 4, the
        // longest address is given as 711. Through a proxy the full address is the target, and the
        // room is the answer. std::min keeps the subtraction from wrapping.
        longestAddress_ = useProxy ? room : room + (wire - std::min(wire, requestTarget.size()));
        startFailure_ = kHttpAddressTooLong;
        return false;
    }
    return sendInternal(false);
}

// Builds the whole request in request_.text and returns its length. On 0, dropped names what did
// not fit and the text may be half-built, so the caller must not send it.
size_t HttpClient::composeRequest(
    int method, const std::string& target, const HttpRequest& local, bool useProxy, HeaderMerge* dropped)
{
    dropped->dropped.clear();
    request_.text.clear();
    // Records the part that did not fit and yields the 0 that composeRequest returns, so that a
    // failing step can end in one statement.
    auto fail = [&](const char* name) {
        dropped->dropped.push_back({ name, true });
        return size_t { 0 };
    };
    if (!requestHeaders().setRequestLine(method == kHead ? "HEAD" : "GET", target.c_str(), "1.0"))
        return fail("the request line");
    // The Host line is made from the address only when the header set brings none of its own, so
    // the two do not meet in one request.
    if (!HttpHeaderBuffer::has(local, "Host:") && !requestHeaders().setHost(url_.hostPart().c_str()))
        return fail("Host");
    // Every line of the header set must come in, its Host line above all.
    *dropped = HttpRequestHeaders::mergeInto(request_, local.text.c_str());
    if (!dropped->whole())
        return 0;
    if (!HttpHeaderBuffer::has(request_, "Host:"))
        return fail("Host");
    // applyCredentials reports nothing back, so the text size is compared: credentials are wanted,
    // yet the text has not grown, means that their line found no room.
    const size_t beforeCredentials = request_.text.size();
    applyCredentials(url_, useProxy);
    const bool proxyCredentials = useProxy && defaultProxy().hasCredentials();
    const bool wantsCredentials = proxyCredentials || (url_.getText() && AuthStore::find(url_.getText()));
    if (wantsCredentials && request_.text.size() == beforeCredentials)
        return fail(proxyCredentials ? "Proxy-Authorization" : "Authorization");
    // The closing line is checked in the same way. Without it the server would go on waiting for
    // more header lines.
    const size_t beforeEnd = request_.text.size();
    requestHeaders().endHeaders();
    if (request_.text.size() == beforeEnd)
        return fail("the ending empty line");
    return request_.text.size();
}

bool HttpClient::send()
{
    return sendInternal(false);
}

// Ends a request that got no connection. When startRequest or send() is the caller, its return
// value tells of the failure; when the failure comes later, from a hook, nobody is left to return
// to, and complete() reports it instead.
void HttpClient::failStart(int code, const std::string& host, bool fromMachine)
{
    startFailure_ = code;
    failureHost_ = host;
    request_.text.clear();
    response_.reset();
    transfer_.received = 0;
    if (fromMachine && !transfer_.finished)
        complete(code, 0, false);
}

// Returns true when the request was written whole or waits for a connection in the making.
// fromMachine tells failStart whether a failure has to go to the completion callback.
bool HttpClient::sendInternal(bool fromMachine)
{
    // This callback may reset the client; the test for an empty text below then stops the send.
    events_.progress(0);
    if (transfer_.requestState == 2 || request_.text.empty() || inSend_)
        return false;
    // Whatever arrived before belongs to no reply of this send.
    replyStarted_ = false;
    if (isOpening()) {
        // Written once the connection stands.
        transfer_.requestState = 1;
        return true;
    }
    // While this is set, onOpen does not write and onClose does not send again, so hooks that run
    // inside the open or the write cannot send the request a second time. Each way out has to
    // clear it.
    inSend_ = true;
    // A kept-alive connection holding bytes that no request asked for is not used again: they
    // could not be told from the next reply.
    if (!isClosed() && hasUnreadInput())
        dropConnection();
    // Remembered for onClose: a connection opened for this very request is not retried when it
    // ends, while a reused one may have been closed by the server in the meantime.
    freshConnection_ = !isAlive();
    if (freshConnection_) {
        ProxySettings proxy = defaultProxy();
        std::string address = proxy.connectAddress(url_.getHostPort() ? url_.getHostPort() : "");
        // Kept because a connect that fails later, in onOpenFailed, still has to name the address
        // that was tried, which may be the proxy's.
        connectTarget_ = address;
        if (!setAddress(address.c_str())) {
            DebugPrintf("Bad Host `%s'\n", address.c_str());
            events_.badHost(address.c_str());
            inSend_ = false;
            failStart(kHttpBadHost, address, fromMachine);
            return false;
        }
        // Below 0 the connect failed at once, 0 means it is still going on, and above 0 it stands
        // and the request is written right away.
        int opened = openAsync(nullptr, connectTimeoutMs_);
        if (opened < 0) {
            events_.cannotOpen(address.c_str());
            // Cleared before failStart, because a completion callback run from there may start
            // another request, which would be refused while inSend_ is set.
            inSend_ = false;
            failStart(connectFailure(connectError()), address, fromMachine);
            return false;
        }
        if (opened == 0) {
            // The connect goes on in the rounds of the table that drives this client.
            transfer_.requestState = 1;
            // Keeps the waiting text from being taken for a leftover: startRequest clears the text
            // of a transfer that is done.
            transfer_.transferDone = false;
            inSend_ = false;
            return true;
        }
    }
    bool written = writeRequest();
    inSend_ = false;
    return written;
}

// Needs an open connection and a composed request_.text. It puts the reply side back to its
// beginning, so bytes read next are parsed as a new head. False means that the write took fewer
// bytes than the text holds.
bool HttpClient::writeRequest()
{
    resetStats();
    int n = write(request_.text.data(), static_cast<int>(request_.text.size()));
    double now = NetTimeSeconds();
    // Two counters run here: request_.sends also counts the repeats made by onIdle and is held
    // against maxSends, while sendCount_ counts calls of this method and limits the retries of
    // onClose.
    request_.sends++;
    request_.lastSend = now;
    flushOutput(-1);
    transfer_.requestState = 2;
    transfer_.transferDone = false;
    lastSendTime_ = now;
    sendCount_++;
    response_.reset();
    transfer_.received = 0;
    replyStarted_ = false;
    chunks_.reset();
    return n == static_cast<int>(request_.text.size());
}

void HttpClient::onOpenFailed(int err)
{
    // Copied first, since the callback below may reset the client or start another connect, which
    // would change connectTarget_.
    std::string address = connectTarget_;
    if (err == ETIMEDOUT)
        DebugPrintf("NO OPEN in %d msec\n", connectTimeoutMs_);
    events_.cannotOpen(address.c_str());
    // Nothing is left to end when the callback has reset the client or the request was already
    // completed.
    if (request_.text.empty() || transfer_.finished)
        return;
    failStart(connectFailure(err), address, true);
}

// Puts the host in front when there is one, as in "host:80: Failure: connection refused".
std::string HttpClient::failureText(int code, std::string_view host)
{
    std::string text = statusText(code);
    return host.empty() ? text : std::string(host) + ": " + text;
}

// Two failures carry details saved by startRequest: the longest address that would have fitted,
// and the header lines left out. Other codes get the plain text with the host.
std::string HttpClient::failureText(int code) const
{
    if (code == kHttpAddressTooLong) {
        const std::string text
            = "Failure: the address is longer than " + std::to_string(longestAddress_) + " characters";
        return failureHost_.empty() ? text : failureHost_ + ": " + text;
    }
    if (code == kHttpHeadersLeftOut && !leftOut_.empty()) {
        const std::string text = std::string(statusText(code)) + " of at most "
            + std::to_string(HttpRequest::kMaxText) + " characters: " + leftOut_;
        return failureHost_.empty() ? text : failureHost_ + ": " + text;
    }
    return failureText(code, failureHost_);
}

// --- the transfer machine --------------------------------------------------------------------

int HttpClient::parseHead(const char* data, size_t length)
{
    // Returns the length of the head with its empty line, 0 when more bytes are needed, and -1
    // when the head passes a limit. An unfinished head is parsed from its start again on the next
    // call, so nothing is carried over.
    response_.reset();
    headTooLarge_ = false;
    if (!data || length < 4 || std::strncmp(data, "HTTP", 4) != 0)
        return 0;
    // The head ends at its first empty line (CR LF CR LF, or bare line feeds).
    int lines = 0;
    size_t end = 0;
    size_t lineStart = 0;
    bool found = false;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != '\n')
            continue;
        size_t lineLength = i - lineStart;
        // The length test keeps data[i - 1] inside the current line. For "HTTP/1.0 200 OK" with CR
        // LF and an empty line, the first line feed at index 16 ends a line of 15 characters; the
        // second, at 18, ends a line of length 0, and the head is 19 bytes long.
        if (lineLength > 0 && data[i - 1] == '\r')
            --lineLength;
        if (lineLength == 0) {
            end = i + 1;
            found = true;
            break;
        }
        if (++lines > kMaxHeadLines) {
            headTooLarge_ = true;
            return -1;
        }
        lineStart = i + 1;
    }
    // With no empty line yet, the head is either still arriving or already at one of the limits.
    // The limits keep a server that sends header lines without end from holding the client here.
    if (!found) {
        if (length >= kMaxHeadBytes || lines >= kMaxHeadLines)
            headTooLarge_ = true;
        return headTooLarge_ ? -1 : 0;
    }
    if (end > kMaxHeadBytes) {
        headTooLarge_ = true;
        return -1;
    }
    // The head is copied, because the caller takes these bytes out of the queue before the
    // callbacks see them.
    response_.head.assign(data, end);
    response_.headComplete = true;
    response_.parseFields(response_.head);
    return static_cast<int>(end);
}

// Removes bytes in front of the reply, so that parseHead finds "HTTP" at the start of the queue.
void HttpClient::dropGarbage()
{
    ByteQueue* q = buffer(kInput);
    if (!q || q->count() == 0)
        return;
    std::string_view queued(reinterpret_cast<const char*>(q->readPointer()), q->count());
    size_t at = queued.find("HTTP");
    if (at == 0)
        return;
    if (at != std::string_view::npos) {
        q->consume(static_cast<uint32_t>(at));
        return;
    }
    // Keep a tail that may be the start of "HTTP".
    size_t keep = 0;
    // Tries the longest tail first. With "xyzHT" queued, "zHT" does not match, "HT" does, and
    // three bytes are dropped. Without this, a reply whose first word is split over two reads
    // would lose its beginning.
    for (size_t k = std::min<size_t>(3, queued.size()); k > 0; --k)
        if (queued.substr(queued.size() - k) == std::string_view("HTTP").substr(0, k)) {
            keep = k;
            break;
        }
    q->consume(static_cast<uint32_t>(queued.size() - keep));
}

bool HttpClient::hasUnreadInput()
{
    ByteQueue* q = buffer(kInput);
    if (q && q->count() > 0)
        return true;
    // Asks without waiting. A socket also turns readable when the other side has closed, so a dead
    // kept-alive connection is dropped before a request is written to it.
    return socketHandle() >= 0 && dataSocket().waitReady(Socket::kRead, 0);
}

// Closes the connection with onClose silenced, so that the close neither completes the request nor
// sends it again. The earlier value is put back instead of false, so a call made while closes are
// already quiet leaves them quiet.
void HttpClient::dropConnection()
{
    bool was = quietClose_;
    quietClose_ = true;
    abort();
    quietClose_ = was;
}

// Ends the request: the completion callback runs at most once for it, and the client is then
// reset. With drop set the connection goes as well; otherwise it stays open for the next request.
void HttpClient::complete(int code, int64_t length, bool drop)
{
    uint64_t generation = generation_;
    if (!transfer_.finished) {
        // Both flags are set before the callback, which therefore sees a finished request, and a
        // nested complete() does not report it again.
        transfer_.transferDone = true;
        transfer_.finished = true;
        bool connectFailed = code == kHttpConnectFailed || code == kHttpConnectRefused
            || code == kHttpConnectTimedOut || code == kHttpBadHost || code == kHttpUnreachable;
        // A failed connect names the address that was tried, which may be the proxy's; the other
        // codes name the host of the URL.
        failureHost_
            = connectFailed || !url_.getHostPort() ? connectTarget_ : std::string(url_.getHostPort());
        events_.complete(code, length);
    }
    // If the callback has called reset() itself, the generation differs, and a second reset would
    // wipe what was set up after it.
    if (generation == generation_)
        reset();
    if (drop)
        dropConnection();
}

void HttpClient::onData(NetStream*, intptr_t)
{
    ++dataDepth_;
    handleData();
    // A connection that ended while its bytes were read is closed now, so that its reply
    // completes (or is asked for again) at once.
    if (!isClosed() && socketHandle() < 0 && !isOpening())
        close();
    --dataDepth_;
}

void HttpClient::handleData()
{
    ByteQueue* q = buffer(kInput);
    if (!q)
        return;
    if (request_.text.empty() || transfer_.finished) {
        // Bytes that no request asked for: the connection cannot be trusted with the next one.
        dropConnection();
        return;
    }
    // The first bytes of a reply end the time in which the request may be sent again and start the
    // stall clock that onIdle watches.
    if (!replyStarted_) {
        replyStarted_ = true;
        lastReceive_ = NetTimeSeconds();
        lastReceivedTotal_ = stats().receivedTotal;
    }
    uint64_t generation = generation_;
    // handleHead returns true only when a body is to be read. The generation test covers a
    // callback that has reset the client in the meantime.
    if (!response_.headComplete && (!handleHead() || generation != generation_))
        return;
    if (transfer_.headOnly) {
        // A head that arrived in an earlier call: nothing of a body is read.
        int64_t taken = q->count();
        int status = response_.status;
        dropConnection();
        complete(status, taken, false);
        return;
    }
    handleBody();
}

// Reads the head and decides what becomes of the reply. False means that more bytes are needed, or
// that the request has ended, been redirected or been reset, so the caller must not go on to the
// body.
bool HttpClient::handleHead()
{
    ByteQueue* q = buffer(kInput);
    uint64_t generation = generation_;
    auto changed = [&]() { return generation != generation_; };

    if (socketHandle() >= 0)
        fillInput(static_cast<int>(q->limit()));
    dropGarbage();
    int n = parseHead(reinterpret_cast<const char*>(q->readPointer()), q->count());
    if (n < 0) {
        DebugPrintf("\tERROR: reply head larger than %d bytes or %d lines\n", static_cast<int>(kMaxHeadBytes),
            kMaxHeadLines);
        q->clear();
        complete(kHttpHeadTooLarge, 0, true);
        return false;
    }
    if (n == 0) {
        // No length is known yet, so 1500 bytes serve as the full scale: 300 queued bytes give 20.
        // The cap at 99 leaves 100 for the complete head.
        if (transfer_.requestState == 2 && q->count() > 0)
            events_.progress(static_cast<int>(std::min<uint64_t>(99, q->count() * 100ull / 1500)));
        return false;
    }
    // Taken out before any callback runs, so that the queue begins with the body from here on.
    q->consume(static_cast<uint32_t>(n));
    int status = response_.status;
    if (response_.lengthConflict) {
        // No way to tell where the body ends.
        DebugPrintf("\tERROR: Content-Length given twice with different values\n");
        complete(kHttpLengthConflict, 0, true);
        return false;
    }
    events_.headers(response_);
    if (changed())
        return false;
    events_.status(status);
    events_.progress(100);
    if (changed())
        return false;
    // Only a 2xx status clears this. A redirect that is not followed keeps it set and ends the
    // request with its own status.
    bool error = true;
    if (status >= 200 && status <= 299) {
        events_.success(status);
        error = false;
    } else if (status >= 300 && status <= 399) {
        events_.redirect(status);
        if (changed())
            return false;
        if ((status == 301 || status == 302) && followRedirects_ && !response_.location.empty()) {
            // True from follow() means that the redirect was taken over or the request ended
            // there. False means that it could not be followed, and the 3xx status is reported
            // below.
            if (follow(response_.location) || changed())
                return false;
        }
    } else if (status >= 400 && status <= 499) {
        events_.clientError(status);
        // A 401 is reported twice, first as a client error and then as a failed login, unless the
        // first callback has reset the client.
        if (status == 401 && !changed())
            events_.authFailure(401);
    } else if (status >= 500 && status <= 599) {
        events_.serverError(status);
    } else {
        events_.otherStatus(status);
    }
    if (changed())
        return false;
    if (transfer_.headOnly || error) {
        if (error)
            DebugPrintf("\tERROR(%d)\n", status);
        // A HEAD reply has no body, so its announced length is reported when it is above 0;
        // otherwise the bytes already queued are counted.
        int64_t length
            = transfer_.headOnly && response_.contentLength > 0 ? response_.contentLength : q->count();
        // The rest of this reply is not read: the connection goes, so that it cannot be taken
        // for the next reply.
        complete(status == 0 ? kHttpBadStatusLine : status, length, true);
        return false;
    }
    // An announced length over the limit ends the request before any body byte is handed on.
    // Chunked and unannounced bodies are measured block by block in handleBody.
    if (maxBody_ >= 0 && !response_.chunked && response_.contentLength > maxBody_) {
        DebugPrintf("\tERROR: a body of %lld bytes is over the most allowed (%lld)\n",
            static_cast<long long>(response_.contentLength), static_cast<long long>(maxBody_));
        complete(kHttpTooLarge, 0, true);
        return false;
    }
    return true;
}

void HttpClient::handleBody()
{
    ByteQueue* q = buffer(kInput);
    uint64_t generation = generation_;
    auto changed = [&]() { return generation != generation_; };
    // Hands one block of the body on; false when the request ended meanwhile.
    auto deliver = [&](const uint8_t* data, int64_t n, int64_t whole) {
        // Tested before the block is counted and delivered. With a limit of 1000, 900 bytes
        // received and a block of 200, the block is withheld and 900 is reported.
        if (maxBody_ >= 0 && transfer_.received + n > maxBody_) {
            DebugPrintf("\tERROR: the body goes past the most allowed (%lld bytes)\n",
                static_cast<long long>(maxBody_));
            complete(kHttpTooLarge, transfer_.received, true);
            return false;
        }
        transfer_.received += n;
        // Without a known length, 5000 bytes stand for the whole: 2500 received give 50, and
        // longer bodies stay at 100.
        events_.progress(
            static_cast<int>(std::min<int64_t>(100, transfer_.received * 100 / (whole > 0 ? whole : 5000))));
        if (changed())
            return false;
        if (n > 0)
            events_.body(data, static_cast<int>(n));
        return !changed();
    };

    // Leaving state 2 stops onIdle from sending the request again while the body is read.
    transfer_.requestState = 0;
    // Several blocks while they keep arriving: fewer rounds for a large body.
    for (int block = 0; block < kBlocksPerData; ++block) {
        uint32_t before = q->count();
        if (socketHandle() >= 0)
            fillInput(static_cast<int>(q->limit()));
        // The first round works on what is already queued. Later rounds need new bytes, or the
        // method returns and waits for the next call.
        if (block > 0 && q->count() == before)
            return;
        if (response_.chunked) {
            while (q->count() > 0 && !chunks_.done() && !chunks_.broken()) {
                const uint8_t* body = nullptr;
                size_t bodyLength = 0;
                size_t taken = chunks_.next(q->readPointer(), q->count(), &body, &bodyLength);
                // The decoder needs more bytes than are queued; they stay there for the next call.
                if (taken == 0)
                    break;
                if (bodyLength > 0 && !deliver(body, static_cast<int64_t>(bodyLength), -1))
                    return;
                // Comes after deliver, because the body pointer may lead into the queued bytes.
                // When deliver returns false the queue is left alone, since the request is no
                // longer the current one.
                q->consume(static_cast<uint32_t>(taken));
            }
            if (chunks_.broken()) {
                DebugPrintf("\tERROR: broken chunked body\n");
                complete(kHttpBadChunk, transfer_.received, true);
                return;
            }
            if (chunks_.done()) {
                // Bytes beyond the last chunk belong to no request: the connection goes.
                complete(response_.status, transfer_.received, q->count() > 0);
                return;
            }
        } else {
            int64_t length = response_.contentLength;
            int64_t n = q->count();
            // With a length of 1000, 900 received and 300 queued, 100 are delivered and the other
            // 200 cause the connection to be dropped. A negative length means that none was given:
            // the body then runs until the connection closes, and completeOnClose ends it.
            if (length >= 0)
                n = std::min<int64_t>(n, length - transfer_.received);
            if (n < 0)
                n = 0;
            if (!deliver(q->readPointer(), n, length))
                return;
            q->consume(static_cast<uint32_t>(n));
            // A length of 0 is met at once, so a reply without a body completes here and does not
            // wait for a close.
            if (length >= 0 && transfer_.received >= length && !transfer_.finished) {
                // Bytes beyond the length belong to no request: the connection goes.
                complete(response_.status, transfer_.received, q->count() > 0);
                return;
            }
        }
        if (socketHandle() < 0)
            return;
    }
}

// Points the request at the new address and sends it, keeping its other header lines. True means
// that the redirect was dealt with, even if by ending the request; false leaves it to handleHead
// to report the 3xx status.
bool HttpClient::follow(const std::string& location)
{
    if (++redirects_ > kMaxRedirects) {
        DebugPrintf("\tERROR: more than %d redirects\n", kMaxRedirects);
        complete(kHttpTooManyRedirects, 0, true);
        return true;
    }
    // A relative location is read against the folder of the current address.
    Url next = url_;
    // With a current path of /a/b, a location of c leads to /a/c.
    if (!next.endsWithSlash())
        next.up(true);
    if (!next.resolve(location) || next.scheme() != kSchemeHttp
        || !HttpRequestHeaders::isSafeHost(next.hostPart()))
        return false;
    ProxySettings proxy = defaultProxy();
    bool useProxy = proxy.usesProxyFor(next.getHostPort() ? next.getHostPort() : "");
    std::string target = useProxy ? next.wireText() : next.requestTarget();
    HttpRequestHeaders headers = requestHeaders();
    if (!headers.setRequestTarget(target.c_str()) || !headers.setHost(next.hostPart().c_str()))
        return false;
    // Credentials follow the new address: proxy credentials only toward the proxy, stored
    // credentials only to the addresses they were stored for.
    applyCredentials(next, useProxy);
    // Adding lines took the closing empty line away.
    headers.endHeaders();
    // Replaced only after the target and Host lines were accepted, so a redirect that cannot be
    // followed is reported with the address that sent it.
    url_ = next;
    // Has to leave state 2, in which sendInternal refuses to send.
    transfer_.requestState = 1;
    response_.reset();
    transfer_.received = 0;
    replyStarted_ = false;
    chunks_.reset();
    // The redirect's own body may still be on its way: the new request goes on a new
    // connection (to another host or port it has to anyway).
    dropConnection();
    // A send that failed here has already gone through complete(), so a finished request also
    // counts as dealt with.
    return sendInternal(true) || transfer_.finished;
}

// --- reading a reply without a network -------------------------------------------------------

void HttpClient::acceptReply(const char* url, bool headOnly)
{
    url_.clear();
    if (url)
        url_.set(url);
    transfer_.method = headOnly ? kHead : kGet;
    transfer_.headOnly = headOnly;
    request_ = HttpRequest();
    // The text is not sent. It has to be there because handleData treats bytes that arrive without
    // a request text as unasked for and discards the connection.
    request_.text = std::string(headOnly ? "HEAD" : "GET") + " / HTTP/1.0\r\n\r\n";
    transfer_.requestState = 2;
    transfer_.transferDone = false;
    transfer_.finished = false;
    // completeOnClose ignores a client that has sent nothing, so one send is counted.
    sendCount_ = 1;
    transfer_.received = 0;
    redirects_ = 0;
    replyStarted_ = false;
    chunks_.reset();
    response_.reset();
    if (!buffer(kInput))
        setBuffer(kInput, kInputLimit);
    buffer(kInput)->clear();
}

void HttpClient::feedReply(const uint8_t* data, size_t length)
{
    ByteQueue* q = buffer(kInput);
    while (q && data && length > 0 && !request_.text.empty() && !transfer_.finished) {
        // Takes no more than the queue has room for; the rest waits until onData has made space,
        // so data larger than the queue passes through in several rounds.
        uint32_t taken = q->append(data, static_cast<uint32_t>(std::min<size_t>(length, q->freeSpace())));
        data += taken;
        length -= taken;
        uint32_t before = q->count();
        uint64_t generation = generation_;
        onData(this, user_);
        // Nothing was added, nothing was used up and the request is the same: another round would
        // change nothing, so the loop ends and the remaining bytes are not taken.
        if (taken == 0 && q->count() == before && generation == generation_)
            break;
    }
}

// Plays the part of the server closing the connection, which is what ends a body without a length
// and shows that a shorter one was cut off.
void HttpClient::endReply()
{
    ByteQueue* q = buffer(kInput);
    if (q && q->count() > 0 && !request_.text.empty() && !transfer_.finished)
        onData(this, user_);
    completeOnClose();
}

// --- hooks -----------------------------------------------------------------------------------

void HttpClient::onOpen(NetStream*)
{
    setBuffer(kInput, kInputLimit);
    setBlocking(0);
    transfer_.transferDone = false;
    transfer_.received = 0;
    // sendCount_ runs on across re-opens: it bounds the re-sends of one request.
    lastSendTime_ = 0;
    response_.reset();
    // The idle rounds drive the resend and stall checks in onIdle; completeOnClose turns them off
    // again.
    setIdleTimeout(100);
    events_.call(kOpenedCallback, 0, 0);
    events_.progress(0);
    // A request that waited for the connection goes now.
    if (transfer_.requestState == 1 && !request_.text.empty() && !transfer_.finished && !inSend_) {
        inSend_ = true;
        writeRequest();
        inSend_ = false;
    }
}

void HttpClient::completeOnClose()
{
    // Nothing is to be reported for a request already ended, or for a connection that closes
    // before a request was written.
    if (transfer_.finished || sendCount_ < 1)
        return;
    int code = response_.status;
    // A reset that cuts a reply under way is named as what it was. One before any reply is told
    // as a connection closed before its reply: a server that closes without reading the request
    // resets it too, and the request is not the server's to have seen.
    const bool reset = endError() == ECONNRESET && replyStarted_;
    // The cases run from no head, through an unfinished chunked body, to a body shorter than
    // announced: 400 bytes of 1000 give kHttpShortBody, or kHttpReset after a reset. A reply with
    // neither chunks nor a length is complete at the close and keeps its status.
    if (!response_.headComplete)
        code = reset ? kHttpReset : kHttpNoReply;
    else if (response_.chunked && !chunks_.done())
        code = reset ? kHttpReset : kHttpShortBody;
    else if (response_.contentLength >= 0 && transfer_.received < response_.contentLength)
        code = reset ? kHttpReset : kHttpShortBody;
    complete(code, transfer_.received, false);
    setIdleTimeout(0);
}

void HttpClient::onClose(NetStream*, intptr_t)
{
    if (quietClose_)
        return;
    double now = NetTimeSeconds();
    // Re-send while nothing of the reply has been delivered yet, on a connection kept alive from
    // an earlier request (the server may have closed it meanwhile). A connection opened for this
    // request that ends, or any that ends once the reply began, ends the request: the server
    // broke it off, and asking again would only meet the same end.
    if (!inSend_ && !request_.text.empty() && sendCount_ < kMaxResends && !response_.headComplete
        && !replyStarted_ && !freshConnection_) {
        // The request was written and is still unanswered. The state goes back to 1 first, because
        // sendInternal refuses to send in state 2.
        if (transfer_.requestState == 2 && (lastSendTime_ == 0 || now - lastSendTime_ < 60000)) {
            transfer_.requestState = 1;
            sendInternal(true);
            events_.progress(0);
            return;
        }
        // The connection went before the request was written, so the text still waits and is sent
        // on a new one.
        if (transfer_.requestState == 1 && !transfer_.transferDone) {
            sendInternal(true);
            return;
        }
    }
    completeOnClose();
    events_.call(kClosedCallback, 0, 0);
    events_.progress(100);
}

// Called in idle rounds, this is where time runs out for a request: before the reply it repeats
// the request or gives up, after the reply has begun it only watches for a stall.
void HttpClient::onIdle(NetStream*, intptr_t)
{
    if (request_.text.empty() || transfer_.finished)
        return;
    if (!isClosed() && socketHandle() < 0 && !isOpening()) {
        // The connection was lost: closing it completes the reply or asks for it again.
        close();
        return;
    }
    double now = NetTimeSeconds();
    if (replyStarted_) {
        // Once the reply has begun it is not asked for again; only a stall ends it early.
        uint64_t total = stats().receivedTotal;
        // Any change in the byte count restarts the stall clock. The clock counts seconds and the
        // limit milliseconds, hence the factor: with a limit of 30000 and the last change seen at
        // 100 s, the first round from 130 s on ends the request. A limit of 0 or less turns the
        // check off.
        if (total != lastReceivedTotal_) {
            lastReceivedTotal_ = total;
            lastReceive_ = now;
        } else if (stallTimeoutMs_ > 0 && (now - lastReceive_) * 1000.0 >= stallTimeoutMs_) {
            DebugPrintf("\tERROR: nothing received for %d ms\n", stallTimeoutMs_);
            complete(kHttpStalled, transfer_.received, true);
        }
        return;
    }
    // In state 1 the request still waits for its connection, and the connect has its own timeout.
    if (transfer_.requestState != 2)
        return;
    if (now - request_.lastSend > request_.resendInterval) {
        if (request_.sends >= request_.maxSends) {
            DebugPrintf("\tERROR: no answer after %d sends\n", request_.sends);
            complete(kHttpTimedOut, 0, true);
            return;
        }
        // On a live connection the same text is written again without writeRequest, so sendCount_
        // and the reply state stay as they are. Without one, sendInternal opens a new connection.
        if (isAlive()) {
            write(request_.text.data(), static_cast<int>(request_.text.size()));
            request_.sends++;
            request_.lastSend = now;
            flushOutput(-1);
        } else if (transfer_.requestState == 2 && !request_.text.empty()) {
            transfer_.requestState = 1;
            sendInternal(true);
        }
    } else if (!isAlive() && transfer_.requestState == 2 && !request_.text.empty()) {
        transfer_.requestState = 1;
        sendInternal(true);
    }
}

} // namespace quarn
