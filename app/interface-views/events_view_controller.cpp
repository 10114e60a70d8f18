/*
 * Joins the agenda list and the event detail in a split view, and keeps for each pair of channel
 * and view a session with the selection, the scroll offsets and whether the detail is open.
 * showEvents reads the entries and hands over to rebuildEventAgenda, which dates the agenda by the
 * clock, finds the selection again, fills both panes and arms a timer for the next boundary; the
 * timer and changes of time or window state lead back to it. A selection by the user goes the
 * other way, through selectionChanged to the detail and the channel manager, and rebuilds asked
 * for meanwhile wait in deferredWork_. The flags restoring_ and adjustingDivider_ keep the
 * controller's own changes from being taken for the user's.
 */
#include "app/interface-views/events_view_controller.h"

#include "app/collections/reader_image_loader.h"
#include "app/collections/reader_image_view.h"
#include "app/interface-views/agenda_boundary_timer.h"
#include "app/interface-views/event_agenda_model.h"
#include "app/interface-views/event_agenda_table_view.h"
#include "app/interface-views/event_detail_view_controller.h"
#include "app/interface-views/events_channel_manager.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_key_view_loop.h"
#include "core/model/uuid_text.h"
#include "core/reading/event_resolver.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cmath>
#include <exception>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int emptyInset = 16;
constexpr int emptyTop = 28;
constexpr int minimumColumnWidth = 160;

// A split view that tells its owner after it has laid out its panes for a new size.
class EventsSplitView final : public QSplitter {
public:
    EventsSplitView(std::function<void()> resized, QWidget* parent)
        : QSplitter(Qt::Horizontal, parent), resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

// The stored list share when it is a proper fraction, else the default.
double storedDividerFraction(const QSettings* preferences) {
    if (!preferences) {
        return EventsViewController::defaultDividerFraction;
    }
    // A missing key or a text that is no number leaves ok false. "nan" may convert, hence the
    // finite check. Shares of 0 and 1 are turned down because they would leave one pane no room.
    bool ok = false;
    const double stored =
        preferences->value(EventsViewController::dividerFractionKey).toDouble(&ok);
    if (!ok || !std::isfinite(stored) || stored <= 0 || stored >= 1) {
        return EventsViewController::defaultDividerFraction;
    }
    return stored;
}

// An empty list rather than a null pointer, so that loops over *events_ need no check.
ChannelSnapshotAgenda::Entries noEvents() {
    return std::make_shared<const std::vector<ChannelAgendaEntry>>();
}

} // namespace

// Both ids count, so the same view id in two channels makes two keys, and equal keys hash alike.
size_t qHash(const EventsViewController::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, uuidHash(key.channel), uuidHash(key.view));
}

// dividerFraction_ reads the settings through `preferences` before preferences_ takes them over.
// Members are initialised in the order of their declaration, so dividerFraction_ must be declared
// first; otherwise the pointer would already be empty and the default would win.
EventsViewController::EventsViewController(std::unique_ptr<QSettings> preferences, QWidget* parent)
    : QWidget(parent), tableView_(new EventAgendaTableView), model_(new EventAgendaModel(this)),
      delegate_(new EventAgendaCellDelegate(model_, this)),
      detailController_(new EventDetailViewController), empty_(new QLabel), listPane_(new QWidget),
      splitView_(nullptr), timer_(new AgendaBoundaryTimer(this)),
      dividerFraction_(storedDividerFraction(preferences.get())),
      preferences_(std::move(preferences)), clock_(&Instant::now),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()), imageLoader_(sharedImageLoader()) {
    // Both start as empty objects, because other methods dereference them before any view has been
    // shown.
    events_ = noEvents();
    agenda_ = std::make_shared<const ChannelSnapshotAgenda>();

    const QPointer<EventsViewController> self(this);
    // A resize can arrive before both panes are in; updateNarrowLayout ignores it until the
    // splitter holds two.
    splitView_ = new EventsSplitView(
        [self] {
            if (!self.isNull()) {
                self->updateNarrowLayout();
            }
        },
        this);
    splitView_->setObjectName(u"events-split"_s);
    splitView_->setHandleWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);

    buildListPane();
    listPane_->setMinimumWidth(minimumPaneWidth);
    detailController_->setMinimumWidth(minimumPaneWidth);
    splitView_->addWidget(listPane_);
    splitView_->addWidget(detailController_);
    // F6 goes from the agenda to the detail.
    markReaderPane(*listPane_);
    markReaderPane(*detailController_);
    connect(splitView_, &QSplitter::splitterMoved, this, &EventsViewController::dividerChanged);

    detailController_->setGoBack([self] {
        if (!self.isNull()) {
            self->returnToAgenda();
        }
    });
    detailController_->setURLOpener(urlOpener_);
    detailController_->setImageLoader(imageLoader_);

    connect(timer_, &AgendaBoundaryTimer::reached, this, [this] { rebuildEventAgenda(true); });
    setTimeObserver(&SystemTimeObserver::shared());
}

