/*
 * Carries out the three kinds of work a site scan gives to an HttpClient: reading a page for
 * links, asking for a resource's size, and downloading to a file. attach() registers static
 * callbacks with the job's own address as user value, and these cast it back and call the matching
 * member. A job ends in one completion method, reached from the client's callback or from
 * requestFailed(), which passes on the result, detaches and, if deleteWhenDone_ is set, deletes
 * the job. Callers must not touch such a job after that.
 */
#include "web/scan_job.h"

#include "web/site_scan_downloads.h"
#include "web/site_scanner.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace quarn {
namespace {

// The size test keeps strncasecmp inside the view and stops a mere prefix from matching.
bool equalsNoCase(std::string_view a, const char* b)
{
    size_t n = std::char_traits<char>::length(b);
    return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void trimTrailingWhite(std::string& s)
{
    while (!s.empty() && isWhite(s.back()))
        s.pop_back();
}

// A run of trailing '/' keeps one.
void dropDoubledTrailingSlashes(std::string& s)
{
    while (s.size() >= 2 && s[s.size() - 1] == '/' && s[s.size() - 2] == '/')
        s.pop_back();
}

bool isSuccess(int code)
{
    return code >= 200 && code <= 299;
}

bool endsWithSeparator(const Url& url)
{
    const char* t = url.getText();
    if (!t)
        return false;
    size_t n = std::char_traits<char>::length(t);
    return n > 0 && (t[n - 1] == '/' || t[n - 1] == '\\');
}

} // namespace

// --- the base --------------------------------------------------------------------------------

void ScanJob::attach(HttpClient* connection)
{
    // The former connection is released first, or its callbacks would still lead to this job.
    detach();
    connection_ = connection;
}

// May be called repeatedly, since a job without a connection returns at once. The callbacks hold a
// bare pointer to the job, so they are cleared before the job forgets the client or is destroyed.
void ScanJob::detach()
{
    if (!connection_)
        return;
    connection_->setUserValue(0);
    connection_->clearCallbacks();
    connection_ = nullptr;
}

// --- page jobs -------------------------------------------------------------------------------

PageJob::PageJob()
{
    // The reader stores the address of this object, so a PageJob must stay where it was built; a
    // copy's reader would call the original.
    tagReader_.setCallback(
        HttpCallbacks::kStartTag, &PageJob::onTagCallback, reinterpret_cast<intptr_t>(this));
}

PageJob::~PageJob()
{
    detach();
}

// With null it only detaches. The callbacks are set after clearCallbacks(), which would otherwise
// wipe them.
void PageJob::attach(HttpClient* connection)
{
    detach();
    if (!connection)
        return;
    connection_ = connection;
    connection->clearCallbacks();
    // The user value is the scanner's entry for this page as an integer, or 0 without a scanner.
    // It is separate from self, which the callbacks receive.
    connection->setUserValue(scanner_ ? reinterpret_cast<intptr_t>(scanner_->findEntry(page_.getText())) : 0);
    auto self = reinterpret_cast<intptr_t>(this);
    if (errorBoxes_)
        connection->setStandardErrorBoxes();
    connection->setCallback(HttpClient::kBodyCallback, &PageJob::bodyCallback, self);
    connection->setCallback(HttpClient::kCompleteCallback, &PageJob::completeCallback, self);
}

bool PageJob::setBase(const char* address, bool notAFolder)
{
    Url url;
    if (!address || !url.set(address)) {
        base_.clear();
        return false;
    }
    return setBase(url, notAFolder);
}

// The address is stored even when the result is false, which means that it has no text or no host
// name.
bool PageJob::setBase(const Url& address, bool notAFolder)
{
    base_ = address;
    const char* text = base_.getText();
    if (!text)
        return false;
    if (notAFolder && !endsWithSeparator(base_)) {
        std::string cut(text);
        if (std::count(cut.begin(), cut.end(), '/') >= 3) {
            cut.resize(cut.rfind('/'));
            base_ = Url::of(cut);
        }
    }
    return !base_.hostName().empty();
}

void PageJob::bodyCallback(HttpClient*, intptr_t user, intptr_t data, intptr_t length)
{
    reinterpret_cast<PageJob*>(user)->onPageData(
        reinterpret_cast<const char*>(data), static_cast<int>(length));
}

// A failure text is fetched only for codes outside 200 to 299; a success carries an empty reason.
void PageJob::completeCallback(HttpClient* client, intptr_t user, intptr_t length, intptr_t code)
{
    int status = static_cast<int>(code);
    reinterpret_cast<PageJob*>(user)->onPageDone(static_cast<int64_t>(length), status,
        isSuccess(status) ? std::string() : client->failureText(status));
}

void PageJob::onTagCallback(std::string_view text, intptr_t user)
{
    reinterpret_cast<PageJob*>(user)->onTag(text);
}

void PageJob::onPageData(const char* data, int length)
{
    if (pageBytes_)
        pageBytes_(users_[2], length, noFollow_);
    // Done once, at the first block and before it is fed to the reader, because links in that
    // block are already resolved against base_.
    if (!sawData_) {
        sawData_ = true;
        // Links are read against the address the page really came from: after a redirect
        // that is the new address, whose folder may differ from the queued one.
        if (connection_ && !baseFromTag_ && connection_->url().getText()
            && (!base_.getText() || !connection_->url().equals(page_))) {
            base_ = connection_->url();
            if (!endsWithSeparator(base_))
                base_.up(true);
        }
    }
    tagReader_.feed(data, length);
}

void PageJob::requestFailed(int code, const std::string& why)
{
    onPageDone(0, code, why);
}

// The result goes out while base_ is still filled. Then the callbacks are dropped so nothing
// reaches the owner twice, and the deletion comes last because no member may be used after it.
void PageJob::onPageDone(int64_t length, int code, const std::string& why)
{
    if (pageDone_)
        pageDone_(page_, base_, users_[1], length, noFollow_, code, why);
    base_.clear();
    detach();
    linkFound_ = nullptr;
    pageDone_ = nullptr;
    tagReader_.clearCallbacks();
    if (deleteWhenDone_)
        delete this;
}

void PageJob::linkFound(const char* address, const char* referrer, int linkKind)
{
    if (linkFound_)
        linkFound_(address, referrer, users_[0], linkKind, noFollow_, depth_);
}

// A link without text is not reported. A page without an address gives an empty referrer instead
// of null.
void PageJob::report(const Url& link, int linkKind)
{
    if (const char* text = link.getText())
        linkFound(text, page_.getText() ? page_.getText() : "", linkKind);
}

std::string PageJob::CleanValue(std::string_view value)
{
    std::string v(value);
    dropDoubledTrailingSlashes(v);
    trimTrailingWhite(v);
    return v;
}

// Turns "a&amp;b" into "a&b". An '&' that starts no known reference is copied and reading goes on
// with the next character, so "?a=1&b=2" comes through unchanged.
std::string PageJob::DecodeEntities(std::string_view value)
{
    if (value.find('&') == std::string_view::npos)
        return std::string(value);
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        size_t semi = value.find(';', i);
        std::string_view ref
            = value.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i + 1);
        char named = 0;
        if (equalsNoCase(ref, "&lt;"))
            named = '<';
        else if (equalsNoCase(ref, "&gt;"))
            named = '>';
        else if (equalsNoCase(ref, "&amp;"))
            named = '&';
        else if (equalsNoCase(ref, "&quot;"))
            named = '"';
        if (named) {
            out += named;
            i += ref.size();
            continue;
        }
        // "&#65;" has its first digit at index 2 and gives 'A'.
        if (ref.size() >= 3 && std::isdigit(static_cast<unsigned char>(ref[2]))) {
            // The first decimal number in the reference; its low 8 bits are the character.
            size_t d = 0;
            while (d < ref.size() && !std::isdigit(static_cast<unsigned char>(ref[d])))
                ++d;
            unsigned low = 0;
            bool above0 = false;
            for (; d < ref.size() && std::isdigit(static_cast<unsigned char>(ref[d])); ++d) {
                // Masking at every step gives the same low byte as masking at the end and cannot
                // overflow on a long run of digits: 321 goes 3, 32, 321 & 255 = 65.
                low = (low * 10 + static_cast<unsigned>(ref[d] - '0')) & 0xFFu;
                above0 = above0 || ref[d] != '0';
            }
            // A number made only of zeros is not decoded: "&#0;" stays as written. "&#256;" is
            // above 0 with low bits 0, so it is removed.
            if (above0) {
                // A code whose low bits are 0 would cut the address short; it adds nothing.
                if (low != 0)
                    out += static_cast<char>(low);
                i += ref.size();
                continue;
            }
        }
        out += '&';
        ++i;
    }
    return out;
}

