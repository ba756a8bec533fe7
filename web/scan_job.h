// The requests the site scanner hands to the download worker pool: fetch a page and read its
// links (PageJob), ask a file's size (SizeJob), download a file (DownloadJob).
//
// Every job carries two numbers: requestKind, the request the pool starts (1 GET, 2 HEAD,
// 3 a method that sends nothing) and compares in hasJob; and kind(), the job's class
// (1 page, 2 size, 3 download) that cancelJobs compares.
//
// Life: the scanner makes a job and queues it in the pool, which owns it while it is queued
// and deletes it when it drops it. The pool attaches a queued job to a free HTTP connection and
// starts its request; from then on the connection's callbacks drive the job on the pool's
// worker thread, and a job with deleteWhenDone deletes itself when its request ends. A job
// whose request could not be started is ended by the pool through requestFailed(), and a job
// ends with the completion code of its request and, when that is a failure, a text naming the
// host and the cause (HttpClient::failureText).
// The scanner passed to a job must outlive it. A job has no lock of its own.
#pragma once

#include "web/download_file.h"
#include "web/http_callbacks.h"
#include "web/http_client.h"
#include "web/url.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class SiteScanner;

class ScanJob {
public:
    enum JobClass { kBaseJob = 0, kPageJob = 1, kSizeJob = 2, kDownloadJob = 3 };
    enum RequestKind { kGetRequest = 1, kHeadRequest = 2, kNoRequest = 3 };

    ScanJob() = default;
    virtual ~ScanJob() = default;
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    // Takes a connection (nullptr lets go of the current one).
    virtual void attach(HttpClient* connection);
    virtual int kind() const { return kBaseJob; }
    // The request could not be started: ends the job as a failed request with that code and
    // the text that says why.
    virtual void requestFailed(int code, const std::string& why)
    {
        (void)code;
        (void)why;
    }

    int requestKind() const { return requestKind_; }
    void setRequestKind(int kind) { requestKind_ = kind; }
    HttpClient* connection() const { return connection_; }

protected:
    // Lets go of the attached connection: its user value and callbacks are cleared.
    void detach();

    int requestKind_ = 0;
    HttpClient* connection_ = nullptr;
};

// Fetches a page and reports its links.
class PageJob : public ScanJob {
public:
    // Link kinds: 0 another source, 1 a page link, 2 an image source.
    enum LinkKind { kOtherLink = 0, kPageLink = 1, kImageLink = 2 };
    // Callback 0: a link found (address, referrer, user word, link kind, noFollow, the depth at
    // which this page was queued).
    using LinkFunction = void (*)(
        const char* address, const char* referrer, intptr_t user, int linkKind, bool noFollow, int depth);
    // Callback 1: the page finished (page, base, user word, length received, noFollow, the
    // completion code, and for a failure the text that says why).
    using PageDoneFunction = void (*)(const Url& page, const Url& base, intptr_t user, int64_t length,
        bool noFollow, int code, const std::string& why);
    // Callback 2: a block of the page arrived (user word, block length, noFollow).
    using PageBytesFunction = void (*)(intptr_t user, int length, bool noFollow);

    PageJob();
    ~PageJob() override;

    void attach(HttpClient* connection) override;
    int kind() const override { return kPageJob; }
    void requestFailed(int code, const std::string& why) override;

    // The base against which links are resolved: the address itself, or the address without
    // its last segment when notAFolder is set and it does not end with a separator. False
    // when the base has no host.
    bool setBase(const char* address, bool notAFolder);
    bool setBase(const Url& address, bool notAFolder);
    void setPage(const char* address) { page_.set(address); }
    void setPage(const Url& address) { page_ = address; }
    void setScanner(SiteScanner* scanner) { scanner_ = scanner; }
    void setNoFollow(bool on) { noFollow_ = on; }
    void setDeleteWhenDone(bool on) { deleteWhenDone_ = on; }
    // The request shows the client's standard error boxes (a page the user asked for).
    void setErrorBoxes(bool on) { errorBoxes_ = on; }
    void setDepth(int depth) { depth_ = depth; }
    void setLinkCallback(LinkFunction f, intptr_t user) { linkFound_ = f, users_[0] = user; }
    void setPageDoneCallback(PageDoneFunction f, intptr_t user) { pageDone_ = f, users_[1] = user; }
    void setPageBytesCallback(PageBytesFunction f, intptr_t user) { pageBytes_ = f, users_[2] = user; }

    const Url& page() const { return page_; }
    const Url& base() const { return base_; }
    bool noFollow() const { return noFollow_; }
    int depth() const { return depth_; }

    // What the connection's callbacks do; public so that a page can be read without a
    // connection. The referrer of every link is the page's own address.
    void onPageData(const char* data, int length);
    void onPageDone(int64_t length, int code, const std::string& why = std::string());
    // Reads one complete start tag (its text without '<' and '>').
    virtual void onTag(std::string_view tag);
    virtual void linkFound(const char* address, const char* referrer, int linkKind);

    // Attribute values: one '/' left of a run of trailing '/', trailing white space removed.
    static std::string CleanValue(std::string_view value);
    // Decodes "&lt;", "&gt;", "&amp;", "&quot;" (any case) and numeric references.
    static std::string DecodeEntities(std::string_view value);

private:
    static void onTagCallback(std::string_view text, intptr_t user);
    static void bodyCallback(HttpClient* client, intptr_t user, intptr_t data, intptr_t length);
    static void completeCallback(HttpClient* client, intptr_t user, intptr_t length, intptr_t code);
    void report(const Url& link, int linkKind);

