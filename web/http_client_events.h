// What an HTTP client reports while a request runs: the sixteen numbered callbacks an owner sets
// (HttpClient::CallbackIndex), and one operation per event that traces it where it is worth a
// trace and calls its callback with the client, the callback's user word and the event's two
// values.
//
// Owned by its HttpClient, a part of that client's state: no lock of its own, used as the client
// is (by one thread at a time: the one that drives the client's transfer, where the callbacks
// run). A callback must not delete the client. A callback's slot stays set until it is set again
// or cleared.
#pragma once

#include <cstdint>

namespace quarn {

class HttpClient;
struct HttpResponse;

class HttpClientEvents {
public:
    // Callback: (client, user word, first value, second value).
    using Callback = void (*)(HttpClient* client, intptr_t user, intptr_t first, intptr_t second);
    static constexpr int kCallbacks = 16;

    // client: the client handed to every callback; it owns this table.
    explicit HttpClientEvents(HttpClient* client)
        : client_(client)
    { }
    HttpClientEvents(const HttpClientEvents&) = delete;
    HttpClientEvents& operator=(const HttpClientEvents&) = delete;

    // An index outside 0-15 is ignored.
    void set(int index, Callback function, intptr_t user);
    void clear();
    // Calls the callback of that slot, when one is set.
    void call(int index, intptr_t first, intptr_t second);

    // The events; each calls its callback.
    void badHost(const char* address); // (address text, 0)
    void cannotOpen(const char* address); // (address text, 0)
    void headers(const HttpResponse& response); // (0, status)
    void body(const uint8_t* data, int length); // (data pointer, length)
    void progress(int percent); // (0, percent)
    void status(int code);
    void success(int code);
    void redirect(int code);
    void authFailure(int code);
    void authSuccess(int code);
    void clientError(int code);
    void serverError(int code);
    void otherStatus(int code);
    void complete(int code, int64_t length); // (length, code)

private:
    HttpClient* client_;
    Callback callbacks_[kCallbacks] = {};
    intptr_t users_[kCallbacks] = {};
};

} // namespace quarn
