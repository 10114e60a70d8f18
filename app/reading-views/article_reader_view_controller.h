#pragma once

#include "app/reading-views/article_fetch_result.h"
#include "app/reading-views/article_resource_loader.h"
#include "app/reading-views/channel_refreshing.h"
#include "app/reading-views/publication_article_cache.h"
#include "app/reading-views/recent_preference_map.h"
#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/transfer_configuration.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebEngineLoadingInfo;

namespace orrisweave {

class ArticlePageCurtain;
class ArticleWebProfile;
class ArticleWebView;
class ReaderStatusOverlay;
class ReaderURLOpener;

// Shows one article page (a post of a Publication view or a Content Page) in a web view: the
// saved copy from the article cache at once, then whatever revalidating it brings, with a status
// overlay in the lower left corner that says what is going on and offers Retry where retrying
// makes sense. It remembers which articles the server reported gone and until when it asked not
// to be asked again (for the reader's life), and every article's reading position (in the
// preferences). A page is revealed with a short fade once it has loaded, and the toolbar is told
// through "ArticleReaderViewController.selectionDidChange" whether an article is selected.
//
// The web view is hardened (see ArticleWebProfile and ArticleWebPage): no script of the page
// runs, sub-resources come only over https, pages never navigate; links go to the user's
// browser through the URL opener. Its hosts forward their deactivation to resetReader(), and
// the reader resets itself when it is hidden (not when its window is minimised).
//
// Everything runs on the main thread. Work that finishes later (the fetch, the reveal, the
// reading-position restore, the dismissal of "Up to date", opening a link) remembers the
// generation it started under and does nothing once the reader has reset since.
class ArticleReaderViewController final : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static const QString selectionDidChangeNotification;
    // The preferences keys: the page zoom (a number) and the reading positions (article address
    // to vertical offset in CSS pixels).
    static const QString zoomKey;
    static const QString offsetsKey;
    static constexpr qsizetype maximumSavedOffsets = 1000;

    static constexpr double zoomStep = 0.1;
    static constexpr double smallestZoom = 0.7;
    static constexpr double largestZoom = 2.0;

    static constexpr std::chrono::milliseconds revealDelay{80};
    static constexpr std::chrono::milliseconds restoreInterval{200};
    static constexpr int restoreAttempts = 8;
    // How often a page that another page has replaced, or whose load failed, is loaded again
    // before the reader reports the article as unavailable.
    static constexpr int maximumPageReloads = 3;

    // The texts of the status overlay.
    static const QString goneMessage;
    static const QString loadingMessage;
    static const QString checkingMessage;
    static const QString retryShortlyMessage;
    static const QString savedRetryShortlyMessage;
    static const QString upToDateMessage;
    static const QString loadFailureMessage;
    static const QString savedLoadFailureMessage;

    // `transfer` is what the article fetches start from; tests pass one that trusts their
    // server.
    ArticleReaderViewController(std::shared_ptr<QSettings> preferences,
                                PublicationArticleCache cache,
                                ChannelTransferConfiguration transfer = {},
                                QWidget* parent = nullptr);
    ~ArticleReaderViewController() override;

    // Shows the article at `endpoint`, or `unavailableMessage` when there is none or the URL
    // policy refuses it. The article already on screen is left as it is, unless the showing
    // answers a refresh the user asked for: then it is checked again where it is.
    void showArticle(const std::optional<ChannelURL>& endpoint, const QString& unavailableMessage,
                     bool answersRequestedRefresh = false);
    // Saves the reading position, forgets the current article and blanks the page.
    void resetReader();
    // The overlay's Retry button.
    void retryArticle();

    // The toolbar's text size items: the page zoom by one step, within smallestZoom and
    // largestZoom, stored under zoomKey. Nothing happens while no article is selected.
    void zoomIn();
    void zoomOut();

    // Whether an article is selected and worth acting on (zoom, links, toolbar).
    bool hasSelectedArticle() const { return hasSelectedArticle_; }
    const std::optional<ChannelURL>& endpoint() const { return endpoint_; }
    // The article whose page is loaded in the web view.
    const std::optional<ChannelURL>& displayedURL() const { return displayedURL_; }
    const QHash<QString, double>& offsets() const { return offsets_; }
    ArticleWebView* webView() const { return webView_; }
    ReaderStatusOverlay* statusOverlay() const { return statusOverlay_; }
    ArticleWebProfile* webProfile() const { return profile_; }
    // How much of the page shows while it is revealed: 0 hidden, 1 shown.
    qreal pageOpacity() const;
    // Whether a stored reading position is being set on the page: from the page's load for at
    // most restoreAttempts times restoreInterval, until the user moves the page.
    bool isRestoringReadingPosition() const;

