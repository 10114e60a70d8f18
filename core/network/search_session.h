#pragma once

#include "core/model/channel_url.h"
#include "core/model/instant.h"
#include "core/model/notification_center.h"
#include "core/network/cancellation.h"
#include "core/network/search_client.h"
#include "core/network/search_page.h"

#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orrisweave {

// The state of one Search view of one Channel: the text being typed, the query sent, the results
// gathered over up to five pages, and the loading and error state. It turns the user's actions
// into page requests and applies an answer only while it still belongs to the current request.
//
// Every visible change is announced on the notification centre given at construction (the
// application gives the default one) as "ChannelSearchSession.didChange" with the session as
// sender: at most once per call of search, updateDraft, loadMore and retry, and once when a page
// load ends and is applied. cancel posts nothing. Lives on the main thread, as does its centre,
// which must outlive it; every call returns at once, and pages arrive later.
class ChannelSearchSession final : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView didChangeNotification{"ChannelSearchSession.didChange"};

    using Clock = std::function<Instant()>;

    // `now` tells the time for the busy-endpoint wait; none uses the system clock.
    ChannelSearchSession(ChannelURL endpoint, std::shared_ptr<ChannelSearchClient> client,
                         NotificationCenter& notifications, Clock now = {},
                         QObject* parent = nullptr);
    // Cancels the running load, whose result then finds no session.
    ~ChannelSearchSession() override;

    // The search field's current text, untrimmed.
    const QString& draft() const { return draft_; }
    // The trimmed text of the search in progress or last started.
    const QString& query() const { return query_; }
    // Results for `query` in arrival order, each address once.
    const QList<ChannelSearchResult>& results() const { return results_; }
    const std::optional<QString>& continuation() const { return continuation_; }
    bool isLoading() const { return isLoading_; }
    bool hasSearched() const { return hasSearched_; }
    bool limitReached() const { return limitReached_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // Why the last page failed, where the message does not say it: the description of the
    // transport's, the page's or the contract's error. None with the message of an answer.
    const std::optional<QString>& failureReason() const { return failureReason_; }
    // The last failure made the query itself invalid: retry starts over.
    bool requiresNewSearch() const { return requiresNewSearch_; }
    // No new request before this time (the endpoint was busy).
    const std::optional<Instant>& retryAt() const { return retryAt_; }
    const ChannelURL& endpoint() const { return endpoint_; }

    // Called after a failure that says the search endpoint is gone (404), once the change has
    // been announced. It may destroy the session.
    const std::function<void()>& unavailable() const { return unavailable_; }
    void setUnavailable(std::function<void()> unavailable) {
        unavailable_ = std::move(unavailable);
    }

    // Starts a new search for the trimmed `text`; blank text, or a busy endpoint, only announces
    // the new draft. The earlier results stay visible until the first page arrives.
    void search(const QString& text);
    // Records an edit of the search field: stops the running load, keeps everything else. The
    // same text in another normal form is no edit.
    void updateDraft(const QString& text);
    // Stops the running load; its outcome is dropped.
    void cancel();
    // Asks for the next page when canLoadMore.
    void loadMore();
    // Repeats the failed request, or starts over when the failure invalidated the query or the
    // draft has changed since.
    void retry();

    // Not waiting for a busy endpoint.
    bool canRetryNow() const;
    // A next page exists and may be asked for now, for the query in the search field.
    bool canLoadMore() const;

private:
    struct LoadOutcome;

    struct PageLoad {
        ChannelURL endpoint;
        QString query;
        std::optional<QString> continuation;
        bool more = false;
        QUuid token;
        TaskCancellationHandle cancellation;
    };

    // Holds the session weakly: a load that ends after the session is gone changes nothing.
    static QCoro::Task<void> runPageLoad(QPointer<ChannelSearchSession> session,
                                         std::shared_ptr<ChannelSearchClient> client,
                                         PageLoad load);

    void startPageLoad(bool more);
    void finishPageLoad(const PageLoad& load, LoadOutcome outcome);
    void applyPage(ChannelSearchPage page, bool more);
    void applyFailure(const std::exception_ptr& failure);
    void postDidChange();
    Instant now() const;

    QString draft_;
    QString query_;
    QList<ChannelSearchResult> results_;
    std::optional<QString> continuation_;
    bool isLoading_ = false;
    bool hasSearched_ = false;
    bool limitReached_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> failureReason_;
    bool requiresNewSearch_ = false;
    std::optional<Instant> retryAt_;
    std::function<void()> unavailable_;
    std::shared_ptr<ChannelSearchClient> client_;
    NotificationCenter* notifications_;
    ChannelURL endpoint_;
    Clock clock_;
    // The running page load; present exactly while isLoading.
    TaskCancellationHandle task_;
    QUuid generation_;
    bool retryIsMore_ = false;
    std::int64_t pagesFetched_ = 0;
};

} // namespace orrisweave