EventsViewController::~EventsViewController() {
    timer_->stop();
}

void EventsViewController::buildListPane() {
    tableView_->setObjectName(u"events-agenda"_s);
    tableView_->setAccessibleName(u"Events agenda"_s);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setBackgroundRole(QPalette::Base);
    tableView_->setMinimumWidth(minimumColumnWidth);
    // The selection model comes with the model, so the connection to selectionChanged below has to
    // follow this call. A later setModel would need a new connection.
    tableView_->setModel(model_);
    tableView_->setItemDelegate(delegate_);
    const QPointer<EventsViewController> self(this);
    tableView_->setEventRow([self](int row) { return !self.isNull() && self->isEventRow(row); });
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &EventsViewController::selectionChanged);
    // A click on the row already selected changes no selection, yet in the narrow layout it has to
    // open the detail; clickedRow covers that case.
    connect(tableView_, &QAbstractItemView::clicked, this, &EventsViewController::clickedRow);

    empty_->setObjectName(u"events-empty-state"_s);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setText(u"No events"_s);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setContentsMargins(emptyInset, emptyTop, emptyInset, 0);
    // Clicks go to the list beneath.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // List and label share one grid cell and so overlap; raise() puts the label in front.
    auto* layout = new QGridLayout(listPane_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_, 0, 0);
    layout->addWidget(empty_, 0, 0, Qt::AlignTop);
    empty_->raise();
}

void EventsViewController::setChannelManager(std::shared_ptr<EventsChannelManager> manager) {
    channelManager_ = std::move(manager);
}

// An empty function brings back the system clock, so clock_ can be called without a check.
void EventsViewController::setClock(std::function<Instant()> clock) {
    clock_ = clock ? std::move(clock) : std::function<Instant()>(&Instant::now);
}

// Counts from the next press on; an open already under way holds the opener it started with.
void EventsViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    urlOpener_ = std::move(opener);
    detailController_->setURLOpener(urlOpener_);
}

// A cover already on screen was given the previous loader; the new one serves covers made by later
// renderings.
void EventsViewController::setImageLoader(std::shared_ptr<ReaderImageLoading> loader) {
    imageLoader_ = std::move(loader);
    detailController_->setImageLoader(imageLoader_);
}

// The old observer is let go first, so at most one is connected. Null leaves the controller
// without one.
void EventsViewController::setTimeObserver(SystemTimeObserver* observer) {
    disconnect(timeObservation_);
    if (observer) {
        timeObservation_ = connect(observer, &SystemTimeObserver::timeChanged, this,
                                   &EventsViewController::timeChanged);
    }
}

// A width of 0, before the first layout, counts as wide, so the panes are not switched for a size
// that is not real yet.
bool EventsViewController::isNarrow() const {
    const int width = splitView_->width();
    return width > 0 && width < narrowWidth;
}