// The walker is stateful: nextAttribute() steps on and value() reads the attribute it stands on. A
// BASE tag changes how later links are resolved, an IMG tag reports at most one image, and any
// other tag reports its SRC and HREF attributes, each as a link of its own.
void PageJob::onTag(std::string_view tag)
{
    TagAttribute walk;
    std::string_view name = walk.tagName(tag);
    if (equalsNoCase(name, "BASE")) {
        for (std::string_view attr = walk.nextAttribute(); !attr.empty(); attr = walk.nextAttribute()) {
            if (!equalsNoCase(attr, "HREF"))
                continue;
            std::string_view value = walk.value();
            if (!value.empty()) {
                // A base that is itself relative is read against the current one; a base
                // naming a folder (ending in '/') is that folder.
                Url next = base_;
                next.resolve(DecodeEntities(value));
                if (!endsWithSeparator(next))
                    next.up(true);
                base_ = next;
                baseFromTag_ = true;
            }
            // Only the first HREF of the tag counts, even when its value is empty.
            break;
        }
        return;
    }
    if (equalsNoCase(name, "IMG")) {
        // Starts as a copy of the base, so resolving the image address leaves base_ as it was for
        // the tags that follow.
        Url link = base_;
        bool found = false;
        for (std::string_view attr = walk.nextAttribute(); !attr.empty(); attr = walk.nextAttribute()) {
            std::string_view value = walk.value();
            // A value that begins with '<' is not taken as an address.
            if (!value.empty() && value.front() == '<')
                continue;
            if (!equalsNoCase(attr, "SRC"))
                continue;
            std::string v(value);
            dropDoubledTrailingSlashes(v);
            // A quote left at the end of the value would become part of the address.
            if (!v.empty() && v.back() == '"')
                v.pop_back();
            trimTrailingWhite(v);
            link.resolve(DecodeEntities(v));
            found = true;
        }
        if (found)
            report(link, kImageLink);
        return;
    }
    for (std::string_view attr = walk.nextAttribute(); !attr.empty(); attr = walk.nextAttribute()) {
        std::string_view value = walk.value();
        if (equalsNoCase(attr, "SRC")) {
            if (!value.empty() && value.front() == '<')
                continue;
            std::string v = DecodeEntities(CleanValue(value));
            Url link = base_;
            link.resolve(v);
            // The kind follows from what comes after the last dot: "a/b.html" is a page, but
            // "b.html?x=1" ends in ".html?x=1" and counts as other, as does an address without a
            // dot.
            size_t dot = v.rfind('.');
            std::string_view ext
                = dot == std::string::npos ? std::string_view() : std::string_view(v).substr(dot);
            bool page = equalsNoCase(ext, ".htm") || equalsNoCase(ext, ".html") || equalsNoCase(ext, ".asp");
            report(link, page ? kPageLink : kOtherLink);
        } else if (equalsNoCase(attr, "HREF")) {
            std::string cleaned = CleanValue(value);
            if (!cleaned.empty() && cleaned.front() == '<')
                continue;
            std::string v = DecodeEntities(cleaned);
            Url link;
            // A bare fragment such as "#top" points into the page itself, so it is appended to the
            // page's address; base_ may name a folder or another address altogether.
            if (!v.empty() && v.front() == '#') {
                link = page_;
                link.append(v);
            } else {
                link = base_;
                link.resolve(v);
            }
            report(link, kPageLink);
        }
    }
}

