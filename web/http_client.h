// The HTTP/1.0 client: GET and HEAD, directly or through a proxy with Basic authentication,
// 301 and 302 redirects followed, progress and results reported through 16 numbered callbacks.
//
// An HttpClient is a TCPClient and a plain object: no lock of its own, used by one thread at a
// time, which drives its transfer (a client table's rounds or service(); the download pool's
// worker for the pool's connections, DownloadWorkers); every callback runs on that thread and
// must not delete the client. The client resets itself after each completed transfer, clearing all callbacks,
// so the owner sets them again before each request.
//
// Completion (callback 10, arguments: length, code) reports the HTTP status, or one of the
// failure codes below when the transfer did not end well; a failure is never reported as a
// status of 200-299. Lengths and counts are 64-bit.
//
// Connections are opened without waiting: the connect goes on beside the other connections of
// the client table that drives the client, and the request is written once it stands. A
// connect that fails or passes its time-out closes its socket and completes the request at
// once. A kept-alive connection is used again only when the previous body ended exactly at its
// length and nothing more arrived; otherwise it is closed and a new one opened.
//
// The request's text is edited through HttpRequestHeaders (http_request_headers.h); what a
// request reports goes out through HttpClientEvents (http_client_events.h), which calls the
// callbacks.
//
// Process-wide: the default header set, the default proxy and the credential store; all are
// guarded, so any thread may set them. Proxy credentials go only to the proxy, and stored
// credentials only to the addresses they were stored for; neither is ever traced.
#pragma once

#include "net/tcp.h"
#include "web/chunked_body.h"
#include "web/http_client_events.h"
#include "web/http_request.h"
#include "web/http_request_headers.h"
#include "web/http_response.h"
#include "web/proxy_settings.h"
#include "web/url.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quarn {

// Completion codes besides the HTTP status. Each has its own text (HttpClient::statusText).
enum HttpFailure {
    kHttpNoReply = 0, // the connection ended before a reply head arrived
    kHttpTimedOut = -1, // the server stayed silent through every re-send
    kHttpShortBody = -2, // the connection ended before the whole body arrived
    kHttpHeadTooLarge = -3, // the reply head exceeded kMaxHeadBytes or kMaxHeadLines
    kHttpTooManyRedirects = -4, // more than kMaxRedirects redirects (a redirect loop)
    kHttpConnectFailed = -5, // a connect failed for another reason
    kHttpConnectRefused = -6, // nobody listens on the server's port
    kHttpConnectTimedOut = -7, // the connect did not stand within its time-out
    kHttpBadHost = -8, // the host name could not be resolved
    kHttpBadAddress = -9, // not an http address with a usable host
    kHttpUnreachable = -10, // no route to the network or host
    kHttpStalled = -11, // no byte of the reply arrived within the stall time-out
    kHttpTooLarge = -12, // the body is larger than the most a request may receive
    kHttpLengthConflict = -13, // two Content-Length lines with differing values
    kHttpBadChunk = -14, // a chunked body out of order
    kHttpBadStatusLine = -15, // a reply head whose status line has no status
    kHttpWriteFailed = -16, // a downloaded file could not be written
    kHttpNoFile = -17, // a downloaded file could not be created
    kHttpSizeMismatch = -18, // the saved file's size differs from the body's length
    kHttpReset = -19, // the server reset the connection while its reply was coming
    kHttpAddressTooLong = -20, // the request line and header lines of the address exceed a request's size
    // header lines left out of the request whatever its address (too long together, or a value
    // the request cannot carry, such as a Host that is no host)
    kHttpHeadersLeftOut = -21,
    kHttpBadPort = -22, // the address's port is not a number from 1 to 65535
    kHttpLoginInAddress = -23, // the address carries a user name (and password): never sent in the clear
    kHttpIpv6Address = -24, // the host is an IPv6 literal, which this client does not connect to
};