bool EventsViewController::hasSession(const QUuid& channel, const QUuid& view) const {
    return sessions_.contains(Key{channel, view});
}

bool EventsViewController::isEventRow(int row) const {
    return model_->isEventRow(row);
}

// Shows a view, picking up its session if there is one. A null snapshot leaves the screen as it
// is.
void EventsViewController::showEvents(ChannelSnapshotPtr snapshot, const ChannelView& view) {
    if (!snapshot) {
        return;
    }
    if (selectionDepth_ > 0) {
        // Captured by value: `view` is a reference that may be gone when the deferred call runs.
        // That call goes through all the checks again.
        runOutsideSelection([this, snapshot, view] { showEvents(snapshot, view); });
        return;
    }
    // An accepted selection presents the view again with the same snapshot: the agenda on
    // screen is still the one a rebuild would make, with that selection in it.
    if (isShowingAgendaOf(snapshot, view)) {
        return;
    }
    // Has to run while key_ still names the old view, since the state on screen is stored under
    // it.
    saveSession();
    key_ = Key{snapshot->channel.id, view.id};
    agendaSnapshot_ = snapshot;
    try {
        events_ = std::make_shared<const std::vector<ChannelAgendaEntry>>(
            ChannelEventResolver::readAgendaEntries(*snapshot, view));
    } catch (const std::exception&) {
        // A view that breaks the Events contract shows no events; the validator has said why.
        events_ = noEvents();
    }
    // The saved location matters on a first visit only; after that the session's own selection
    // wins. The location knows just the placement id while a session needs the whole identity, so
    // the entry is looked up and the first match taken. Without a match no session is seeded.
    if (!sessions_.contains(*key_) && channelManager_) {
        const std::optional<ChannelNavigationLocation> location = channelManager_->activeLocation();
        const std::optional<QUuid> placementID =
            location ? location->selectedPlacementID() : std::nullopt;
        if (placementID) {
            for (const ChannelAgendaEntry& placement : *events_) {
                if (placement.id.placementID == *placementID) {
                    Session seeded;
                    seeded.selection = placement.id;
                    sessions_.insert(*key_, seeded);
                    break;
                }
            }
        }
    }
    // Cleared after saveSession, which must not overwrite the state kept at deactivation, and
    // before the rebuild, which does nothing while suspended.
    suspended_ = false;
    rebuildEventAgenda(false);
}

// Snapshots are compared as pointers: a new one with equal contents is still rebuilt. The day is
// compared too, and at the exact moment of the next boundary the agenda already counts as out of
// date.
bool EventsViewController::isShowingAgendaOf(const ChannelSnapshotPtr& snapshot,
                                             const ChannelView& view) const {
    if (suspended_ || !key_ || *key_ != Key{snapshot->channel.id, view.id} ||
        agendaSnapshot_ != snapshot || agendaDay_ != currentDay()) {
        return false;
    }
    return !agenda_->nextBoundary() || clock_() < *agenda_->nextBoundary();
}

// The day in the local time zone: 23:30 UTC on 1 March is already 2 March one hour to the east.
QDate EventsViewController::currentDay() const {
    return clock_().toUTCDateTime().toLocalTime().date();
}

// Starts from the stored session, so that showingDetail and the offsets of other events survive.
// While suspended it does nothing, as the session was saved when the surface was deactivated.
void EventsViewController::saveSession() {
    if (suspended_ || !key_) {
        return;
    }
    Session session = sessions_.value(*key_);
    session.selection = selectedEvent_ ? std::optional(selectedEvent_->id) : std::nullopt;
    session.listOffset = QPoint(tableView_->horizontalScrollBar()->value(),
                                tableView_->verticalScrollBar()->value());
    // The detail offset is kept per event, so going back to an event restores the place reached in
    // its text.
    if (selectedEvent_) {
        const ReaderDetailScrollView* detail = detailController_->scrollView();
        session.detailOffsets.insert(
            selectedEvent_->id,
            QPoint(detail->horizontalScrollBar()->value(), detail->verticalScrollBar()->value()));
    }
    sessions_.insert(*key_, session);
}

