#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/interface-views/system_time_observer.h"
#include "app/shell/reader_surface.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/channel_snapshot.h"
#include "core/reading/snapshot_agenda.h"

#include <QDate>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QSplitter;
class QWindow;

namespace orrisweave {

class AgendaBoundaryTimer;
class EventAgendaCellDelegate;
class EventAgendaModel;
class EventAgendaTableView;
class EventDetailViewController;
class EventsChannelManager;

// The Events interface: the agenda of an Events view on the left and the selected event's detail
// on the right.
//
// The agenda is rebuilt from the view's events and the current time, so that events move from
// "Upcoming" to "Past" while it is on screen: a one-shot timer fires at the agenda's next
// boundary, and any change of the wall clock, time zone or locale, a wake from sleep, the
// application becoming active and this window becoming active, coming back from being minimised
// or being uncovered rebuild it too. Selection, list position, each event's detail position and
// whether the detail is showing are remembered per Channel and view, across rebuilds and switches,
// until the Channel is no longer followed. The list's share of the split is kept in the preferences
// under "ReaderEventsListFraction" (0.44 until the user drags the divider). Below a split width of
// 620 pixels only one pane shows, the list or the detail, and the detail offers "Back to Events".
//
// A selected event is reported to the channel manager as the reading location's selection; when
// the manager refuses it, the previous selection comes back. What the manager's report causes
// (the content area showing this view again) never runs inside the table's selection signal:
// it waits until the signal has returned.
class EventsViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT

public:
    static constexpr int narrowWidth = 620;
    static constexpr double defaultDividerFraction = 0.44;
    static constexpr int minimumPaneWidth = 200;
    static inline const QString dividerFractionKey = QStringLiteral("ReaderEventsListFraction");

    // The controller keeps `preferences` for the divider fraction. It starts suspended and
    // observes SystemTimeObserver::shared() until another observer is set.
    explicit EventsViewController(std::unique_ptr<QSettings> preferences,
                                  QWidget* parent = nullptr);
    ~EventsViewController() override;

    // Shows an Events view of the snapshot's Channel: records the state of the view shown before,
    // resolves the view's events (none when its bindings are invalid), seeds a first visit's
    // selection from the saved reading location, becomes active and rebuilds.
    void showEvents(ChannelSnapshotPtr snapshot, const ChannelView& view);
    // Forgets everything about Channels outside `keepingChannels`; when the shown view's Channel
    // is among them, the interface is deactivated, lets its agenda (and snapshot) go and shows
    // "No event selected".
    void pruneSessions(const QSet<QUuid>& keepingChannels);
    void deactivateSurface() override;

    // The window's channel manager. Without one (or before its library is open) selections are
    // not reported and no first selection is seeded; the interface works otherwise.
    void setChannelManager(std::shared_ptr<EventsChannelManager> manager);
    // "Now", for the agenda and its timer. Tests give a manual clock.
    void setClock(std::function<Instant()> clock);
    // Also handed to the detail pane.
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);
    void setImageLoader(std::shared_ptr<ReaderImageLoading> loader);
    // Replaces the observer of clock, zone, wake and activation changes; null observes none.
    void setTimeObserver(SystemTimeObserver* observer);

    EventAgendaTableView* tableView() const { return tableView_; }
    EventDetailViewController* detailController() const { return detailController_; }
    QSplitter* splitView() const { return splitView_; }
    QWidget* listPane() const { return listPane_; }
    QLabel* emptyLabel() const { return empty_; }
    const EventAgendaModel& agendaModel() const { return *model_; }
    const ChannelSnapshotAgenda& agenda() const { return *agenda_; }
    const std::optional<ChannelEventPlacement>& selectedEvent() const { return selectedEvent_; }
    const AgendaBoundaryTimer& boundaryTimer() const { return *timer_; }
    double dividerFraction() const { return dividerFraction_; }
    bool isSuspended() const { return suspended_; }
    bool isNarrow() const;
    // How many times the agenda has been built; each build is one rebuild.
    quint64 rebuildCount() const { return rebuildCount_; }
    // Whether state is remembered for that Channel and view.
    bool hasSession(const QUuid& channel, const QUuid& view) const;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        QUuid channel;
        QUuid view;
        friend bool operator==(const Key&, const Key&) = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept;

    struct Session {
        std::optional<ChannelEventPlacement::Identity> selection;
        QPoint listOffset;
        QHash<ChannelEventPlacement::Identity, QPoint> detailOffsets;
        bool showingDetail = false;
    };

    void buildListPane();
    void saveSession();
    void rebuildEventAgenda(bool saveFirst);
    bool isShowingAgendaOf(const ChannelSnapshotPtr& snapshot, const ChannelView& view) const;
    QDate currentDay() const;
    void selectRowOf(const std::optional<std::size_t>& row);
    // Forgets the detail offsets of events the agenda no longer has.
    void pruneDetailOffsets(Session& session) const;
    void scheduleAgendaBoundaryTimer();
    void timeChanged();
    void selectionChanged();
    void reportSelection(const ChannelEventPlacement& placement,
                         const std::optional<ChannelEventPlacement>& previous);
    void clickedRow(const QModelIndex& index);
    void showEventDetail();
    void returnToAgenda();
    void updateNarrowLayout();
    void dividerChanged();
    void moveDivider(int position);
    void layOutNow();
    void scrollList(QPoint offset);
    void scrollDetail(QPoint offset);
    QPoint detailOffsetFor(const Session& session) const;
    bool isEventRow(int row) const;
    // Runs `work` now, or once the table's selection signal has returned when it is under way.
    void runOutsideSelection(std::function<void()> work);
    void runDeferredWork();
    void watchWindow();

    EventAgendaTableView* tableView_;
    EventAgendaModel* model_;
    EventAgendaCellDelegate* delegate_;
    EventDetailViewController* detailController_;
    QLabel* empty_;
    QWidget* listPane_;
    QSplitter* splitView_;
    std::shared_ptr<const ChannelSnapshotAgenda> agenda_;
    std::optional<ChannelEventPlacement> selectedEvent_;
    // The shown view's events as the agenda orders them; each rebuild shares them.
    ChannelSnapshotAgenda::Entries events_;
    QHash<Key, Session> sessions_;
    std::optional<Key> key_;
    std::shared_ptr<EventsChannelManager> channelManager_;
    bool restoring_ = false;
    bool suspended_ = true;
    AgendaBoundaryTimer* timer_;
    bool adjustingDivider_ = false;
    int lastWidth_ = 0;
    double dividerFraction_ = defaultDividerFraction;
    std::unique_ptr<QSettings> preferences_;
    std::function<Instant()> clock_;
    // What the agenda on screen was built from: the snapshot and the local day.
    ChannelSnapshotPtr agendaSnapshot_;
    QDate agendaDay_;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    QMetaObject::Connection timeObservation_;
    QPointer<QWidget> watchedWindow_;
    QPointer<QWindow> watchedWindowHandle_;
    bool windowExposed_ = false;
    // Inside the table's selection signal; work that reloads the table waits until it returns.
    int selectionDepth_ = 0;
    std::vector<std::function<void()>> deferredWork_;
    bool timeChangePending_ = false;
    quint64 rebuildCount_ = 0;
};

} // namespace orrisweave
