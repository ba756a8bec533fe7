/*
 * Copies the options between their atomics and the plain value, field by field through the getters
 * and setters. A new option needs a line in both functions, or a sheet that reads, edits and
 * writes back loses it.
 */
#include "news/news_options.h"

namespace quarn {

// A new value and a new configuration start alike.
static_assert(NewsOptionValues {}.cacheMode == NewsOptions::kClearOlderThan);

// Starts from the struct's own defaults, so a field left out here would show its default and not
// the live setting.
NewsOptionValues NewsOptions::values() const
{
    NewsOptionValues v;
    v.notifyNewGroups = notifyNewGroups();
    v.newGroupsIntervalMinutes = newGroupsIntervalMinutes();
    v.notifyFilterApplied = notifyFilterApplied();
    v.singleClickOpensGroup = singleClickOpensGroup();
    v.headersPerDownload = headersPerDownload();
    v.markReadOnExit = markReadOnExit();
    v.autoCombineDecode = autoCombineDecode();
    v.combineDialogOnClick = combineDialogOnClick();
    v.autoDisplayAttachments = autoDisplayAttachments();
    v.option9 = option9();
    v.cacheMode = cacheMode();
    v.cacheMaxAgeDays = cacheMaxAgeDays();
    v.dropOldHeaders = dropOldHeaders();
    v.headerMaxAgeDays = headerMaxAgeDays();
    return v;
}

// Stores the numbers as given, without a range check, so readers must cope with odd ones, as
// headerAgeRuleOn does with a day count of 0.
void NewsOptions::setValues(const NewsOptionValues& v)
{
    setNotifyNewGroups(v.notifyNewGroups);
    setNewGroupsIntervalMinutes(v.newGroupsIntervalMinutes);
    setNotifyFilterApplied(v.notifyFilterApplied);
    setSingleClickOpensGroup(v.singleClickOpensGroup);
    setHeadersPerDownload(v.headersPerDownload);
    setMarkReadOnExit(v.markReadOnExit);
    setAutoCombineDecode(v.autoCombineDecode);
    setCombineDialogOnClick(v.combineDialogOnClick);
    setAutoDisplayAttachments(v.autoDisplayAttachments);
    setOption9(v.option9);
    setCacheMode(v.cacheMode);
    setCacheMaxAgeDays(v.cacheMaxAgeDays);
    setDropOldHeaders(v.dropOldHeaders);
    setHeaderMaxAgeDays(v.headerMaxAgeDays);
}

} // namespace quarn
