// The global news options kept on the first line of "Config.dat": new-group notices, how many
// headers one download asks for, what a click on an article does, decoding and display after a
// download, and how long cached bodies and old headers are kept. Defaults are those of a new
// configuration.
//
// Ownership: a value owned by the NewsConfig (NewsConfig::options()), living as long as it.
// Threads: any. Every value is atomic and stands on its own (no lock of its own, no rule of
// which thread sets it): the configuration's load and the options sheet set them, group and
// session workers read them. values() and setValues() copy one value at a time, so a copy taken
// while the sheet sets them may mix old and new values.
#pragma once

#include <atomic>
#include <cstdint>

namespace quarn {

// The options as one plain value, for whoever shows or edits them (the options sheet): copied out
// of NewsOptions whole and given back whole.
struct NewsOptionValues {
    bool notifyNewGroups = true;
    int32_t newGroupsIntervalMinutes = 15;
    bool notifyFilterApplied = true;
    bool singleClickOpensGroup = false;
    int32_t headersPerDownload = 300;
    bool markReadOnExit = false;
    bool autoCombineDecode = true;
    bool combineDialogOnClick = true;
    bool autoDisplayAttachments = true;
    bool option9 = true;
    int32_t cacheMode = 2; // NewsOptions::kClearOlderThan
    int32_t cacheMaxAgeDays = 5;
    int32_t dropOldHeaders = 1;
    int32_t headerMaxAgeDays = 5;
    bool operator==(const NewsOptionValues&) const = default;
};

class NewsOptions {
public:
    enum CacheMode { kNoCache = 0, kClearAtExit = 1, kClearOlderThan = 2 };

    bool notifyNewGroups() const { return notifyNewGroups_.load(); }
    void setNotifyNewGroups(bool on) { notifyNewGroups_.store(on); }
    int32_t newGroupsIntervalMinutes() const { return newGroupsInterval_.load(); }
    void setNewGroupsIntervalMinutes(int32_t m) { newGroupsInterval_.store(m); }
    bool notifyFilterApplied() const { return notifyFilterApplied_.load(); }
    void setNotifyFilterApplied(bool on) { notifyFilterApplied_.store(on); }
    bool singleClickOpensGroup() const { return singleClick_.load(); }
    void setSingleClickOpensGroup(bool on) { singleClick_.store(on); }
    int32_t headersPerDownload() const { return headersPerDownload_.load(); }
    void setHeadersPerDownload(int32_t n) { headersPerDownload_.store(n); }
    bool markReadOnExit() const { return markReadOnExit_.load(); }
    void setMarkReadOnExit(bool on) { markReadOnExit_.store(on); }
    bool autoCombineDecode() const { return autoCombineDecode_.load(); }
    void setAutoCombineDecode(bool on) { autoCombineDecode_.store(on); }
    bool combineDialogOnClick() const { return combineDialog_.load(); }
    void setCombineDialogOnClick(bool on) { combineDialog_.store(on); }
    bool autoDisplayAttachments() const { return autoDisplay_.load(); }
    void setAutoDisplayAttachments(bool on) { autoDisplay_.store(on); }
    bool option9() const { return option9_.load(); }
    void setOption9(bool on) { option9_.store(on); }
    int32_t cacheMode() const { return cacheMode_.load(); }
    void setCacheMode(int32_t mode) { cacheMode_.store(mode); }
    int32_t cacheMaxAgeDays() const { return cacheMaxAgeDays_.load(); }
    void setCacheMaxAgeDays(int32_t days) { cacheMaxAgeDays_.store(days); }
    int32_t dropOldHeaders() const { return dropOldHeaders_.load(); }
    void setDropOldHeaders(int32_t value) { dropOldHeaders_.store(value); }
    int32_t headerMaxAgeDays() const { return headerMaxAgeDays_.load(); }
    void setHeaderMaxAgeDays(int32_t days) { headerMaxAgeDays_.store(days); }
    // Whether the header age rule applies (dropOldHeaders exactly 1 and a day count above 0).
    bool headerAgeRuleOn() const { return dropOldHeaders() == 1 && headerMaxAgeDays() > 0; }

    // Every option copied at once, and every option set from a copy (each value stored on its own:
    // a worker reading meanwhile sees each option either before or after).
    NewsOptionValues values() const;
    void setValues(const NewsOptionValues& values);

private:
    std::atomic<bool> notifyNewGroups_ { true };
    std::atomic<int32_t> newGroupsInterval_ { 15 };
    std::atomic<bool> notifyFilterApplied_ { true };
    std::atomic<bool> singleClick_ { false };
    std::atomic<int32_t> headersPerDownload_ { 300 };
    std::atomic<bool> markReadOnExit_ { false };
    std::atomic<bool> autoCombineDecode_ { true };
    std::atomic<bool> combineDialog_ { true };
    std::atomic<bool> autoDisplay_ { true };
    std::atomic<bool> option9_ { true };
    std::atomic<int32_t> cacheMode_ { kClearOlderThan };
    std::atomic<int32_t> cacheMaxAgeDays_ { 5 };
    std::atomic<int32_t> dropOldHeaders_ { 1 };
    std::atomic<int32_t> headerMaxAgeDays_ { 5 };
};

} // namespace quarn