    bool deleteWhenDone_ = false;
    bool errorBoxes_ = false;
    bool noFollow_ = false;
    bool sawData_ = false;
    bool baseFromTag_ = false;
    int depth_ = 0;
    Url page_;
    Url base_;
    SiteScanner* scanner_ = nullptr;
    HttpCallbacks tagReader_;
    LinkFunction linkFound_ = nullptr;
    PageDoneFunction pageDone_ = nullptr;
    PageBytesFunction pageBytes_ = nullptr;
    intptr_t users_[3] = { 0, 0, 0 };
};

// Asks a file's size (HEAD) and hands the answer to the scanner.
class SizeJob : public ScanJob {
public:
    ~SizeJob() override;
    void attach(HttpClient* connection) override;
    int kind() const override { return kSizeJob; }
    void requestFailed(int code, const std::string& why) override;

    void setAddress(const char* address) { address_.set(address); }
    void setAddress(const Url& address) { address_ = address; }
    void setScanner(SiteScanner* scanner) { scanner_ = scanner; }
    void setDeleteWhenDone(bool on) { deleteWhenDone_ = on; }
    // The request shows the client's standard error boxes (a page the user asked for).
    void setErrorBoxes(bool on) { errorBoxes_ = on; }
    const Url& address() const { return address_; }

    void onSizeAnswer(
        const HttpResponse& response, const char* responseAddress, int code, const std::string& why);

private:
    static void completeCallback(HttpClient* client, intptr_t user, intptr_t length, intptr_t code);

    Url address_;
    SiteScanner* scanner_ = nullptr;
    bool deleteWhenDone_ = false;
    bool errorBoxes_ = false;
};

// Downloads a file into the download folder.
//
// The file is created at the first block of a successful reply (an empty body makes an empty
// file at the end); a new reply head (the request was sent again) starts it over. An answer
// outside 200-299, a body shorter than announced, a body over the most it may hold, a file
// whose size differs from the body's length, a write that failed or a job ended before its
// reply completed leaves no file behind, and the job reports why. The scanner's entry takes
// the file's path only once the file was really created and written.
class DownloadJob : public ScanJob {
public:
    // Received bytes: (address, target path, user word, block length).
    using BytesFunction = void (*)(const char* address, const char* target, intptr_t user, int length);

    ~DownloadJob() override;
    void attach(HttpClient* connection) override;
    int kind() const override { return kDownloadJob; }
    void requestFailed(int code, const std::string& why) override;

    // The file goes into folder (an absolute path; none: no target) under the plain form of
    // the last segment of name.
    void setTarget(const char* folder, const char* name);
    // The same in the sub-folders below folder (each reduced to a plain name, made when
    // missing and entered without following links).
    void setTarget(const char* folder, std::vector<std::string> subFolders, const char* name);
    void setAddress(const char* address) { address_.set(address); }
    void setAddress(const Url& address) { address_ = address; }
    void setScanner(SiteScanner* scanner) { scanner_ = scanner; }
    void setDeleteWhenDone(bool on) { deleteWhenDone_ = on; }
    // The request shows the client's standard error boxes (a page the user asked for).
    void setErrorBoxes(bool on) { errorBoxes_ = on; }
    void setBytesCallback(BytesFunction f, intptr_t user) { bytesFunction_ = f, bytesUser_ = user; }
    // The most bytes the file may hold (below 0: no limit): a reply that announces or sends more
    // ends the download with kHttpTooLarge.
    void setMaxBytes(int64_t bytes) { maxBytes_ = bytes; }
    int64_t maxBytes() const { return maxBytes_; }

    const Url& address() const { return address_; }
    bool hasTarget() const { return !folder_.empty() && !name_.empty(); }
    // The path of the file once created.
    const std::string& targetPath() const { return file_.path(); }

    // What the connection's callbacks do (public so that a reply can be fed without a network):
    // a reply head (its status and the body's length, -1 unknown), a block of the body, the end.
    void onReplyHead(int status, int64_t length);
    void onData(const uint8_t* data, int length);
    void onDone(int64_t length, int code, const std::string& why = std::string());

private:
    static void headersCallback(HttpClient* client, intptr_t user, intptr_t first, intptr_t status);
    static void bodyCallback(HttpClient* client, intptr_t user, intptr_t data, intptr_t length);
    static void completeCallback(HttpClient* client, intptr_t user, intptr_t length, intptr_t code);

    Url address_;
    SiteScanner* scanner_ = nullptr;
    bool deleteWhenDone_ = false;
    bool errorBoxes_ = false;
    bool finished_ = false;
    bool writeFailed_ = false;
    std::string folder_;
    std::vector<std::string> subFolders_;
    std::string name_;
    DownloadFile file_;
    int64_t received_ = 0; // bytes of the current reply counted into the scanner's entry
    int64_t expected_ = -1; // the current reply's announced length
    int64_t maxBytes_ = -1;
    BytesFunction bytesFunction_ = nullptr;
    intptr_t bytesUser_ = 0;
};

} // namespace quarn