// --- size jobs -------------------------------------------------------------------------------

SizeJob::~SizeJob()
{
    detach();
}

// Only completion is hooked: this job wants the reply's head and status and takes no body data.
void SizeJob::attach(HttpClient* connection)
{
    detach();
    if (!connection)
        return;
    connection_ = connection;
    connection->clearCallbacks();
    connection->setUserValue(
        scanner_ ? reinterpret_cast<intptr_t>(scanner_->findEntry(address_.getText())) : 0);
    connection->setCallback(
        HttpClient::kCompleteCallback, &SizeJob::completeCallback, reinterpret_cast<intptr_t>(this));
}

void SizeJob::completeCallback(HttpClient* client, intptr_t user, intptr_t, intptr_t code)
{
    int status = static_cast<int>(code);
    reinterpret_cast<SizeJob*>(user)->onSizeAnswer(client->response(), client->url().getText(), status,
        isSuccess(status) ? std::string() : client->failureText(status));
}

// Without a reply, a default response, whose length is -1, and a null address take the same path
// as a real answer.
void SizeJob::requestFailed(int code, const std::string& why)
{
    onSizeAnswer(HttpResponse(), nullptr, code, why);
}

void SizeJob::onSizeAnswer(
    const HttpResponse& response, const char* responseAddress, int code, const std::string& why)
{
    // Posted before detach(), while the client that supplied the response is still attached.
    if (scanner_ && address_.getText())
        scanner_->postEntryData(address_.getText(), response, responseAddress, code, why);
    detach();
    if (deleteWhenDone_)
        delete this;
}

