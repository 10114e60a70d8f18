#include "app/reading-views/article_reader_view_controller.h"

#include "app/reading-views/article_page_assembly.h"
#include "app/reading-views/article_page_curtain.h"
#include "app/reading-views/article_page_scheme.h"
#include "app/reading-views/article_web_page.h"
#include "app/reading-views/article_web_profile.h"
#include "app/reading-views/utf8_validation.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/contract_error.h"
#include "core/model/notification_center.h"
#include "core/model/url_policy.h"

#include <QHideEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <algorithm>
#include <cmath>

namespace orrisweave {

using namespace Qt::StringLiterals;
using namespace std::chrono;

const QString ArticleReaderViewController::selectionDidChangeNotification =
    u"ArticleReaderViewController.selectionDidChange"_s;
const QString ArticleReaderViewController::zoomKey = u"PublicationZoom"_s;
const QString ArticleReaderViewController::offsetsKey = u"PublicationOffsets"_s;

const QString ArticleReaderViewController::goneMessage = u"This article is no longer available."_s;
const QString ArticleReaderViewController::loadingMessage = u"Loading article…"_s;
const QString ArticleReaderViewController::checkingMessage = u"Checking for updates…"_s;
const QString ArticleReaderViewController::retryShortlyMessage =
    u"Article temporarily unavailable. Retry shortly."_s;
const QString ArticleReaderViewController::savedRetryShortlyMessage =
    u"Saved article · Retry shortly"_s;
const QString ArticleReaderViewController::upToDateMessage = u"Up to date"_s;
const QString ArticleReaderViewController::loadFailureMessage =
    u"Article unavailable. Try again."_s;
const QString ArticleReaderViewController::savedLoadFailureMessage =
    u"Saved article · Unable to check for updates"_s;

namespace {

constexpr int overlayMargin = 12;
constexpr int overlayMaximumWidth = 420;

// Stops whatever the page plays; the reader's own script, in its own world.
const QString pauseMediaScript =
    u"document.querySelectorAll('audio,video').forEach(function(m){m.pause()})"_s;
// The page's vertical position in CSS pixels.
const QString scrollPositionScript = u"window.scrollY"_s;

bool isOffsetValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

QHash<QString, double> offsetsFrom(const QVariantMap& stored) {
    QHash<QString, double> offsets;
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        offsets.insert(entry.key(), entry.value().toDouble());
    }
    return offsets;
}

bool passesURLPolicy(const ChannelURL& url) {
    try {
        ChannelURLPolicy::validate(url);
        return true;
    } catch (const ChannelContractError&) {
        return false;
    }
}

// Desktops that let the user turn animations off tell their widget style, which then answers 0
// for the length of widget animations.
bool desktopShowsAnimations(const QWidget& widget) {
    return widget.style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, &widget) > 0;
}

// The page's vertical position in CSS pixels. The page reports it in device-independent pixels,
// which grow with the zoom; scripts scroll in CSS pixels.
std::optional<double> scrollOffsetOf(const QWebEngineView& view) {
    const double zoom = view.zoomFactor();
    const double offset = view.page()->scrollPosition().y() / (zoom > 0 ? zoom : 1.0);
    return std::isfinite(offset) ? std::optional(offset) : std::nullopt;
}

void cancelTask(TaskCancellationHandle& task) {
    if (task) {
        std::exchange(task, nullptr)->cancel();
    }
}

} // namespace

ArticleReaderViewController::ArticleReaderViewController(std::shared_ptr<QSettings> preferences,
                                                         PublicationArticleCache cache,
                                                         ChannelTransferConfiguration transfer,
                                                         QWidget* parent)
    : QWidget(parent), preferences_(std::move(preferences)), cache_(std::move(cache)),
      resourceLoader_(
          ArticleRedirectPolicy(), [](const QUuid&) {}, std::move(transfer)),
      offsetsStore_(preferences_, offsetsKey, maximumSavedOffsets, isOffsetValue),
      statusOverlay_(new ReaderStatusOverlay(this)),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()),
      clock_([] { return steady_clock::now(); }) {
    buildViewTree();
}

ArticleReaderViewController::~ArticleReaderViewController() {
    saveReadingPosition();
    cancelTask(task_);
    cancelTask(layoutRestore_);
    cancelTask(articleReveal_);
    // The page goes before its profile.
    delete webView_;
    webView_ = nullptr;
}