// Makes the agenda anew for the present time and puts selection, scroll offsets and layout back.
// Pass true for saveFirst when the panes still show the state to be kept, and false when it has
// been saved already or no longer matches selectedEvent_.
void EventsViewController::rebuildEventAgenda(bool saveFirst) {
    if (suspended_ || !key_) {
        return;
    }
    if (selectionDepth_ > 0) {
        runOutsideSelection([this, saveFirst] { rebuildEventAgenda(saveFirst); });
        return;
    }
    if (saveFirst) {
        saveSession();
    }
    // Works on a copy, which has to be stored again before updateNarrowLayout reads showingDetail
    // from sessions_.
    Session session = sessions_.value(*key_);
    agenda_ = std::make_shared<const ChannelSnapshotAgenda>(agendaSnapshot_, events_, clock_());
    agendaDay_ = currentDay();
    ++rebuildCount_;
    // The selected event may have left the agenda; then there is no row and the selection is
    // dropped. The next line relies on a kept row being an event row.
    const std::optional<std::size_t> matched = agenda_->keptSelectionRow(session.selection);
    selectedEvent_ = matched ? std::optional(*agenda_->row(*matched)->event()) : std::nullopt;
    session.selection = selectedEvent_ ? std::optional(selectedEvent_->id) : std::nullopt;

    pruneDetailOffsets(session);
    // Without an event the narrow layout must go back to the list, or it would show an empty
    // detail alone.
    if (!selectedEvent_) {
        session.showingDetail = false;
    }
    sessions_.insert(*key_, session);

    // Filling the model and selecting the row emit selection changes. Without the flag
    // selectionChanged would treat them as the user's, open the detail and report to the manager.
    restoring_ = true;
    model_->setAgenda(agenda_);
    selectRowOf(matched);
    restoring_ = false;

    empty_->setVisible(agenda_->eventCount() == 0);
    detailController_->renderEventDetail(selectedEvent_);
    // From here the order is fixed: first the panes get their widths, then the rows and texts are
    // laid out at those widths, and only then are the offsets set. A scroll bar cuts a value down
    // to its present range, so an offset set earlier could be lost.
    updateNarrowLayout();
    layOutNow();
    scrollList(session.listOffset);
    scrollDetail(detailOffsetFor(session));
    ReaderImageView::updateImageViews(true, detailController_);
    scheduleAgendaBoundaryTimer();
}

void EventsViewController::pruneDetailOffsets(Session& session) const {
    // A session keeps offsets for the few events the reader opened: the events are looked up
    // there, rather than all of them gathered into a set of their own on every rebuild.
    if (session.detailOffsets.isEmpty()) {
        return;
    }
    // With offsets for A and B and an agenda of B and C, kept becomes {B} and the offset of A is
    // removed.
    std::unordered_set<ChannelEventPlacement::Identity> kept;
    for (const ChannelAgendaEntry& placement : *events_) {
        if (session.detailOffsets.contains(placement.id)) {
            kept.insert(placement.id);
        }
    }
    session.detailOffsets.removeIf([&](const auto& entry) { return !kept.contains(entry.key()); });
}

void EventsViewController::selectRowOf(const std::optional<std::size_t>& row) {
    tableView_->selectOnly(row ? std::optional(int(*row)) : std::nullopt);
}

// An event not opened before has no entry and gets (0, 0), the start of its document.
QPoint EventsViewController::detailOffsetFor(const Session& session) const {
    if (!selectedEvent_) {
        return {};
    }
    return session.detailOffsets.value(selectedEvent_->id);
}

// The old boundary is dropped even when no new one follows. With no boundary ahead, the agenda
// waits for a change of time or a new snapshot.
void EventsViewController::scheduleAgendaBoundaryTimer() {
    timer_->stop();
    if (suspended_ || !agenda_->nextBoundary()) {
        return;
    }
    timer_->arm(*agenda_->nextBoundary(), clock_);
}

