/*
 * Turns a client's events into calls on numbered slots. The event methods go through call(), which
 * finds the function set for the slot and hands it the client, the slot's user word and two
 * integer words. Pointers and lengths are cast to fit those words, so a callback must know from
 * its slot number how to read them.
 */
#include "web/http_client_events.h"

#include "core/debug_printf.h"
#include "web/http_client.h"
#include "web/http_response.h"

#include <algorithm>
#include <iterator>

namespace quarn {

void HttpClientEvents::set(int index, Callback function, intptr_t user)
{
    // A null function is accepted and empties the slot, since call() skips null entries.
    if (index < 0 || index >= kCallbacks)
        return;
    callbacks_[index] = function;
    users_[index] = user;
}

void HttpClientEvents::clear()
{
    std::fill(std::begin(callbacks_), std::end(callbacks_), nullptr);
    std::fill(std::begin(users_), std::end(users_), 0);
}

// The index is not checked here as it is in set(), so it must be 0 to 15.
void HttpClientEvents::call(int index, intptr_t first, intptr_t second)
{
    if (callbacks_[index])
        callbacks_[index](client_, users_[index], first, second);
}

void HttpClientEvents::badHost(const char* address)
{
    // Only the trace replaces a null address with text; the callback gets 0 for it.
    DebugPrintf("Bad Host: `%s'\n", address ? address : "(null)");
    call(HttpClient::kBadHostCallback, reinterpret_cast<intptr_t>(address), 0);
}

void HttpClientEvents::cannotOpen(const char* address)
{
    DebugPrintf("Cannot Open: `%s'\n", address ? address : "(null)");
    call(HttpClient::kCannotOpenCallback, reinterpret_cast<intptr_t>(address), 0);
}

void HttpClientEvents::headers(const HttpResponse& response)
{
    call(HttpClient::kHeadersCallback, 0, response.status);
}

void HttpClientEvents::body(const uint8_t* data, int length)
{
    call(HttpClient::kBodyCallback, reinterpret_cast<intptr_t>(data), length);
}

void HttpClientEvents::progress(int percent)
{
    call(HttpClient::kProgressCallback, 0, percent);
}

void HttpClientEvents::status(int code)
{
    call(HttpClient::kStatusCallback, 0, code);
}

void HttpClientEvents::success(int code)
{
    call(HttpClient::kSuccessCallback, 0, code);
}

void HttpClientEvents::redirect(int code)
{
    call(HttpClient::kRedirectCallback, 0, code);
}

void HttpClientEvents::authFailure(int code)
{
    DebugPrintf("AUTHENTICATE FAILURE: code=%d\n", code);
    call(HttpClient::kAuthFailureCallback, 0, code);
}

void HttpClientEvents::authSuccess(int code)
{
    DebugPrintf("AUTHENTICATE SUCCESS: code=%d\n", code);
    call(HttpClient::kAuthSuccessCallback, 0, code);
}

void HttpClientEvents::clientError(int code)
{
    call(HttpClient::kClientErrorCallback, 0, code);
}

void HttpClientEvents::serverError(int code)
{
    call(HttpClient::kServerErrorCallback, 0, code);
}

void HttpClientEvents::otherStatus(int code)
{
    call(HttpClient::kOtherStatusCallback, 0, code);
}

void HttpClientEvents::complete(int code, int64_t length)
{
    // With a 32-bit word, a length of 5 GiB would arrive as 1 GiB.
    static_assert(sizeof(intptr_t) >= sizeof(int64_t), "lengths travel in the callbacks' words");
    // The order turns round here: complete(200, 5120) reaches the callback as first 5120, second
    // 200.
    call(HttpClient::kCompleteCallback, static_cast<intptr_t>(length), code);
}

} // namespace quarn