void ArticleReaderViewController::buildViewTree() {
    profile_ = new ArticleWebProfile(this);
    webView_ = new ArticleWebView(profile_, this);
    webView_->setObjectName(u"publication-article"_s);
    ArticleWebPage* page = webView_->articlePage();
    page->setBackgroundColor(palette().color(QPalette::Base));
    page->setLinkHandler([this](const QUrl& url) { linkActivated(url); });
    connect(page, &QWebEnginePage::loadingChanged, this,
            &ArticleReaderViewController::pageLoadingChanged);
    connect(page, &QWebEnginePage::scrollPositionChanged, this,
            &ArticleReaderViewController::trackReadingPosition);
    connect(webView_, &ArticleWebView::userInput, this,
            &ArticleReaderViewController::yieldRestoreToUser);
    connect(page, &QWebEnginePage::contentsSizeChanged, this,
            &ArticleReaderViewController::followRestoreTarget);
    const double storedZoom = preferences_->value(zoomKey).toDouble();
    webView_->setZoomFactor(storedZoom >= smallestZoom && storedZoom <= largestZoom ? storedZoom
                                                                                    : 1.0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webView_);

    curtain_ = new ArticlePageCurtain(this);
    curtain_->setObjectName(u"article-curtain"_s);
    curtain_->cover();

    statusOverlay_->setObjectName(u"article-status-overlay"_s);
    statusOverlay_->messageLabel()->setObjectName(u"article-status"_s);
    statusOverlay_->actionButton()->setObjectName(u"article-retry"_s);
    statusOverlay_->spinner()->setObjectName(u"article-progress"_s);
    statusOverlay_->spinner()->setAccessibleName(u"Loading article"_s);
    connect(statusOverlay_->actionButton(), &QPushButton::clicked, this,
            &ArticleReaderViewController::retryArticle);
    statusOverlay_->actionButton()->hide();
    statusOverlay_->hide();
    curtain_->raise();
    statusOverlay_->raise();

    offsets_ = offsetsFrom(offsetsStore_.read());
}

qreal ArticleReaderViewController::pageOpacity() const {
    return curtain_->pageOpacity();
}

void ArticleReaderViewController::setChannelManager(std::weak_ptr<ChannelRefreshing> manager) {
    channelManager_ = std::move(manager);
}

void ArticleReaderViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    if (opener) {
        urlOpener_ = std::move(opener);
    }
}

void ArticleReaderViewController::setClock(Clock clock) {
    if (clock) {
        clock_ = std::move(clock);
    }
}

// MARK: Showing and resetting

void ArticleReaderViewController::showArticle(const std::optional<ChannelURL>& endpoint,
                                              const QString& unavailableMessage,
                                              bool answersRequestedRefresh) {
    // The window presents its selection again for changes elsewhere (a background refresh, the
    // reading state): the article already on screen keeps its page, its position and its check.
    // A refresh the user asked for checks it too, as showing it does, where it stands.
    if (endpoint && endpoint_ == endpoint && !isArticlePageLost()) {
        if (answersRequestedRefresh) {
            beginArticleRefresh(*endpoint, cache_.readCachedArticle(*endpoint));
        }
        return;
    }
    resetReader();
    if (!endpoint || !passesURLPolicy(*endpoint)) {
        showMessage(unavailableMessage);
        return;
    }
    endpoint_ = endpoint;
    setSelectedArticle(true);
    if (unavailable_.contains(*endpoint)) {
        setSelectedArticle(false);
        showMessage(goneMessage);
        setRetryVisible(true);
        return;
    }
    const std::optional<Entry> saved = cache_.readCachedArticle(*endpoint);
    if (saved) {
        loadArticleHTML(saved->html, *endpoint);
    }
    beginArticleRefresh(*endpoint, saved);
}

void ArticleReaderViewController::resetReader() {
    saveReadingPosition();
    cancelTask(task_);
    cancelTask(layoutRestore_);
    ++generation_;
    endpoint_.reset();
    displayedURL_.reset();
    forgetActivePage();
    setSelectedArticle(false);

    hideStatusOverlay();
    stopReveal();
    pauseMedia();
    webView_->triggerPageAction(QWebEnginePage::Stop);
    blankPage();
    setRetryVisible(false);
}

void ArticleReaderViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides its widgets spontaneously; the article stays for its return.
    if (!event->spontaneous()) {
        resetReader();
    }
}

void ArticleReaderViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    curtain_->setGeometry(webView_->geometry());
    placeStatusOverlay();
}