// Where a client's request stands: a value the client keeps (HttpClient::transfer()).
struct HttpTransferState {
    int method = 0; // HttpClient::Method of the request
    // 0: no request, or its reply is being read; 1: to be sent once its connection stands;
    // 2: sent, its reply awaited.
    int requestState = 0;
    int64_t received = 0; // body bytes delivered
    bool headOnly = false; // a HEAD request: no body is read
    bool transferDone = false; // no transfer under way (set by the reset and by the completion)
    bool finished = false; // the request has completed (its completion was reported)
};

class HttpClient : public TCPClient {
public:
    // Callback: (client, user word, first value, second value).
    using Callback = HttpClientEvents::Callback;
    enum CallbackIndex {
        kHeadersCallback = 0,
        kBodyCallback = 1, // (data pointer, length)
        kStatusCallback = 2,
        kSuccessCallback = 3,
        kRedirectCallback = 4,
        kClientErrorCallback = 5,
        kServerErrorCallback = 6,
        kAuthFailureCallback = 7,
        kAuthSuccessCallback = 8,
        kOtherStatusCallback = 9,
        kCompleteCallback = 10, // (length, code)
        kOpenedCallback = 11,
        kClosedCallback = 12,
        kCannotOpenCallback = 13, // (address text, 0)
        kBadHostCallback = 14, // (address text, 0)
        kProgressCallback = 15, // (0, percent)
    };
    enum Method { kNoMethod = 0, kGet = 1, kHead = 2, kUnsupported = 3 };
    // Bodies are read in blocks of up to this many bytes.
    static constexpr int kInputLimit = 256 * 1024;
    // The most blocks one arrival of input reads while more keeps coming.
    static constexpr int kBlocksPerData = 16;
    static constexpr size_t kMaxHeadBytes = 16384;
    static constexpr int kMaxHeadLines = 200;
    static constexpr int kMaxRedirects = 10;
    static constexpr int kMaxResends = 5;
    static constexpr int kOpenTimeoutMs = 60000;
    static constexpr int kStallTimeoutMs = 60000;

    HttpClient();
    ~HttpClient() override;

    // Compose and send; false when a request is pending, the address is not an http address
    // with a host, or sending failed.
    bool get(const char* url, const char* extraHeaders = nullptr);
    bool head(const char* url, const char* extraHeaders = nullptr);
    // The third request kind: method 3, nothing sent, false.
    bool unsupportedRequest(const char* url, const char* extraHeaders = nullptr);
    // Opens when needed and sends the request text (once the connection stands).
    bool send();

