/*
 * Turns socket and resolver failures into a pending code for the calling thread, then into the
 * program's code and text, and prints them under the innermost scope name. captureErrno(),
 * captureResolverError() and setWinSockError() store the pending code; errorText() translates it
 * and saves the result for lastCode() and lastText(). Each setter writes both winSock and
 * rawErrno, so at most one of them is nonzero. Printing does not clear the pending error: it stays
 * until the next setter or clearError().
 */
#include "net/net_trace.h"

#include "core/debug_printf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <string>
#include <type_traits>
#include <vector>

namespace quarn {
namespace {

// Trivially destructible, so that it is never destroyed: connections that close while the
// process's static objects end (the news configuration's sessions) still trace after the main
// thread's per-thread objects have gone.
struct ThreadErrorState {
    static constexpr int kMaxScopes = 64; // deeper scopes are counted, not named
    int winSock = 0; // pending WinSock-style code
    int rawErrno = 0; // pending errno without a WinSock code
    int lastCode = 0;
    const char* lastText = nullptr;
    char rawText[256] = {}; // keeps strerror() text alive
    const char* scopes[kMaxScopes] = {};
    int depth = 0;

    // Past 64 nested scopes the name is empty; once the depth is back to 64, the name in the last
    // slot is used again.
    const char* innermost() const { return depth > 0 && depth <= kMaxScopes ? scopes[depth - 1] : ""; }
};
// Fails the build if a member such as std::string is added, as that would bring a destructor to
// run at thread exit.
static_assert(std::is_trivially_destructible_v<ThreadErrorState>);

ThreadErrorState& state()
{
    thread_local ThreadErrorState s;
    return s;
}

struct Entry {
    int winSock;
    int code;
    const char* text;
};

// lookup() takes the first match, so each WinSock code should appear once, in any order. Every
// nonzero result of winSockCodeForErrno() needs a row here, or it is shown as unknown with code
// 14. Program codes need not equal the errno that started the chain: EPIPE maps to 10058, whose
// row gives 13.
constexpr Entry kTable[] = {
    { 6, 22, "Specified event object handle is invalid" },
    { 8, 12, "Insufficient memory available" },
    { 87, 22, "One or more parameters are invalid" },
    { 995, 14, "Overlapped operation aborted" },
    { 996, 5, "Overlapped I/O event object not is signaled state" },
    { 997, 11, "Overlapped operations will complete later" },
    { 10004, 4, "Interrupted function call" },
    { 10013, 13, "Permission denied" },
    { 10014, 14, "Bad address" },
    { 10022, 22, "Invalid argument" },
    { 10024, 24, "Too many open files" },
    { 10035, 11, "Resource temporarily unavailable" },
    { 10036, 11, "Operation now in progress" },
    { 10037, 16, "Operation already in progress" },
    { 10038, 9, "Socket operation on non-socket" },
    { 10039, 6, "Destination address required" },
    { 10040, 7, "Message too long" },
    { 10041, 9, "Protocol wrong type for socket" },
    { 10042, 22, "Bad protocol option" },
    { 10043, 22, "Protocol not supported" },
    { 10044, 22, "Socket type not supported" },
    { 10045, 22, "Operation not supported" },
    { 10046, 22, "Protocol family not supported" },
    { 10047, 19, "Address family not supported by protocol family" },
    { 10048, 16, "Address already in use" },
    { 10049, 6, "Cannot assign requested address" },
    { 10050, 5, "Network is down" },
    { 10051, 14, "Network is unreachable" },
    { 10052, 32, "Network dropped connection on reset" },
    { 10053, 32, "Software caused connection abort" },
    { 10054, 32, "Connection reset by peer" },
    { 10055, 12, "No buffer space available" },
    { 10056, 100, "Socket is already connected" },
    { 10057, 9, "Socket is not connected" },
    { 10058, 13, "Cannot send after socket shutdown" },
    { 10060, 32, "Connection timed out" },
    { 10061, 99, "Connection refused" },
    { 10064, 5, "Host is down" },
    { 10065, 6, "No route to host" },
    { 10067, 28, "Too many processes" },
    { 10091, 5, "Network subsystem is unavailable" },
    { 10092, 9, "WINSOCK.DLL version out of range" },
    { 10093, 22, "Successful WSAStartup not yet performed" },
    { 10101, 13, "Graceful shutdown in progress" },
    { 10107, 5, "System call failure" },
    { 11001, 6, "Host not found" },
    { 11002, 11, "Non-authoritative host not found" },
    { 11003, 5, "This is a non-recoverable error" },
    { 11004, 5, "Valid name, no data record of requested type" },
};

} // namespace

NetTrace::NetTrace(const char* scope)
{
    ThreadErrorState& s = state();
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    // Scopes must end in reverse order of their creation, because the destructor only lowers the
    // depth.
    if (s.depth < ThreadErrorState::kMaxScopes)
        s.scopes[s.depth] = scope ? scope : "";
    ++s.depth;
}

NetTrace::~NetTrace()
{
    ThreadErrorState& s = state();
    if (s.depth > 0)
        --s.depth;
}

int NetTrace::depth()
{
    return state().depth;
}

// This also wipes the saved code and text, so lastCode() and lastText() must be read before the
// next call that clears.
void NetTrace::clearError()
{
    auto& s = state();
    s.winSock = 0;
    s.rawErrno = 0;
    s.lastCode = 0;
    s.lastText = nullptr;
}

void NetTrace::setWinSockError(int winSockCode)
{
    auto& s = state();
    s.winSock = winSockCode;
    // Without this, storing code 0 would let an older errno show through in errorCode() and
    // errorText().
    s.rawErrno = 0;
}

int NetTrace::winSockError()
{
    return state().winSock;
}

int NetTrace::winSockCodeForErrno(int err)
{
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a label of its own would be a
    // duplicate case.
    case EAGAIN:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
    case EBADF:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
    case EPIPE:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    // Memory shortage uses the general code 8, outside the 10000 range; its table row gives
    // program code 12.
    case ENOMEM:
        return 8;
    // 0 stands for an unmapped errno as well as for no error; captureErrno() tells the two apart
    // by keeping the errno itself.
    default:
        return 0;
    }
}