void ArticleReaderViewController::setSelectedArticle(bool selected) {
    hasSelectedArticle_ = selected;
    postSelectionChange();
}

void ArticleReaderViewController::postSelectionChange() {
    NotificationCenter::defaultCenter().post(selectionDidChangeNotification, this);
}

// MARK: The status overlay

void ArticleReaderViewController::showMessage(const QString& text) {
    statusOverlay_->cancelScheduledDismissal();
    statusOverlay_->messageLabel()->setText(text);
    statusOverlay_->setAlphaValue(1);
    statusOverlay_->show();
    placeStatusOverlay();
}

void ArticleReaderViewController::setRetryVisible(bool visible) {
    statusOverlay_->actionButton()->setVisible(visible);
    placeStatusOverlay();
}

void ArticleReaderViewController::hideStatusOverlay() {
    statusOverlay_->cancelScheduledDismissal();
    statusOverlay_->spinner()->stopAnimation();
    statusOverlay_->spinner()->hide();
    statusOverlay_->setAlphaValue(0);
    statusOverlay_->hide();
}

// Lower left, 12 pixels from the edges, at most 420 pixels wide.
void ArticleReaderViewController::placeStatusOverlay() {
    const int available = std::max(0, width() - 2 * overlayMargin);
    const int overlayWidth =
        std::min({overlayMaximumWidth, available, statusOverlay_->sizeHint().width()});
    const int overlayHeight = statusOverlay_->hasHeightForWidth()
                                  ? statusOverlay_->heightForWidth(overlayWidth)
                                  : statusOverlay_->sizeHint().height();
    statusOverlay_->setGeometry(overlayMargin, height() - overlayMargin - overlayHeight,
                                overlayWidth, overlayHeight);
}

// MARK: Fetching

bool ArticleReaderViewController::isBeforeRetryDeadline(const ChannelURL& url) const {
    const auto deadline = retryDeadlines_.constFind(url);
    return deadline != retryDeadlines_.cend() && clock_() < deadline.value();
}

void ArticleReaderViewController::beginArticleRefresh(const ChannelURL& url,
                                                      const std::optional<Entry>& saved) {
    if (isBeforeRetryDeadline(url)) {
        showMessage(saved ? savedRetryShortlyMessage : retryShortlyMessage);
        setRetryVisible(true);
        return;
    }
    cancelTask(task_);
    setRetryVisible(false);
    showMessage(saved ? checkingMessage : loadingMessage);
    TaskCancellationHandle cancellation = TaskCancellation::create();
    task_ = cancellation;
    FetchRequest request{url, saved, generation_};
    runFetch(QPointer<ArticleReaderViewController>(this), std::move(request),
             std::move(cancellation));
}

QCoro::Task<void>
ArticleReaderViewController::runFetch(QPointer<ArticleReaderViewController> reader,
                                      FetchRequest request, TaskCancellationHandle cancellation) {
    std::optional<ArticleFetchResult> result;
    try {
        // A copy, so that the fetch does not depend on the reader staying.
        const ArticleResourceLoader loader = reader->resourceLoader_;
        ChannelURL url = request.url;
        std::optional<Entry> saved = request.saved;
        result.emplace(co_await loader.fetch(std::move(url), std::move(saved), cancellation));
    } catch (...) {
        // Every failure reads the same to the user.
    }
    if (cancellation->isCancelled() || reader.isNull() ||
        reader->generation_ != request.generation) {
        co_return;
    }
    if (result) {
        reader->applyArticleResult(request, *result);
    } else {
        reader->showLoadFailure(request.saved.has_value());
    }
}

void ArticleReaderViewController::applyArticleResult(const FetchRequest& request,
                                                     const ArticleFetchResult& result) {
    if (endpoint_ != request.url) {
        return;
    }
    const ChannelURL& url = request.url;
    if (const auto* loaded = result.get<ArticleFetchResult::Loaded>()) {
        cache_.storeCachedArticle(loaded->html, loaded->etag, url);
        // Identical bytes leave the page on screen alone (unless it never made it there).
        if (!request.saved || request.saved->html != loaded->html || isArticlePageLost()) {
            loadArticleHTML(loaded->html, url);
        }
        setSelectedArticle(true);
        showUpToDate();
    } else if (result.is<ArticleFetchResult::NotModified>()) {
        if (request.saved && isArticlePageLost()) {
            loadArticleHTML(request.saved->html, url);
        }
        showUpToDate();
    } else if (const auto* retry = result.get<ArticleFetchResult::RetryLater>()) {
        retryDeadlines_.insert(url, clock_() + duration_cast<steady_clock::duration>(
                                                   duration<double>(retry->seconds)));
        showLoadFailure(request.saved.has_value());
    } else {
        applyGone(url);
    }
}