// --- download jobs ---------------------------------------------------------------------------

DownloadJob::~DownloadJob()
{
    // Detaching comes first so that no callback can write to the file while it is being removed.
    detach();
    if (!finished_ && file_.isOpen()) {
        // A download that never completed leaves no partial file behind.
        std::string path = file_.path();
        file_.remove();
        if (scanner_ && address_.getText())
            scanner_->downloads().noteDownloadAbandoned(address_.getText(), path);
    }
}

void DownloadJob::attach(HttpClient* connection)
{
    detach();
    if (!connection)
        return;
    connection_ = connection;
    connection->clearCallbacks();
    connection->setUserValue(
        scanner_ ? reinterpret_cast<intptr_t>(scanner_->findEntry(address_.getText())) : 0);
    auto self = reinterpret_cast<intptr_t>(this);
    // The body limit belongs to the connection, so it is set again at each attach.
    connection->setMaxBodyBytes(maxBytes_);
    connection->setCallback(HttpClient::kHeadersCallback, &DownloadJob::headersCallback, self);
    connection->setCallback(HttpClient::kBodyCallback, &DownloadJob::bodyCallback, self);
    connection->setCallback(HttpClient::kCompleteCallback, &DownloadJob::completeCallback, self);
}

void DownloadJob::setTarget(const char* folder, const char* name)
{
    setTarget(folder, {}, name);
}

// Only an absolute folder is kept; a relative or missing one is stored as empty. The name is
// reduced by LastSegment and PlainName before it is stored, and null gives an empty name.
void DownloadJob::setTarget(const char* folder, std::vector<std::string> subFolders, const char* name)
{
    folder_ = folder && folder[0] == '/' ? folder : "";
    subFolders_ = std::move(subFolders);
    name_ = name ? DownloadFile::PlainName(DownloadFile::LastSegment(name)) : "";
}

void DownloadJob::headersCallback(HttpClient* client, intptr_t user, intptr_t, intptr_t status)
{
    // With chunked coding the stated length does not count, so -1 is passed and onDone leaves out
    // the size comparison.
    const HttpResponse& response = client->response();
    reinterpret_cast<DownloadJob*>(user)->onReplyHead(
        static_cast<int>(status), response.chunked ? -1 : response.contentLength);
}

void DownloadJob::bodyCallback(HttpClient*, intptr_t user, intptr_t data, intptr_t length)
{
    reinterpret_cast<DownloadJob*>(user)->onData(
        reinterpret_cast<const uint8_t*>(data), static_cast<int>(length));
}

void DownloadJob::completeCallback(HttpClient* client, intptr_t user, intptr_t length, intptr_t code)
{
    int status = static_cast<int>(code);
    reinterpret_cast<DownloadJob*>(user)->onDone(static_cast<int64_t>(length), status,
        isSuccess(status) ? std::string() : client->failureText(status));
}