void EventsViewController::timeChanged() {
    // Several sources may report one change; one rebuild, after they have all spoken.
    if (timeChangePending_) {
        return;
    }
    timeChangePending_ = true;
    // Queued with this object as context, so the call is dropped if the controller is destroyed
    // first. The flag is cleared before the rebuild, so that a change reported during it asks for
    // another.
    QMetaObject::invokeMethod(
        this,
        [this] {
            timeChangePending_ = false;
            rebuildEventAgenda(true);
        },
        Qt::QueuedConnection);
}

// Carries a selection made by the user to the detail, the session and the manager. A cleared
// selection or a section row is ignored, and the detail keeps its event.
void EventsViewController::selectionChanged() {
    if (restoring_) {
        return;
    }
    const std::optional<int> row = tableView_->selectedRow();
    const ChannelAgendaRow* agendaRow = row ? model_->row(*row) : nullptr;
    if (!agendaRow || !agendaRow->event() || !key_) {
        return;
    }
    // From here until the decrement, showEvents and rebuildEventAgenda are put off. The manager
    // may call back while the table is still handling this very change, and the model must not be
    // replaced under it.
    ++selectionDepth_;
    const std::optional<ChannelEventPlacement> previous = selectedEvent_;
    // Has to run before selectedEvent_ changes: the scroll offset on screen belongs to the
    // previous event.
    saveSession();
    selectedEvent_ = *agendaRow->event();
    // A copy, because reportSelection may set selectedEvent_ back while it still reads this
    // placement.
    const ChannelEventPlacement placement = *selectedEvent_;
    if (auto session = sessions_.find(*key_); session != sessions_.end()) {
        session->selection = placement.id;
    }
    detailController_->renderEventDetail(placement);
    layOutNow();
    scrollDetail(detailOffsetFor(sessions_.value(*key_)));
    showEventDetail();
    reportSelection(placement, previous);
    --selectionDepth_;
    if (selectionDepth_ == 0 && !deferredWork_.empty()) {
        // Queued rather than called, so that the table has finished with the key or click first.
        QMetaObject::invokeMethod(this, &EventsViewController::runDeferredWork,
                                  Qt::QueuedConnection);
    }
}

// Tells the manager of the new selection and takes it back when the manager refuses.
void EventsViewController::reportSelection(const ChannelEventPlacement& placement,
                                           const std::optional<ChannelEventPlacement>& previous) {
    // This copy keeps the manager alive through its own call, even if setChannelManager replaces
    // it meanwhile.
    const std::shared_ptr<EventsChannelManager> manager = channelManager_;
    if (!manager) {
        return;
    }
    const std::optional<ChannelNavigationLocation> location = manager->activeLocation();
    const std::optional<ChannelNavigationSelection> current =
        location ? location->selection : std::nullopt;
    // The location already names this placement, so there is nothing to report. It also means that
    // a false from setSelectedPlacement below can be read as a refusal rather than as "nothing
    // changed".
    if (current == ChannelNavigationSelection::placement(placement.id.placementID)) {
        return;
    }
    // The manager's call may have led to pruneSessions and emptied key_; then there is no session
    // to put right.
    if (manager->setSelectedPlacement(placement.id.placementID) || !key_) {
        return;
    }
    selectedEvent_ = previous;
    if (auto session = sessions_.find(*key_); session != sessions_.end()) {
        session->selection = previous ? std::optional(previous->id) : std::nullopt;
    }
    // Must not save first: the detail still shows the refused event, and its scroll offset would
    // be stored under the previous one. As selectionChanged is still running, the rebuild is
    // deferred.
    rebuildEventAgenda(false);
}

void EventsViewController::runOutsideSelection(std::function<void()> work) {
    if (selectionDepth_ == 0) {
        work();
        return;
    }
    deferredWork_.push_back(std::move(work));
}