void ArticleReaderViewController::applyGone(const ChannelURL& url) {
    setSelectedArticle(false);
    unavailable_.insert(url);
    cancelTask(layoutRestore_);
    forgetActivePage();
    stopReveal();
    pauseMedia();
    cache_.removeCachedArticle(url);
    displayedURL_.reset();
    blankPage();
    showMessage(goneMessage);
    setRetryVisible(true);
    if (const std::shared_ptr<ChannelRefreshing> manager = channelManager_.lock()) {
        manager->refreshChannel();
    }
}

void ArticleReaderViewController::showUpToDate() {
    showMessage(upToDateMessage);
    const QPointer<ArticleReaderViewController> reader(this);
    const quint64 generation = generation_;
    statusOverlay_->scheduleDismissal(
        ReaderStatusOverlay::successDismissalDelay,
        [reader, generation] { return !reader.isNull() && reader->generation_ == generation; });
}

void ArticleReaderViewController::showLoadFailure(bool hasSavedCopy) {
    showMessage(hasSavedCopy ? savedLoadFailureMessage : loadFailureMessage);
    setRetryVisible(true);
}

void ArticleReaderViewController::retryArticle() {
    if (!endpoint_ || isBeforeRetryDeadline(*endpoint_)) {
        return;
    }
    const ChannelURL endpoint = *endpoint_;
    unavailable_.remove(endpoint);
    setSelectedArticle(true);
    const std::optional<Entry> saved = cache_.readCachedArticle(endpoint);
    // A saved copy whose page could not be shown gets another go while the server is asked.
    if (saved && activePageFailed_) {
        loadArticleHTML(saved->html, endpoint);
    }
    beginArticleRefresh(endpoint, saved);
}

// MARK: The page

void ArticleReaderViewController::loadArticleHTML(const QByteArray& html,
                                                  const ChannelURL& baseURL) {
    if (!isWellFormedUTF8(html)) {
        return;
    }
    // A new copy of the article on screen (its check brought other bytes) takes the old one's
    // place where the reader is in it, not at its top.
    if (displayedURL_ == baseURL) {
        saveReadingPosition();
    }
    stopReveal();
    cancelTask(layoutRestore_);
    displayedURL_ = baseURL;
    activePage_ = addingPagePrefix(insertingArticleStyle(html), baseURL);
    activePageFinished_ = false;
    activePageFailed_ = false;
    pageReloads_ = 0;
    readingPosition_.reset();
    restoreTarget_.reset();
    activeNavigation_ = loadPage(activePage_);
}

QUrl ArticleReaderViewController::loadPage(QByteArray page) {
    const QUrl address = profile_->pages()->offer(std::move(page));
    webView_->articlePage()->allowNavigation(address);
    webView_->load(address);
    return address;
}

void ArticleReaderViewController::blankPage() {
    loadPage(addingPagePrefix({}, std::nullopt));
}

void ArticleReaderViewController::forgetActivePage() {
    activeNavigation_.clear();
    activePage_.clear();
    activePageFinished_ = false;
    activePageFailed_ = false;
    pageReloads_ = 0;
    readingPosition_.reset();
    restoreTarget_.reset();
}

void ArticleReaderViewController::pauseMedia() {
    webView_->page()->runJavaScript(pauseMediaScript, QWebEngineScript::ApplicationWorld);
}

void ArticleReaderViewController::stopReveal() {
    cancelTask(articleReveal_);
    curtain_->cover();
}

// A load the reader started may lose to the blank page of a reset that was still under way: the
// blank page commits after it, and the article's load ends without a word. It may also be
// dropped with the page it replaces, when the engine stops that page only after the load was
// asked for: then the only word is that page's stop. The reader knows which page each event is
// about, so it loads the article's page again rather than leave a blank page on screen.
void ArticleReaderViewController::pageLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (activeNavigation_.isEmpty() || !endpoint_) {
        return;
    }
    const bool isActive = info.url() == activeNavigation_;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (isActive) {
            pageFinished(info.url());
        } else {
            reloadActivePage();
        }
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (isActive || isActiveLoadDropped()) {
            reloadActivePage();
        }
        break;
    default:
        break;
    }
}

