#pragma once

#include "app/reading-views/article_fetch_result.h"
#include "app/reading-views/article_redirect_policy.h"
#include "app/reading-views/publication_article_cache.h"
#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/transfer_configuration.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

namespace orrisweave {

// Asks a publisher whether an article page has changed since the saved copy, with one
// conditional GET for "text/html", and reduces the answer to an ArticleFetchResult. It neither
// reads nor writes the article cache and decides nothing about what is shown.
//
// Every transfer starts from the loader's transfer configuration: nothing cached, no cookies or
// credentials kept, certificates verified. A page must come from the origin it was asked from,
// be "text/html", valid UTF-8 and at most `maximumPageBytes` long (checked while it streams in).
class ArticleResourceLoader final {
public:
    // Called on the main thread with the Channel id of a withdrawal: a 410 whose problem
    // document has the code "channel.withdrawn" and whose "X-Veldtwing-Channel-Id" header is a
    // UUID in its 36-character form.
    using WithdrawalObserver = std::function<void(const QUuid& channelID)>;

    static constexpr qint64 maximumPageBytes = 8'000'000;
    // The longest wait for the connection or for more of the answer.
    static constexpr std::chrono::seconds inactivityTimeout{60};
    // The longest a whole fetch may take, so a server that trickles its page cannot hold the
    // reader for hours.
    static constexpr std::chrono::minutes totalTimeout{5};
    // The bounds of a 503's delay: a shorter or unreadable Retry-After waits the shortest, a
    // longer one the longest, so that an article is never locked out until the next start.
    static constexpr double shortestRetryDelay = 5;
    static constexpr double longestRetryDelay = 24 * 60 * 60;

    ArticleResourceLoader(ArticleRedirectPolicy redirectPolicy,
                          WithdrawalObserver observeWithdrawal,
                          ChannelTransferConfiguration configuration = {});

    // Fetches `url`, conditionally when `cached` carries an entity tag. A 304 to a request
    // without one is asked once more unconditionally.
    //
    // Results: `Loaded` for a 200 that passes every check, `NotModified` for a 304 to a
    // conditional request, `Gone` for 404 and 410, `RetryLater` for 503. Throws
    // TaskCancelledError when `cancellation` fires (before sending or after an answer);
    // ChannelContractError::unsafeURL for `url` (nothing is sent); the transport's URLError
    // unchanged; URLError badURL for an answer from another origin or an address with a user or
    // password or one the URL policy refuses (whatever its status); cannotDecodeContentData for
    // a 200 that is not "text/html", too large or not UTF-8; httpTooManyRedirects beyond the
    // redirect limit; badServerResponse for a 304 to an unconditional request and for every
    // other status. The task holds copies of what it needs, so the loader may go away meanwhile.
    QCoro::Task<ArticleFetchResult> fetch(ChannelURL url,
                                          std::optional<PublicationArticleCache::Entry> cached,
                                          TaskCancellationHandle cancellation = {}) const;

    // Whether `b` may stand for `a`: equal schemes, hosts and ports (as compared by
    // hasSameSchemeHostAndPort), and no user or password in `b`.
    static bool isSameOrigin(const ChannelURL& a, const ChannelURL& b);

    // The delay of a 503's "Retry-After" value: the whole text one decimal number (such as 120,
    // 7.5 or 1e2, no spaces, no "inf", "nan" or hexadecimal), bounded to shortestRetryDelay ..
    // longestRetryDelay; an absent or unreadable value gives shortestRetryDelay.
    static double retryAfterSeconds(const std::optional<QString>& value);

    const ChannelTransferConfiguration& configuration() const { return configuration_; }

private:
    ArticleRedirectPolicy redirectPolicy_;
    WithdrawalObserver observeWithdrawal_;
    ChannelTransferConfiguration configuration_;
};

} // namespace orrisweave