    // Connection settings, kept across requests: the most a connect may take, and the most a
    // reply may pause once its first byte arrived (0: no limit).
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms > 0 ? ms : kOpenTimeoutMs; }
    void setStallTimeout(int ms) { stallTimeoutMs_ = ms > 0 ? ms : 0; }
    int connectTimeout() const { return connectTimeoutMs_; }
    int stallTimeout() const { return stallTimeoutMs_; }
    // The most body bytes the current request may receive (below 0: no limit); a reply that
    // announces more, or sends more, ends with kHttpTooLarge before a byte beyond it is
    // delivered. Cleared by the reset.
    void setMaxBodyBytes(int64_t bytes) { maxBody_ = bytes; }
    int64_t maxBodyBytes() const { return maxBody_; }
    // The failure of a request that get()/head() could not start (0 when none).
    int startFailure() const { return startFailure_; }
    // A text for a completion code naming the host it concerns and the cause, such as
    // "127.0.0.1:8080: Failure: connection refused". Valid inside the completion callback
    // (and after a start that failed).
    std::string failureText(int code) const;
    static std::string failureText(int code, std::string_view host);

    // Reading a reply without a network: acceptReply() puts the client in the state of a sent
    // request for url (HEAD when headOnly), feedReply() hands it the reply's bytes as they would
    // arrive, endReply() is the server closing the connection. Redirects are not followed
    // (setFollowRedirects). For tests and fuzzing; the client must not be open.
    void acceptReply(const char* url, bool headOnly);
    void feedReply(const uint8_t* data, size_t length);
    void endReply();
    void setFollowRedirects(bool on) { followRedirects_ = on; }

    void setCallback(int index, Callback function, intptr_t user);
    void clearCallbacks();
    // The ready-made error boxes of this request: callbacks 5 and 6 (a refusal: "URL Open
    // Error:", the status text and the address), 13 ("URL Open Error:", cannot connect) and 14
    // ("URL Connect Error:", cannot find host). They go to the process-wide error-box sink (the
    // application's user interface); without one nothing is shown. Set again per request.
    void setStandardErrorBoxes();
    using ErrorBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
    // Any thread; the sink is called on the worker's thread and must hand the box on.
    static void setErrorBoxSink(ErrorBoxSink sink);
    bool isPending();
    void reset();

    // Reads a reply head: the bytes it took (through its empty line), 0 while incomplete,
    // -1 when it is over the size or line limit.
    int parseHead(const char* data, size_t length);
    const HttpResponse& response() const { return response_; }
    const HttpRequest& request() const { return request_; }
    const Url& url() const { return url_; }
    // Where the current request stands.
    const HttpTransferState& transfer() const { return transfer_; }
    // The text of the current status ("Unknown error" while the head is incomplete).
    const char* statusText() const;
    static const char* statusText(int code);

    // The operations on this client's request line and header lines; the editor lives no longer
    // than the client and is not kept across a request's start (which writes the request afresh).
    HttpRequestHeaders requestHeaders() { return HttpRequestHeaders(request_); }

    // Process-wide defaults.
    static void setDefaultHeaders(const HttpRequest& headers);
    static HttpRequest defaultHeaders();
    static void setDefaultProxy(const ProxySettings& proxy);
    static ProxySettings defaultProxy();

    // The hooks.
    void onOpen(NetStream* stream) override;
    void onClose(NetStream* stream, intptr_t user) override;
    void onData(NetStream* stream, intptr_t user) override;
    void onIdle(NetStream* stream, intptr_t user) override;

    void onOpenFailed(int err) override;

private:
    bool startRequest(const char* url, const char* extraHeaders, int method);
    bool sendInternal(bool fromMachine);
    bool writeRequest();
    void failStart(int code, const std::string& host, bool fromMachine);
    void handleData();
    bool handleHead();
    void handleBody();
    bool follow(const std::string& location);
    void complete(int code, int64_t length, bool dropConnection);
    void completeOnClose();
    void dropConnection();
    void dropGarbage();
    bool hasUnreadInput();
    void applyCredentials(const Url& target, bool useProxy);
    // Writes the request for the target into request_: request line, Host line, the header set,
    // credentials and the ending blank line. Its length, or 0 when any of them did not come in;
    // then dropped names them.
    size_t composeRequest(
        int method, const std::string& target, const HttpRequest& local, bool useProxy, HeaderMerge* dropped);

    HttpTransferState transfer_;
    bool followRedirects_ = true;
    int dataDepth_ = 0;
    int64_t maxBody_ = -1;
    int connectTimeoutMs_ = kOpenTimeoutMs;
    int stallTimeoutMs_ = kStallTimeoutMs;
    bool replyStarted_ = false; // a byte of the reply has arrived
    // The request went out on a connection opened for it (not one kept alive from a request
    // before): when that connection ends before the reply, the server itself broke it off, and
    // the request is not sent again.
    bool freshConnection_ = false;
    double lastReceive_ = 0; // seconds when the last reply bytes were seen arriving
    uint64_t lastReceivedTotal_ = 0; // the stream's received count then
    ChunkedBody chunks_;
    int startFailure_ = 0;
    std::string connectTarget_; // host:port the connection goes to (the proxy when in use)
    std::string failureHost_; // the host the last failure concerns
    size_t longestAddress_ = 0; // with kHttpAddressTooLong: the longest address that would fit
    std::string leftOut_; // with kHttpHeadersLeftOut: the lines left out and why
    HttpRequest request_;
    Url url_;
    HttpResponse response_;
    double lastSendTime_ = 0;
    int sendCount_ = 0;
    int redirects_ = 0;
    bool inSend_ = false;
    bool quietClose_ = false;
    bool headTooLarge_ = false;
    uint64_t generation_ = 0;
    HttpClientEvents events_ { this };
};

} // namespace quarn