void ArticleReaderViewController::reloadActivePage() {
    // The article's page is no longer on screen to be asked; its next load starts where the
    // reader was in it.
    keepReadingPosition();
    stopReveal();
    cancelTask(layoutRestore_);
    activePageFinished_ = false;
    readingPosition_.reset();
    restoreTarget_.reset();
    if (pageReloads_ >= maximumPageReloads) {
        activePageFailed_ = true;
        showLoadFailure(false);
        return;
    }
    ++pageReloads_;
    activeNavigation_ = loadPage(activePage_);
}

// The page has stopped loading and shows something else, so the reader's load will not come.
bool ArticleReaderViewController::isActiveLoadDropped() const {
    const QWebEnginePage* page = webView_->page();
    return !page->isLoading() && page->url() != activeNavigation_;
}

bool ArticleReaderViewController::isArticlePageLost() const {
    return activePageFailed_ || displayedURL_ != endpoint_;
}

// The current article's finished page is what the web view shows (no other page has committed in
// its place since).
bool ArticleReaderViewController::isArticlePageOnScreen() const {
    return activePageFinished_ && endpoint_ && displayedURL_ == endpoint_ &&
           webView_->page()->url() == activeNavigation_;
}

void ArticleReaderViewController::pageFinished(const QUrl& navigation) {
    const ChannelURL endpoint = *endpoint_;
    activePageFinished_ = true;
    activePageFailed_ = false;
    revealArticle(navigation, endpoint);
    const auto offset = offsets_.constFind(endpoint.absoluteString());
    if (offset != offsets_.cend()) {
        readingPosition_ = offset.value();
        cancelTask(layoutRestore_);
        restoreReadingPosition(offset.value());
    } else {
        restoreTarget_.reset();
        readingPosition_ = scrollOffsetOf(*webView_);
    }
}

void ArticleReaderViewController::revealArticle(const QUrl& navigation, const ChannelURL& url) {
    cancelTask(articleReveal_);
    TaskCancellationHandle cancellation = TaskCancellation::create();
    articleReveal_ = cancellation;
    runReveal(QPointer<ArticleReaderViewController>(this), generation_, navigation, url,
              std::move(cancellation));
}

QCoro::Task<void>
ArticleReaderViewController::runReveal(QPointer<ArticleReaderViewController> reader,
                                       quint64 generation, QUrl navigation, ChannelURL url,
                                       TaskCancellationHandle cancellation) {
    try {
        const milliseconds delay = revealDelay;
        co_await cancellableSleepFor(delay, cancellation);
    } catch (...) {
        // Only a cancellation ends the sleep early; it is checked below.
    }
    if (cancellation->isCancelled() || reader.isNull() || reader->generation_ != generation ||
        reader->activeNavigation_ != navigation || reader->endpoint_ != url) {
        co_return;
    }
    reader->curtain_->reveal(desktopShowsAnimations(*reader));
}

// MARK: Reading positions

// Follows the reader's scrolling while the current article's page is on screen. A page that is
// loading, blank or hidden reports positions that are not the reader's, and so does a page that
// has not yet been scrolled to the position being restored.
void ArticleReaderViewController::trackReadingPosition() {
    if (!isArticlePageOnScreen() || !isVisible()) {
        return;
    }
    const std::optional<double> offset = scrollOffsetOf(*webView_);
    if (!offset) {
        return;
    }
    if (restoreTarget_) {
        if (std::abs(*offset - *restoreTarget_) > 1) {
            return;
        }
        restoreTarget_.reset();
    }
    readingPosition_ = offset;
}

// Stores the position last seen at once, then asks the page where it is: the page reports its
// position only with the frames it draws, so a wheel scroll just before the reader leaves (a click
// on the sidebar right after it) may not have been reported yet. The question reaches the page
// before the page the reader loads next. While a position is being restored the page's own
// answer is not the reader's, so the restored one stays.
void ArticleReaderViewController::saveReadingPosition() {
    if (!keepReadingPosition() || !isArticlePageOnScreen() || restoreTarget_) {
        return;
    }
    const QString key = endpoint_->absoluteString();
    const QPointer<ArticleReaderViewController> reader(this);
    webView_->page()->runJavaScript(
        scrollPositionScript, QWebEngineScript::ApplicationWorld,
        [reader, key](const QVariant& offset) {
            if (!reader.isNull() && isOffsetValue(offset)) {
                reader->offsets_ = offsetsFrom(reader->offsetsStore_.write(key, offset.toDouble()));
            }
        });
}