void DownloadJob::onReplyHead(int, int64_t length)
{
    expected_ = length;
    // A new reply replaces whatever an earlier one delivered.
    if (received_ > 0 || file_.written() > 0) {
        file_.restart();
        writeFailed_ = false;
        // The scanner is told how many bytes are void, so this has to come before received_ goes
        // back to 0.
        if (scanner_ && address_.getText())
            scanner_->downloads().noteDownloadRestart(address_.getText(), received_);
        received_ = 0;
    }
}

void DownloadJob::onData(const uint8_t* data, int length)
{
    if (length < 0)
        return;
    // The file is made when the first data arrives, so a request that fails earlier creates none.
    if (!file_.isOpen() && hasTarget())
        file_.create(folder_, subFolders_, name_);
    bool shortWrite = false;
    if (file_.isOpen() && length > 0) {
        size_t n = file_.write(data, static_cast<size_t>(length));
        // shortWrite speaks of this block alone, while writeFailed_ lasts until a new reply
        // restarts the file and makes onDone turn a success into a failure.
        if (n < static_cast<size_t>(length)) {
            shortWrite = true;
            writeFailed_ = true;
        }
    }
    // Counts what the reply delivered, whether or not it reached the file; file_.written() is the
    // count onDone compares with the expected length.
    received_ += length;
    if (scanner_ && address_.getText())
        scanner_->downloads().noteDownloadData(address_.getText(), file_.path(), length,
            file_.isOpen() && file_.written() > 0 && !writeFailed_, shortWrite);
    if (bytesFunction_)
        bytesFunction_(
            address_.getText() ? address_.getText() : "", file_.path().c_str(), bytesUser_, length);
}

void DownloadJob::requestFailed(int code, const std::string& why)
{
    onDone(0, code, why);
}

// Settles the final code first, then closes or removes the file, and only then reports, so the
// scanner hears of a finished state. A success code from the server is not enough: the file must
// exist, be fully written and have the stated size.
void DownloadJob::onDone(int64_t, int code, const std::string& why)
{
    // Tells the destructor that the file's fate is decided here, so it does not remove a kept
    // download.
    finished_ = true;
    std::string reason = why;
    // An empty body makes an empty file.
    if (isSuccess(code) && !file_.isOpen() && hasTarget() && received_ == 0
        && !file_.create(folder_, subFolders_, name_))
        code = kHttpNoFile;
    if (isSuccess(code)) {
        // What is kept is exactly what the reply said it holds.
        if (writeFailed_)
            code = kHttpWriteFailed;
        else if (!file_.isOpen())
            code = kHttpNoFile;
        else if (expected_ >= 0 && file_.written() != static_cast<uint64_t>(expected_))
            code = kHttpSizeMismatch;
        if (!isSuccess(code) && file_.path().empty() && !file_.createFailure().empty())
            // Where the file could not be made and why (a folder that cannot be written, ...).
            reason = HttpClient::failureText(code, file_.createFailure());
        else if (!isSuccess(code))
            reason
                = HttpClient::failureText(code, file_.path().empty() ? folder_ + "/" + name_ : file_.path());
    }
    // finish() can still fail after the size was found right; the file is then removed and the
    // download counts as a write failure. The path is copied beforehand for the message.
    if (isSuccess(code) && file_.isOpen()) {
        std::string kept = file_.path();
        if (!file_.finish()) {
            file_.remove();
            code = kHttpWriteFailed;
            reason = HttpClient::failureText(code, kept);
        }
    }
    bool ok = isSuccess(code);
    // Covers failures that came without an explanation, naming the host and port where known.
    if (!ok && reason.empty())
        reason = HttpClient::failureText(code, address_.getHostPort() ? address_.getHostPort() : "");
    // Read before the file is closed or removed, since the report below still needs it.
    std::string path = file_.path();
    if (file_.isOpen()) {
        if (ok)
            file_.close();
        else
            file_.remove();
    }
    if (scanner_ && address_.getText())
        scanner_->downloads().noteDownloadDone(address_.getText(), path, ok, code, reason, file_.namedPath());
    detach();
    if (deleteWhenDone_)
        delete this;
}

} // namespace quarn
