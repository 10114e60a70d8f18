/*
 * Runs at most one page load at a time and keeps the state of a search: draft, query, merged
 * results, continuation, error and waiting time. New searches, further pages and retries all go
 * through startPageLoad, which gives the load a fresh token; a coroutine awaits the client and
 * hands the outcome back to finishPageLoad. Replacing the token makes an outstanding answer stale.
 * State is brought up to date before observers are told, since they may call back into the session
 * or destroy it.
 */
#include "core/network/search_session.h"

#include "core/model/canonical_text.h"
#include "core/model/described_error.h"
#include "core/model/notification_center.h"
#include "core/model/url_error.h"
#include "core/network/search_failure.h"

#include <QSet>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The shortest wait after a busy answer, whatever the endpoint said.
constexpr double shortestBusyWait = 2;

} // namespace

// Carries either a page or an exception: a throw while fetching leaves `page` empty, and
// finishPageLoad tells the two cases apart by `page` alone.
struct ChannelSearchSession::LoadOutcome {
    std::optional<ChannelSearchPage> page;
    std::exception_ptr failure;
};

ChannelSearchSession::ChannelSearchSession(ChannelURL endpoint,
                                           std::shared_ptr<ChannelSearchClient> client,
                                           NotificationCenter& notifications, Clock now,
                                           QObject* parent)
    : QObject(parent), client_(std::move(client)), notifications_(&notifications),
      endpoint_(std::move(endpoint)), clock_(std::move(now)), generation_(QUuid::createUuid()) {}

ChannelSearchSession::~ChannelSearchSession() {
    // Nobody will read the answer; stop the transfer rather than let it run to its end.
    if (task_) {
        task_->cancel();
    }
}

Instant ChannelSearchSession::now() const {
    return clock_ ? clock_() : Instant::now();
}

bool ChannelSearchSession::canRetryNow() const {
    return !retryAt_ || *retryAt_ <= now();
}

bool ChannelSearchSession::canLoadMore() const {
    // The continuation belongs to query_, so paging stops as soon as the draft differs from it;
    // white space around the draft does not count.
    return continuation_ && !isLoading_ && !requiresNewSearch_ &&
           canonicallyEqual(trimmedWhitespaceAndNewlines(draft_), query_) && canRetryNow();
}

void ChannelSearchSession::cancel() {
    // The token changes and task_ is emptied before the transfer is cancelled, so the session has
    // already let go of the load whenever its coroutine resumes. Query, results and continuation
    // stay as they are.
    generation_ = QUuid::createUuid();
    if (const TaskCancellationHandle task = std::exchange(task_, nullptr)) {
        task->cancel();
    }
    isLoading_ = false;
}

void ChannelSearchSession::updateDraft(const QString& text) {
    if (canonicallyEqual(text, draft_)) {
        return;
    }
    draft_ = text;
    cancel();
    postDidChange();
}

void ChannelSearchSession::search(const QString& text) {
    draft_ = text;
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    cancel();
    // Blank text or a busy wait still running ends here: the previous load is cancelled and the
    // draft kept, but the old query, results and error remain.
    if (trimmed.isEmpty() || !canRetryNow()) {
        postDidChange();
        return;
    }
    query_ = trimmed;
    hasSearched_ = true;
    errorMessage_.reset();
    failureReason_.reset();
    requiresNewSearch_ = false;
    // results_ is not cleared with the rest: the previous hits stay until the first page of the
    // new search replaces them in applyPage.
    continuation_.reset();
    pagesFetched_ = 0;
    limitReached_ = false;
    startPageLoad(false);
}

void ChannelSearchSession::loadMore() {
    if (canLoadMore()) {
        startPageLoad(true);
    }
}

void ChannelSearchSession::retry() {
    if (isLoading_ || !canRetryNow()) {
        return;
    }
    if (!requiresNewSearch_ && canonicallyEqual(trimmedWhitespaceAndNewlines(draft_), query_)) {
        // Repeats the kind of load that failed. If page 3 failed, the same continuation is sent
        // again and the hits of pages 1 and 2 are kept.
        startPageLoad(retryIsMore_);
        return;
    }
    search(draft_);
}

void ChannelSearchSession::startPageLoad(bool more) {
    // The load takes copies of the endpoint, query and continuation, so later changes to the
    // session cannot alter a request under way.
    PageLoad load{
        .endpoint = endpoint_,
        .query = query_,
        .continuation = more ? continuation_ : std::nullopt,
        .more = more,
        .token = QUuid::createUuid(),
        .cancellation = TaskCancellation::create(),
    };
    generation_ = load.token;
    task_ = load.cancellation;
    isLoading_ = true;
    errorMessage_.reset();
    failureReason_.reset();
    retryIsMore_ = more;
    const QPointer<ChannelSearchSession> self(this);
    postDidChange();
    // An observer may have cancelled, started another load or dropped the session meanwhile.
    if (self.isNull() || generation_ != load.token) {
        return;
    }
    runPageLoad(self, client_, std::move(load));
}