    // The window's Channel manager, held weakly; asked to refresh when an article is gone, and
    // asked whether a refresh the user asked for is being announced.
    void setChannelManager(std::weak_ptr<ChannelRefreshing> manager);
    // How links leave the application; a WorkspaceReaderURLOpener at first.
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);
    // The monotonic clock of the retry deadlines; tests set their own.
    void setClock(Clock clock);

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using Entry = PublicationArticleCache::Entry;

    // What a fetch was started for.
    struct FetchRequest {
        ChannelURL url;
        std::optional<Entry> saved;
        quint64 generation = 0;
    };

    void buildViewTree();
    void postSelectionChange();
    void setSelectedArticle(bool selected);
    void showMessage(const QString& text);
    void placeStatusOverlay();
    void hideStatusOverlay();
    void setRetryVisible(bool visible);

    void beginArticleRefresh(const ChannelURL& url, const std::optional<Entry>& saved);
    static QCoro::Task<void> runFetch(QPointer<ArticleReaderViewController> reader,
                                      FetchRequest request, TaskCancellationHandle cancellation);
    void applyArticleResult(const FetchRequest& request, const ArticleFetchResult& result);
    void applyGone(const ChannelURL& url);
    void showUpToDate();
    void showLoadFailure(bool hasSavedCopy);
    bool isBeforeRetryDeadline(const ChannelURL& url) const;

    void loadArticleHTML(const QByteArray& html, const ChannelURL& baseURL);
    QUrl loadPage(QByteArray page);
    void blankPage();
    void forgetActivePage();
    void pauseMedia();
    void stopReveal();
    void pageLoadingChanged(const QWebEngineLoadingInfo& info);
    void pageFinished(const QUrl& navigation);
    void reloadActivePage();
    bool isActiveLoadDropped() const;
    bool isArticlePageLost() const;
    bool isArticlePageOnScreen() const;
    void revealArticle(const QUrl& navigation, const ChannelURL& url);
    static QCoro::Task<void> runReveal(QPointer<ArticleReaderViewController> reader,
                                       quint64 generation, QUrl navigation, ChannelURL url,
                                       TaskCancellationHandle cancellation);
    void trackReadingPosition();
    void saveReadingPosition();
    bool keepReadingPosition();
    void yieldRestoreToUser();
    void followRestoreTarget();
    void restoreReadingPosition(double offset);
    static QCoro::Task<void> runRestore(QPointer<ArticleReaderViewController> reader,
                                        quint64 generation, double offset,
                                        TaskCancellationHandle cancellation);

    void linkActivated(const QUrl& url);
    void openLinkOutside(const ChannelURL& url);
    static QCoro::Task<void> runOpenLink(QPointer<ArticleReaderViewController> reader,
                                         quint64 generation, ChannelURL url);
    void changeZoom(double step);

    std::shared_ptr<QSettings> preferences_;
    PublicationArticleCache cache_;
    ArticleResourceLoader resourceLoader_;
    RecentPreferenceMap offsetsStore_;

    ArticleWebProfile* profile_ = nullptr;
    ArticleWebView* webView_ = nullptr;
    ArticlePageCurtain* curtain_ = nullptr;
    ReaderStatusOverlay* statusOverlay_ = nullptr;

    TaskCancellationHandle task_;
    quint64 generation_ = 0;
    bool hasSelectedArticle_ = false;
    std::optional<ChannelURL> endpoint_;
    QHash<QString, double> offsets_;
    std::optional<ChannelURL> displayedURL_;
    // The address of the page load the reader started last; its finish reveals the article.
    QUrl activeNavigation_;
    // That load's page, kept so that it can be loaded again when another page (the blank page of
    // a reset still under way) commits in its place, or when the load fails.
    QByteArray activePage_;
    bool activePageFinished_ = false;
    bool activePageFailed_ = false;
    int pageReloads_ = 0;
    // The current article's position as last seen on screen, in CSS pixels; absent until its
    // page has finished loading. Saving takes this rather than asking a page that may be
    // loading, blank or hidden.
    std::optional<double> readingPosition_;
    // The position being restored on the current page, until the page reports it or the user
    // moves the page.
    std::optional<double> restoreTarget_;
    TaskCancellationHandle layoutRestore_;
    TaskCancellationHandle articleReveal_;
    QHash<ChannelURL, std::chrono::steady_clock::time_point> retryDeadlines_;
    QSet<ChannelURL> unavailable_;
    std::weak_ptr<ChannelRefreshing> channelManager_;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    Clock clock_;
};

} // namespace orrisweave