// The list is swapped out before it is run, so work added by a step goes into a new list and not
// into the one being looped over. Steps run in the order they were asked for.
void EventsViewController::runDeferredWork() {
    std::vector<std::function<void()>> work = std::exchange(deferredWork_, {});
    for (const std::function<void()>& step : work) {
        step();
    }
}

void EventsViewController::clickedRow(const QModelIndex& index) {
    if (index.isValid() && isEventRow(index.row())) {
        showEventDetail();
    }
}

void EventsViewController::showEventDetail() {
    if (!key_ || !selectedEvent_) {
        return;
    }
    if (auto session = sessions_.find(*key_); session != sessions_.end()) {
        session->showingDetail = true;
    }
    updateNarrowLayout();
    // In the narrow layout the list has just been hidden, so the focus moves to the one button
    // that leads back to it. A window not on screen is left alone.
    if (isNarrow() && window()->isVisible()) {
        detailController_->backButton()->setFocus(Qt::OtherFocusReason);
    }
}

// The selection stays; only showingDetail is withdrawn. The detail's offset is saved before its
// pane is hidden, and the list is scrolled after it has been shown and laid out again.
void EventsViewController::returnToAgenda() {
    if (!key_) {
        return;
    }
    saveSession();
    if (auto session = sessions_.find(*key_); session != sessions_.end()) {
        session->showingDetail = false;
    }
    updateNarrowLayout();
    layOutNow();
    scrollList(sessions_.value(*key_).listOffset);
    if (window()->isVisible()) {
        tableView_->setFocus(Qt::OtherFocusReason);
    }
}

void EventsViewController::updateNarrowLayout() {
    // The splitter lacks a pane during construction. The flag stops the method from entering
    // itself when its own changes to the panes cause a resize.
    if (splitView_->count() != 2 || adjustingDivider_) {
        return;
    }
    adjustingDivider_ = true;
    const bool showingDetail =
        key_ && sessions_.contains(*key_) && sessions_.value(*key_).showingDetail;
    const int width = splitView_->width();
    const bool narrow = isNarrow();
    // When wide, both panes are visible. When narrow, exactly one is: the detail if showingDetail
    // is set, else the list.
    listPane_->setVisible(!(narrow && showingDetail));
    detailController_->setVisible(!(narrow && !showingDetail));
    detailController_->setNarrow(narrow);
    // The divider is placed again only for a new width, so a plain rebuild leaves it where it is.
    // lastWidth_ is also noted while narrow, so widening the window again counts as a change and
    // restores the share.
    if (!narrow && width > 0 && width != lastWidth_) {
        moveDivider(int(std::lround(width * dividerFraction_)));
    }
    lastWidth_ = width;
    adjustingDivider_ = false;
}

// A share of 0.4 at a width of 1001 comes in as 400; with the handle of 1 the detail gets 600. The
// lower limit of 0 covers a position beyond the splitter's width.
void EventsViewController::moveDivider(int position) {
    const int width = splitView_->width();
    const int rest = std::max(0, width - position - splitView_->handleWidth());
    splitView_->setSizes({position, rest});
}

void EventsViewController::dividerChanged() {
    if (adjustingDivider_ || isNarrow()) {
        return;
    }
    // Only the user's drag is remembered, never a resize of the window or a layout pass.
    if (!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        return;
    }
    const int width = splitView_->width();
    if (width <= 0) {
        return;
    }
    // Taken of the whole width, handle included, as updateNarrowLayout multiplies by the same
    // width. Without preferences the share lasts as long as this controller.
    dividerFraction_ = double(splitView_->sizes().value(0)) / double(width);
    if (preferences_) {
        preferences_->setValue(dividerFractionKey, dividerFraction_);
    }
}

void EventsViewController::layOutNow() {
    // A null receiver means the pending layout requests of all widgets, not just of these panes;
    // other kinds of posted events stay in the queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    tableView_->layoutRowsNow();
}