QCoro::Task<void> ChannelSearchSession::runPageLoad(QPointer<ChannelSearchSession> session,
                                                    std::shared_ptr<ChannelSearchClient> client,
                                                    PageLoad load) {
    LoadOutcome outcome;
    try {
        // The request goes out from the event loop, never inside the call that started it, so
        // the outcome is always applied after that call has returned.
        co_await nextEventLoopTurn(load.cancellation);
        outcome.page = co_await client->fetchPage(load.endpoint, load.query, load.continuation,
                                                  load.cancellation);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    // The session may have been destroyed during the awaits. Until here the coroutine uses only
    // its own parameters, and the client is kept alive by the shared pointer.
    if (!session.isNull()) {
        session->finishPageLoad(load, std::move(outcome));
    }
}

void ChannelSearchSession::finishPageLoad(const PageLoad& load, LoadOutcome outcome) {
    // A cancelled load usually ends in an exception; returning here keeps that from being shown as
    // a failed search, and leaves task_ and isLoading_ to the load that may have taken its place.
    if (generation_ != load.token || load.cancellation->isCancelled()) {
        return; // superseded: dropped without a trace
    }
    task_.reset();
    isLoading_ = false;
    if (!outcome.page) {
        applyFailure(outcome.failure);
        return;
    }
    // With 2 pages held, a further load must report 3; a first load must report 1. Any other count
    // is handled as a failure, which leaves the results and continuation untouched.
    const std::int64_t expectedCount = load.more ? pagesFetched_ + 1 : 1;
    if (outcome.page->pagesFetched != expectedCount) {
        applyFailure(std::make_exception_ptr(URLError(URLError::Code::cannotParseResponse)));
        return;
    }
    applyPage(std::move(*outcome.page), load.more);
}

void ChannelSearchSession::applyPage(ChannelSearchPage page, bool more) {
    QList<ChannelSearchResult> merged = more ? results_ : QList<ChannelSearchResult>();
    QSet<ChannelURL> seen;
    for (const ChannelSearchResult& result : std::as_const(merged)) {
        seen.insert(result.url);
    }
    for (ChannelSearchResult& result : page.results) {
        // The address alone decides what is a duplicate, within a page as well as across pages.
        // The earlier hit keeps its place and title: a page of 10 with 3 known addresses adds 7.
        if (!seen.contains(result.url)) {
            seen.insert(result.url);
            merged.append(std::move(result));
        }
    }
    results_ = std::move(merged);
    continuation_ = std::move(page.continuation);
    limitReached_ = page.limitReached;
    pagesFetched_ = page.pagesFetched;
    requiresNewSearch_ = false;
    retryAt_.reset();
    postDidChange();
}

void ChannelSearchSession::applyFailure(const std::exception_ptr& failure) {
    std::optional<ChannelSearchFailure> searchFailure;
    failureReason_.reset();
    try {
        std::rethrow_exception(failure);
    } catch (const ChannelSearchFailure& answer) {
        searchFailure = answer;
    } catch (const DescribedError& described) {
        // Transport, format and contract failures share one message; the reason tells them
        // apart.
        failureReason_ = described.errorDescription();
    } catch (...) {
    }
    requiresNewSearch_ = searchFailure && searchFailure->requiresNewSearch();
    if (requiresNewSearch_) {
        continuation_.reset();
    }
    // Only a 429 sets a waiting time, and any other failure clears an earlier one. A requested
    // wait of 0 seconds becomes 2, one of 30 stays 30.
    retryAt_.reset();
    if (searchFailure && searchFailure->status() == 429) {
        retryAt_ = now().addingSeconds(std::max(searchFailure->retryAfter(), shortestBusyWait));
    }
    errorMessage_ =
        searchFailure ? searchFailure->errorDescription() : u"Search failed. Please retry."_s;

    const QPointer<ChannelSearchSession> self(this);
    postDidChange();
    // The pointer is tested before unavailable_ is read, because an observer may have destroyed
    // the session during the notification.
    if (searchFailure && searchFailure->status() == 404 && !self.isNull() && unavailable_) {
        const std::function<void()> unavailable = unavailable_; // it may release the session
        unavailable();
    }
}

void ChannelSearchSession::postDidChange() {
    notifications_->post(didChangeNotification, this);
}

} // namespace orrisweave
