/*
 * Turns one engine event into one self-contained notice. The sender is checked first, then the
 * session and group names are filled in, and a chain of comparisons on the event name picks the
 * code and the copies to take. Article data comes through GroupArticles and the two small lambdas,
 * and a branch that finds nothing to show returns null, which drops the half-filled notice.
 */
#include "news/news_notice.h"

#include "core/debug_printf.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"

#include <algorithm>
#include <string_view>

namespace quarn {

std::unique_ptr<NewsNotice> NoticeOfGroupEvent(Subject* subject, const char* className, const char* aspect)
{
    // The class name is what makes the static_cast below valid: any other subject would be read as
    // a group. The aspect is tested here too, since a string_view must not be built from a null
    // pointer.
    if (className == nullptr || std::string_view(className) != "NNTPGroup" || aspect == nullptr)
        return nullptr;
    auto* group = static_cast<NNTPGroup*>(subject);
    const std::string_view event(aspect);
    auto notice = std::make_unique<NewsNotice>();
    // A group without a session still gives a notice, with an empty session name.
    if (const NNTPSession* session = group->session())
        notice->sessionName = session->name();
    notice->groupName = group->name();
    GroupArticles articles(*group);
    // The notice names the article and keeps copies of what the page shows of it.
    auto name = [&](const std::unique_ptr<NNTPArticle>& article) -> bool {
        // Answers false for a missing article, so that a branch about an article returns no notice
        // instead of one with number 0.
        if (!article)
            return false;
        notice->number = article->header().number();
        notice->row = articleRow(*article);
        notice->percent = article->progressPercent();
        notice->action = article->afterDownloadAction();
        return true;
    };
    // The same call hands over the article and sets notFetched, so both belong together.
    auto copyCurrent = [&]() -> bool { return name(articles.copyCurrent(&notice->notFetched)); };
    if (event == NNTPGroup::kStatusEvent) {
        notice->text = group->getStatusText();
        if (notice->text.empty())
            return nullptr;
        notice->failure = group->statusTellsFailure(notice->text);
        notice->code = news_notice::kStatusText;
    } else if (event == NNTPGroup::kSessionErrorEvent) {
        NNTPSession* session = group->session();
        // Flag and text are both needed: an error without words would give an empty message.
        if (session == nullptr || !session->getError() || session->getErrorText().empty())
            return nullptr;
        notice->text = session->getErrorText();
        notice->code = news_notice::kSessionError;
    } else if (event == NNTPGroup::kErrorEvent) {
        if (!group->getError() || group->getErrorText().empty())
            return nullptr;
        notice->text = group->getErrorText();
        notice->code = news_notice::kGroupError;
    } else if (event == NNTPGroup::kListNotSavedEvent) {
        notice->text = "The read marks of the news group \"" + group->name()
            + "\" could not be saved: they are kept while the program runs and written with the next save "
              "that succeeds.";
        notice->code = news_notice::kGroupError;
    } else if (event == NNTPGroup::kListKeptAsideEvent) {
        notice->text = "The article list of the news group \"" + group->name()
            + "\" could not be read: it was kept as \"" + group->articleList().keptAsidePath() + "\".";
        notice->code = news_notice::kGroupError;
    } else if (event == NNTPArticle::kErrorEvent) {
        return nullptr; // shown as the row's state after the completion notice
    } else if (event == NNTPGroup::kNewGroupsEvent) {
        notice->code = news_notice::kNewGroups;
    } else if (event == NNTPGroup::kArticleEvent) {
        DecodedArticle decoded = articles.takeDecoded();
        // The article is named before its files are moved over; without an article the files are
        // dropped with the notice.
        if (!name(decoded.article))
            return nullptr;
        notice->files = std::move(decoded.files);
        notice->code = news_notice::kDecodedReady;
    } else if (event == NNTPArticle::kPartDownloadCompleteEvent) {
        if (!copyCurrent())
            return nullptr;
        // Overrides the state copied with the row, so the row reads as incomplete whatever state
        // the article had when it was copied.
        notice->row.state = NNTPArticle::kIncomplete;
        notice->code = news_notice::kPartComplete;
    } else if (event == NNTPArticle::kDownloadingEvent) {
        if (!copyCurrent())
            return nullptr;
        notice->code = news_notice::kDownloading;
    } else if (event == NNTPArticle::kDownloadCompleteEvent) {
        if (!copyCurrent())
            return nullptr;
        notice->code = news_notice::kDownloadComplete;
    } else if (event == NNTPGroup::kGroupEvent || event == NNTPGroup::kListGroupEvent) {
        // "group" says the server accepted the group; "listgroup" follows the header list.
        const int state = group->getState();
        if (state != NNTPGroup::kReceivingHeaders) // one a header would flood the trace
            DebugPrintf("news relay: group event in state %d\n", state);
        // Both events share this switch: the group's state, read once above, decides the notice
        // and not the event name.
        switch (state) {
        case NNTPGroup::kAccepted:
            notice->code = news_notice::kHeadersBegin;
            // The expected count is the distance between the bounds and at least 1: low 100 and
            // high 400 give 300, while equal or reversed bounds give 1.
            notice->count = std::max(group->xoverHigh() - group->xoverLow(), 1);
            break;
        case NNTPGroup::kReceivingHeaders: {
            // One header arrived: the worker has just appended it to the group's list.
            if (!name(articles.copyLast()))
                return nullptr;
            notice->code = news_notice::kHeaderArrived;
            break;
        }
        case NNTPGroup::kHeadersFromCache:
            notice->code = news_notice::kHeadersComplete;
            notice->text = group->getStatusText();
            break;
        case NNTPGroup::kHeadersEnded:
            notice->code = news_notice::kHeadersEnded;
            notice->text = group->getStatusText();
            break;
        default:
            // A group event in any other state has nothing to show.
            return nullptr;
        }
    } else {
        return nullptr;
    }
    return notice;
}

} // namespace quarn