// Stores the current article's position as last seen, when its page has been on screen.
bool ArticleReaderViewController::keepReadingPosition() {
    if (!endpoint_ || displayedURL_ != endpoint_ || !readingPosition_) {
        return false;
    }
    offsets_ = offsetsFrom(offsetsStore_.write(endpoint_->absoluteString(), *readingPosition_));
    return true;
}

// The user moves the page while a position is being restored: the page is theirs from then on.
void ArticleReaderViewController::yieldRestoreToUser() {
    cancelTask(layoutRestore_);
    if (restoreTarget_) {
        restoreTarget_.reset();
        trackReadingPosition();
    }
}

void ArticleReaderViewController::restoreReadingPosition(double offset) {
    restoreTarget_ = offset;
    TaskCancellationHandle cancellation = TaskCancellation::create();
    layoutRestore_ = cancellation;
    runRestore(QPointer<ArticleReaderViewController>(this), generation_, offset,
               std::move(cancellation));
}

// The page may still be laying out (fonts, images), so the position is set again a few times,
// and no more: after the last attempt the page stays where it is.
QCoro::Task<void>
ArticleReaderViewController::runRestore(QPointer<ArticleReaderViewController> reader,
                                        quint64 generation, double offset,
                                        TaskCancellationHandle cancellation) {
    const QString script = scrollScript(offset);
    const milliseconds interval = restoreInterval;
    for (int attempt = 0; attempt < restoreAttempts; ++attempt) {
        if (reader.isNull() || cancellation->isCancelled() || reader->generation_ != generation) {
            co_return;
        }
        if (!script.isEmpty()) {
            reader->webView_->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        }
        try {
            co_await cancellableSleepFor(interval, cancellation);
        } catch (...) {
            co_return;
        }
    }
    if (!reader.isNull() && reader->layoutRestore_ == cancellation) {
        reader->layoutRestore_.reset();
    }
}

bool ArticleReaderViewController::isRestoringReadingPosition() const {
    return layoutRestore_ && !layoutRestore_->isCancelled();
}

// A page still too short for the position being restored (its images not yet laid out) is
// scrolled to it as it grows while the restore runs. Until the page gets there, or the user moves
// it, that position stays the reader's rather than wherever the short page happens to be.
void ArticleReaderViewController::followRestoreTarget() {
    if (restoreTarget_ && isRestoringReadingPosition() && isArticlePageOnScreen()) {
        webView_->page()->runJavaScript(scrollScript(*restoreTarget_),
                                        QWebEngineScript::ApplicationWorld);
    }
}

// MARK: Links and zoom

void ArticleReaderViewController::linkActivated(const QUrl& url) {
    const std::optional<ChannelURL> link = ChannelURL::fromQUrl(url);
    if (hasSelectedArticle_ && link && canOpenInBrowser(*link)) {
        openLinkOutside(*link);
    }
}

void ArticleReaderViewController::openLinkOutside(const ChannelURL& url) {
    runOpenLink(QPointer<ArticleReaderViewController>(this), generation_, url);
}

QCoro::Task<void>
ArticleReaderViewController::runOpenLink(QPointer<ArticleReaderViewController> reader,
                                         quint64 generation, ChannelURL url) {
    try {
        const TaskCancellationHandle uncancellable;
        co_await nextEventLoopTurn(uncancellable);
        if (reader.isNull() || reader->generation_ != generation || !reader->hasSelectedArticle_) {
            co_return;
        }
        const std::shared_ptr<ReaderURLOpener> opener = reader->urlOpener_;
        co_await opener->open(url);
    } catch (...) {
        // Not opened: nothing is shown and nothing retried.
    }
}

void ArticleReaderViewController::zoomIn() {
    changeZoom(zoomStep);
}

void ArticleReaderViewController::zoomOut() {
    changeZoom(-zoomStep);
}

void ArticleReaderViewController::changeZoom(double step) {
    if (!hasSelectedArticle_) {
        return;
    }
    const double zoom =
        std::min(std::max(webView_->zoomFactor() + step, smallestZoom), largestZoom);
    webView_->setZoomFactor(zoom);
    preferences_->setValue(zoomKey, webView_->zoomFactor());
}

} // namespace orrisweave