void NetTrace::captureErrno(int err)
{
    auto& s = state();
    s.winSock = winSockCodeForErrno(err);
    // ECONNRESET gives winSock 10054 and rawErrno 0, so errorCode() returns 32. ENOENT (2) has no
    // mapping, so winSock is 0, rawErrno is 2 and errorCode() returns 2.
    s.rawErrno = s.winSock == 0 ? err : 0;
}

void NetTrace::captureResolverError(int eaiCode)
{
    switch (eaiCode) {
    case EAI_NONAME:
        setWinSockError(11001);
        break;
    case EAI_AGAIN:
        setWinSockError(11002);
        break;
    case EAI_FAIL:
        setWinSockError(11003);
        break;
#ifdef EAI_NODATA
    case EAI_NODATA:
        setWinSockError(11004);
        break;
#endif
    case EAI_MEMORY:
        setWinSockError(8);
        break;
    case EAI_SYSTEM:
        // errno still has to be the one left by the resolver, so call this before anything else
        // can overwrite it.
        captureErrno(errno);
        break;
    // Unlisted codes count as host not found. That includes 0, so call this only after a failure.
    default:
        setWinSockError(11001);
        break;
    }
}

const char* NetTrace::lookup(int winSockCode, int* programCode)
{
    if (winSockCode == 0) {
        if (programCode)
            *programCode = 0;
        return nullptr;
    }
    for (const Entry& e : kTable) {
        if (e.winSock == winSockCode) {
            if (programCode)
                *programCode = e.code;
            return e.text;
        }
    }
    // programCode may be null on every path when only the text is wanted.
    if (programCode)
        *programCode = 14;
    return "Unknown WinSock error code";
}

int NetTrace::errorCode()
{
    auto& s = state();
    if (s.winSock != 0) {
        int code = 0;
        lookup(s.winSock, &code);
        return code;
    }
    return s.rawErrno;
}

const char* NetTrace::errorText()
{
    auto& s = state();
    if (s.winSock != 0) {
        // lookup() writes the program code straight into lastCode while its text goes to lastText.
        s.lastText = lookup(s.winSock, &s.lastCode);
    } else if (s.rawErrno != 0) {
        s.lastCode = s.rawErrno;
        // strerror() may reuse its buffer, so the text is copied, cut to 255 characters. The
        // returned pointer stays valid, but its contents change when this thread next translates
        // an unmapped errno.
        std::snprintf(s.rawText, sizeof s.rawText, "%s", std::strerror(s.rawErrno));
        s.lastText = s.rawText;
    } else {
        s.lastCode = 0;
        s.lastText = nullptr;
    }
    return s.lastText;
}

int NetTrace::lastCode()
{
    return state().lastCode;
}

const char* NetTrace::lastText()
{
    return state().lastText;
}

void NetTrace::report(const char* message)
{
    report(state().innermost(), message);
}

void NetTrace::report(const char* scope, const char* message)
{
    // Besides fetching the text, this updates what lastCode() and lastText() return.
    const char* text = errorText();
    std::string line;
    char stamp[16];
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    line += "-S- [";
    line += stamp;
    line += "] ";
    line += scope ? scope : "";
    // A scope without "::" is marked: "connect" is printed as "connect.?(", while
    // "Socket::connect" is followed directly by the bracket.
    if (!scope || !std::strstr(scope, "::"))
        line += ".?";
    line += "(";
    line += message ? message : "";
    // With message "failed" and pending code 10061 the brackets hold "failed: Connection refused";
    // with no pending error they hold the message alone.
    if (text) {
        line += ": ";
        line += text;
    }
    line += ")\n";
    // The line goes through "%s" so that a percent sign in a scope or message is printed, not read
    // as a format.
    DebugPrintf("%s", line.c_str());
}

} // namespace quarn