void EventsViewController::scrollList(QPoint offset) {
    // The scroll bars keep the offset within what the content allows.
    tableView_->horizontalScrollBar()->setValue(offset.x());
    tableView_->verticalScrollBar()->setValue(offset.y());
}

void EventsViewController::scrollDetail(QPoint offset) {
    ReaderDetailScrollView* detail = detailController_->scrollView();
    detail->horizontalScrollBar()->setValue(offset.x());
    detail->verticalScrollBar()->setValue(offset.y());
}

// Forgets the sessions of channels not in the set. If the channel on screen is among them, the
// surface is emptied first, and it stays suspended until the next showEvents.
void EventsViewController::pruneSessions(const QSet<QUuid>& keepingChannels) {
    if (key_ && !keepingChannels.contains(key_->channel)) {
        // Runs while key_ is still set, as it saves under it; the session saved here is removed
        // again below.
        deactivateSurface();
        key_.reset();
        events_ = noEvents();
        selectedEvent_.reset();
        detailController_->renderEventDetail(std::nullopt);
        // The agenda and its model hold the removed Channel's snapshot.
        agendaSnapshot_.reset();
        agenda_ = std::make_shared<const ChannelSnapshotAgenda>();
        // key_ is empty by now, so selectionChanged ignores any change of selection this causes.
        model_->setAgenda(agenda_);
    }
    sessions_.removeIf(
        [&](const auto& entry) { return !keepingChannels.contains(entry.key().channel); });
}

// Saving comes first because saveSession does nothing once suspended_ is set. For the same reason
// a second call leaves the saved state untouched.
void EventsViewController::deactivateSurface() {
    saveSession();
    suspended_ = true;
    timer_->stop();
    ReaderImageView::updateImageViews(false, detailController_);
}

void EventsViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Dates and times are written in the locale, so the agenda and the detail have to be made
    // again.
    if (event->type() == QEvent::LocaleChange) {
        timeChanged();
    }
}

bool EventsViewController::event(QEvent* event) {
    // Being shown or given another parent can change which window this widget is in, or give that
    // window its platform handle.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        watchWindow();
    }
    return QWidget::event(event);
}

// Moves the event filters to the present window and its platform handle. The two are compared
// separately, since the same window may get its handle later.
void EventsViewController::watchWindow() {
    QWidget* current = window();
    if (current != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = current;
        current->installEventFilter(this);
    }
    // The platform window exists once the window has been shown; it tells of being covered.
    QWindow* handle = current->windowHandle();
    if (handle != watchedWindowHandle_) {
        if (watchedWindowHandle_) {
            watchedWindowHandle_->removeEventFilter(this);
        }
        watchedWindowHandle_ = handle;
        // Starts from the handle's present state, so that eventFilter sees just the step from
        // covered to exposed as news.
        windowExposed_ = handle && handle->isExposed();
        if (handle) {
            handle->installEventFilter(this);
        }
    }
}

// Looks for moments when the user sees the window again after a while, and has the agenda brought
// up to date. Several may come together, as when a minimized window is restored and activated;
// timeChanged merges them into one rebuild. The events are passed on, not consumed.
bool EventsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindowHandle_ && event->type() == QEvent::Expose) {
        // Uncovered, or shown again: its content may have stood still while nobody saw it.
        const bool exposed = watchedWindowHandle_->isExposed();
        if (exposed && !windowExposed_) {
            timeChanged();
        }
        windowExposed_ = exposed;
    }
    if (watched == watchedWindow_) {
        if (event->type() == QEvent::WindowActivate) {
            timeChanged();
        } else if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // Other changes of state, such as maximizing, do not count: the window must have been
            // minimized before and no longer be so.
            if (change->oldState().testFlag(Qt::WindowMinimized) &&
                !watchedWindow_->isMinimized()) {
                timeChanged();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orrisweave
