#pragma once

#include "app/shell/reader_popover.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_url.h"
#include "core/model/instant.h"
#include "core/network/search_page.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orrisweave {

class ChannelSearchSession;
class ReaderAnnouncement;
class ReaderURLOpener;
class SearchResultsView;

// The interface of a Search view: the results of the view's search session in a table, a status
// bar over it, a "Load More" button and a message when there is nothing to list. The session does
// all searching and is shared with the toolbar's search field; this controller only observes it,
// asks it for the next page or a retry, and shows its state. Only the rows on screen, and a few
// around them, have cell widgets, so a long list costs what its visible rows cost. Double-clicking
// a result opens it in the browser; a row's "Details" button shows the result in a popover.
//
// The content area makes one and keeps it for every Search view of every Channel, attaching the
// session of the view it shows (none for a view without a usable search endpoint). It remembers,
// in memory, the selected row and scroll position of each endpoint it leaves. Main thread only.
class SearchViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT

public:
    static const QString unavailableMessage;
    static const QString searchingMessage;
    static const QString noResultsMessage;
    // Before the first search of a session: where to start.
    static const QString startHint;
    static const QString openFailedMessage;
    static const QString openFailedInformativeText;
    // The retry timer fires this long after the session's retry time.
    static constexpr std::chrono::milliseconds retryTimerSlack{50};

    // The table's selected rows and scroll origin when the interface last left an endpoint.
    struct Position {
        QList<int> selection;
        QPoint origin;
    };

    using Clock = std::function<Instant()>;

    explicit SearchViewController(QWidget* parent = nullptr);
    ~SearchViewController() override;

    // Shows `session`. The same session again only brings the display up to date, keeping the
    // selection and scroll position; another one saves the outgoing endpoint's position, shows
    // the new session's results and restores its endpoint's position.
    void attachSession(std::shared_ptr<ChannelSearchSession> session);
    // Brings the table, the status bar, the buttons and the empty message in step with the
    // session. Runs on every change the session announces. (Not `update`, which would hide
    // QWidget's repaint request.)
    void updateFromSession();

    // What the status bar's button and "Load More" do: retry after a failure, else load the
    // next page.
    void activateStatusButton();
    // Opens the result in `row` in the browser; a row outside the results does nothing.
    void openClickedResult(int row);
    // Shows the result in `row` in the details popover, under `anchor`.
    void showDetails(int row, QWidget* anchor);
    // Opens `url` in the browser through the URL opener, when it is a web address; a failure is
    // reported in an alert only while the same session is shown and the interface is on screen.
    void openResult(const ChannelURL& url);

    // Saves the position, closes the popover and stops refreshing the status bar until the next
    // attach. The session stays attached and goes on loading.
    void deactivateSurface() override;

    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);
    // The time the retry timer measures against; the system clock at first. The session must
    // measure with the same clock.
    void setClock(Clock clock);

    SearchResultsView* resultsView() const { return resultsView_; }
    const std::shared_ptr<ChannelSearchSession>& session() const { return session_; }
    const QList<ChannelSearchResult>& displayedResults() const { return displayedResults_; }
    // Keyed by the endpoint's address text.
    const QHash<QString, Position>& positions() const { return positions_; }
    ReaderPopover* detailPopover() const { return detailPopover_; }
    // The pending retry timer, if any.
    const QTimer* retryTimer() const { return retryTimer_; }
    bool isSuspended() const { return isSuspended_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Loading {
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    struct Failed {
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Complete {
        QString query;
        qsizetype count = 0;
        friend bool operator==(const Complete&, const Complete&) = default;
    };
    using Status = std::variant<Failed, Complete, Idle, Loading>;

    Status derivedStatus() const;
    bool searchIsCurrent() const;
    void searchStatusBar();
    void drawStatus(const Status& status, bool isNews);
    void setControls();
    void scheduleRetryTimer();
    void stopRetryTimer();
    void setEmptyMessage();
    // The session's error message, followed by its reason when it has one.
    QString failureLine() const;
    void hideStatusBar();
    void savePosition();
    void restorePosition();
    void closeDetailPopover();
    void reloadTable();
    void updateVisibleCells();
    void fillCells(int row);
    std::optional<int> firstSelectedRow() const;
    void selectRow(int row);
    void detailButtonClicked();
    void presentOpenFailure();
    Instant now() const;

    static QCoro::Task<void> runOpen(QPointer<SearchViewController> controller,
                                     std::shared_ptr<ReaderURLOpener> opener, ChannelURL url,
                                     std::weak_ptr<ChannelSearchSession> session, bool hadSession);

    SearchResultsView* resultsView_;
    ReaderAnnouncement* announcement_;
    std::shared_ptr<ChannelSearchSession> session_;
    QList<ChannelSearchResult> displayedResults_;
    // The rows that have cell widgets: those on screen and a few around them.
    QSet<int> cellRows_;
    std::optional<Status> displayedStatus_;
    bool isSuspended_ = false;
    QPointer<QTimer> retryTimer_;
    QHash<QString, Position> positions_;
    QPointer<ReaderPopover> detailPopover_;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    Clock clock_;
};

} // namespace orrisweave
