// Error reporting of the socket library.
//
// Socket failures are kept as a WinSock-style error code (the codes the program's traces and
// callers know) per thread: a failing POSIX call stores its errno through captureErrno(), which
// maps it to the matching WinSock code. errorText() turns that code into the program's own error
// code (a small errno-like number such as 11 "would block" or 99 "refused") and its text, and
// report() writes one trace line:  -S- [hh:mm:ss] Scope::name(message: error text)
//
// A NetTrace object names the operation ("Socket::connect") for the lines written while it lives;
// scopes nest per thread. All state is per thread, so any thread may call.
#pragma once

namespace quarn {

class NetTrace {
public:
    explicit NetTrace(const char* scope);
    ~NetTrace();
    NetTrace(const NetTrace&) = delete;
    NetTrace& operator=(const NetTrace&) = delete;

    // Clears the last error (code and text) and the pending WinSock error; done before each
    // socket call.
    static void clearError();
    // Stores a WinSock error code as the pending error of this thread.
    static void setWinSockError(int winSockCode);
    static int winSockError();
    // Stores errno as the pending error: mapped to its WinSock code, or kept as a plain errno
    // value when WinSock has no such code.
    static void captureErrno(int err);
    // Stores a getaddrinfo() failure as the pending error.
    static void captureResolverError(int eaiCode);
    // The WinSock code that stands for an errno value (0 when there is none).
    static int winSockCodeForErrno(int err);
    // The table: the program code and text for a WinSock code. Code 0 gives no text (nullptr)
    // and program code 0; an unknown code gives "Unknown WinSock error code" and program code 14.
    static const char* lookup(int winSockCode, int* programCode);
    // Maps the pending error to the program code and text, stores both as the last error and
    // returns the text (nullptr when there is no error).
    static const char* errorText();
    // The program code of the pending error (without storing anything); 0 when none.
    static int errorCode();
    // The last error stored by errorText().
    static int lastCode();
    static const char* lastText();
    // Writes the trace line for the innermost scope of this thread.
    static void report(const char* message);
    // The trace line under an explicit scope name.
    static void report(const char* scope, const char* message);
    // Depth of nested scopes on this thread.
    static int depth();
};

} // namespace quarn
