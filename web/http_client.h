// The HTTP/1.0 client: GET and HEAD, directly or through a proxy with Basic authentication,
// 301 and 302 redirects followed, progress and results reported through 16 numbered callbacks.
//
// An HttpClient is a TCPClient: its hooks are driven by the thread that pumps it (a client
// table's rounds or service()); every callback runs on that thread and must not delete the
// client. The client resets itself after each completed transfer, clearing all callbacks, so
// the owner sets them again before each request.
//
// Completion (callback 10, arguments: length, code) reports the HTTP status, or one of the
// failure codes below when the transfer did not end well; a failure is never reported as a
// status of 200-299.
//
// Process-wide: the default header set, the default proxy and the credential store; all are
// guarded, so any thread may set them. Proxy credentials go only to the proxy, and stored
// credentials only to the addresses they were stored for; neither is ever traced.
#pragma once

#include "web/http_request.h"
#include "web/http_response.h"
#include "web/proxy_settings.h"
#include "web/tcp.h"
#include "web/url.h"

#include <cstdint>
#include <string>

namespace quarn {

// Completion codes besides the HTTP status.
enum HttpFailure {
    kHttpNoReply = 0,          // the connection ended before a reply head arrived
    kHttpTimedOut = -1,        // the server stayed silent through every re-send
    kHttpShortBody = -2,       // the connection ended before Content-Length bytes arrived
    kHttpHeadTooLarge = -3,    // the reply head exceeded kMaxHeadBytes or kMaxHeadLines
    kHttpTooManyRedirects = -4,
    kHttpConnectFailed = -5,   // a redirect or re-send could not reach its server
};

class HttpClient : public TCPClient {
public:
    // Callback: (client, user word, first value, second value).
    using Callback = void (*)(HttpClient* client, intptr_t user, intptr_t first, intptr_t second);
    enum CallbackIndex {
        kHeadersCallback = 0,
        kBodyCallback = 1,       // (data pointer, length)
        kStatusCallback = 2,
        kSuccessCallback = 3,
        kRedirectCallback = 4,
        kClientErrorCallback = 5,
        kServerErrorCallback = 6,
        kAuthFailureCallback = 7,
        kAuthSuccessCallback = 8,
        kOtherStatusCallback = 9,
        kCompleteCallback = 10,  // (length, code)
        kOpenedCallback = 11,
        kClosedCallback = 12,
        kCannotOpenCallback = 13, // (address text, 0)
        kBadHostCallback = 14,    // (address text, 0)
        kProgressCallback = 15,   // (0, percent)
    };
    enum Method { kNoMethod = 0, kGet = 1, kHead = 2, kUnsupported = 3 };
    static constexpr int kInputLimit = 16384;
    static constexpr size_t kMaxHeadBytes = 16384;
    static constexpr int kMaxHeadLines = 200;
    static constexpr int kMaxRedirects = 10;
    static constexpr int kMaxResends = 5;
    static constexpr int kOpenTimeoutMs = 60000;

    HttpClient();
    ~HttpClient() override;

    // Compose and send; false when a request is pending, the address is not an http address
    // with a host, or sending failed.
    bool get(const char* url, const char* extraHeaders = nullptr);
    bool head(const char* url, const char* extraHeaders = nullptr);
    // The third request kind: method 3, nothing sent, false.
    bool unsupportedRequest(const char* url, const char* extraHeaders = nullptr);
    // Opens when needed and sends the request text.
    bool send();

    void setCallback(int index, Callback function, intptr_t user);
    void clearCallbacks();
    bool isPending();
    void reset();

    // Reads a reply head: the bytes it took (through its empty line), 0 while incomplete,
    // -1 when it is over the size or line limit.
    int parseHead(const char* data, size_t length);
    const HttpResponse& response() const { return response_; }
    const HttpRequest& request() const { return request_; }
    const Url& url() const { return url_; }
    int method() const { return method_; }
    int requestState() const { return requestState_; }
    int received() const { return received_; }
    bool headOnly() const { return headOnly_; }
    bool transferDone() const { return transferDone_; }
    bool finished() const { return finished_; }
    // The text of the current status ("Unknown error" while the head is incomplete).
    const char* statusText() const;
    static const char* statusText(int code);

    // Request text operations (on this client's request).
    bool setRequestLine(const char* method, const char* target, const char* version);
    bool setRequestTarget(const char* target);
    bool setAccept(const char* types, double quality, int maxBytes);
    bool setUserAgent(const char* text);
    bool setIfModifiedSince(int64_t date);
    bool setReferer(const char* text);
    bool addAcceptCharset(const char* text);
    bool addAcceptLanguage(const char* text);
    bool setHost(const char* text);
    bool setKeepAlive(bool on);
    bool setConnection(const char* text);
    void mergeHeaders(const char* text);
    void endHeaders();
    // The same on any header set.
    static void mergeHeadersInto(HttpRequest& request, const char* text);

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

    // Event operations; each calls its callback.
    virtual void onBadHost(const char* address);
    virtual void onCannotOpen(const char* address);
    virtual void onHeaders(const HttpResponse& response);
    virtual void onBody(const uint8_t* data, int length);
    virtual void onProgress(int percent);
    virtual void onStatus(int code);
    virtual void onSuccess(int code);
    virtual void onRedirect(int code);
    virtual void onAuthFailure(int code);
    virtual void onAuthSuccess(int code);
    virtual void onClientError(int code);
    virtual void onServerError(int code);
    virtual void onOtherStatus(int code);
    virtual void onComplete(int code, int length);

private:
    bool startRequest(const char* url, const char* extraHeaders, int method);
    bool sendInternal(bool fromMachine);
    void handleData();
    bool follow(const std::string& location);
    void complete(int code, int length, bool dropConnection);
    void dropConnection();
    void dropGarbage();
    void call(int index, intptr_t first, intptr_t second);
    void applyCredentials(const Url& target, bool useProxy);

    int requestState_ = 0;
    bool transferDone_ = false;
    bool finished_ = false;
    bool followRedirects_ = true;
    int dataDepth_ = 0;
    int received_ = 0;
    HttpRequest request_;
    Url url_;
    bool headOnly_ = false;
    HttpResponse response_;
    double lastSendTime_ = 0;
    int sendCount_ = 0;
    int method_ = 0;
    int redirects_ = 0;
    bool inSend_ = false;
    bool quietClose_ = false;
    bool headTooLarge_ = false;
    uint64_t generation_ = 0;
    Callback callbacks_[16] = {};
    intptr_t callbackUser_[16] = {};
};

} // namespace quarn
