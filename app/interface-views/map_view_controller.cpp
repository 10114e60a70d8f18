/*
 * Keeps one map, its markers and a pin panel in step with a single remembered state. showMap()
 * resolves a view, stores the outgoing state under its key, loads the incoming one and pushes it
 * to the map and the panel. Clicks on markers and list rows meet in selectPin(), which updates
 * that state, mirrors it to both sides and posts a notification. Programmatic changes echo back as
 * signals, so they run under restoring_, while suspended_ shuts out input between
 * deactivateSurface() and the next showMap(). A new camera waits in needsInitialCamera_ until
 * layOutView() has a usable size.
 */
#include "app/interface-views/map_view_controller.h"

#include "app/interface-views/map_panel_view.h"
#include "app/interface-views/map_tile_source.h"
#include "app/interface-views/map_view.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_preferences.h"
#include "core/model/contract_error.h"
#include "core/model/notification_center.h"
#include "core/reading/map_resolver.h"

#include <QKeyEvent>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>
#include <utility>
#include <vector>

namespace orrisweave {
namespace {

// Sets a flag for the lifetime of the guard and puts back what it was.
class FlagGuard final {
public:
    // Putting back the previous value rather than false lets guards nest: clearShownMap() holds
    // one while forgetShownView() opens and closes its own, and the flag stays set until the outer
    // one ends.
    explicit FlagGuard(bool& flag) : flag_(flag), previous_(std::exchange(flag, true)) {}
    ~FlagGuard() { flag_ = previous_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool previous_;
};

// The smallest span a reveal zooms in to, in degrees.
constexpr double minimumRevealSpan = 0.01;

} // namespace

MapViewController::MapViewController(QWidget* parent)
    : QWidget(parent), mapView_(new MapView(this)), panel_(new MapPanelView),
      popover_(new ReaderPopover(this)) {
    setObjectName(QStringLiteral("map-interface"));
    resize(defaultWidth, defaultHeight);
    mapView_->setGeometry(rect());
    mapView_->setTileSource(MapTileSource::fromSettings(*readerPreferences()));
    // The panel is made without a parent and handed to the popover here.
    popover_->setContentWidget(panel_);

    // The toolbar's pins button takes no keyboard focus: Return on the map asks for the pin
    // panel, as a selected pin does, so that the pins can be reached from the keyboard.
    mapView_->installEventFilter(this);
    connect(mapView_, &MapView::regionChanged, this, &MapViewController::recordCamera);
    connect(mapView_, &MapView::annotationSelected, this, &MapViewController::mapSelected);
    connect(mapView_, &MapView::loadingFinished, this, [this] { backgroundLoaded(true); });
    connect(mapView_, &MapView::loadingFailed, this, [this] { backgroundLoaded(false); });

    connect(panel_, &MapPanelView::backRequested, this, &MapViewController::returnToPinList);
    connect(panel_, &MapPanelView::retryBackgroundRequested, this,
            &MapViewController::retryMapBackground);
    connect(panel_, &MapPanelView::refreshChannelRequested, this,
            &MapViewController::refreshChannel);
    connect(panel_, &MapPanelView::pinRowSelected, this, &MapViewController::rowSelected);
    connect(panel_, &MapPanelView::pinRowClicked, this, &MapViewController::rowClicked);

    // The offset has to be read before the popover closes, because recordListOffset() ignores a
    // list that is off screen. While the detail is showing, the offset stored when the list was
    // left stays in place.
    connect(popover_, &ReaderPopover::aboutToClose, this, [this] {
        if (!state_.showingDetail) {
            state_.listOffset = panel_->listOffset();
        }
    });
    const auto postStateChange = [this] {
        NotificationCenter::defaultCenter().post(stateDidChangeNotification, this);
    };
    connect(popover_, &ReaderPopover::shown, this, postStateChange);
    connect(popover_, &ReaderPopover::closed, this, postStateChange);

    refreshPanel();
}

MapViewController::~MapViewController() = default;

// Showing a view

void MapViewController::showMap(const ChannelSnapshot& snapshot, const ChannelView& view) {
    std::optional<ChannelMapPresentation> resolved;
    try {
        resolved = ChannelMapResolver::resolvePresentation(snapshot, view);
    } catch (const ChannelContractError&) {
        // The validator refuses such views, so this is a snapshot from elsewhere; whatever it
        // is, the previous view's pins must not stay on screen as if they were this view's.
        clearShownMap();
        return;
    }
    // Must run before key_ and state_ are replaced, as it files the current state under the
    // current key. For an update of the same view it also refreshes the session that is read back
    // below.
    saveSession();
    const Key newKey{snapshot.channel.id, view.id};
    const bool keyChanged = !key_ || *key_ != newKey;
    // An update of the active view leaves the camera where the reader put it. A different view, or
    // the same one after a suspension, gets its camera applied anew.
    const bool cameraDue = keyChanged || suspended_;
    if (keyChanged) {
        // Closing writes the list offset into state_, so it happens while state_ still belongs to
        // the old view; later it would overwrite the new view's offset.
        closePinsPanel();
    }
    {
        // Rebuilding markers and selection raises signals. Under this guard recordCamera(),
        // mapSelected() and rowSelected() ignore them, so they are not taken for the reader's
        // actions.
        const FlagGuard restoring(restoring_);
        if (keyChanged) {
            mapView_->removeAllAnnotations();
            annotations_.clear();
            backgroundUnavailable_ = false;
            revealedOnResize_.reset();
        }
        key_ = newKey;
        presentation_ = std::move(resolved);
        state_ = sessions_.value(newKey, ChannelMapReaderState{});
        // Reconciling comes before the selection and the detail flag are used, since the steps
        // below read both from state_.
        state_.reconciled(*presentation_);
        suspended_ = false;
        applyAnnotations();
        panel_->setPins(presentation_->pins);
        syncSelection();
        panel_->showDetail(pinWithID(state_.selection));
        refreshPanel();
    }
    if (cameraDue) {
        // Set after the guard has ended, so that the region applied by layOutView() is recorded as
        // the view's camera. If the widget is not laid out yet, the flag stays set for showEvent()
        // or a resize.
        needsInitialCamera_ = true;
        layOutView();
    }
    restoreListOffset();
}

// Matches annotations to pins by id. Going from pins A, B, C to B, C, D removes A, updates B and C
// in place and creates D.
void MapViewController::applyAnnotations() {
    QSet<QUuid> pinIDs;
    for (const ChannelMapPin& pin : presentation_->pins) {
        pinIDs.insert(pin.id);
    }
    std::vector<std::shared_ptr<MapPinAnnotation>> removed;
    for (auto it = annotations_.begin(); it != annotations_.end();) {
        if (pinIDs.contains(it.key())) {
            ++it;
        } else {
            removed.push_back(it.value());
            // erase() returns the next entry, so the iterator advances here or in the other
            // branch, not in both.
            it = annotations_.erase(it);
        }
    }
    mapView_->removeAnnotations(removed);

    std::vector<std::shared_ptr<MapPinAnnotation>> added;
    for (const ChannelMapPin& pin : presentation_->pins) {
        // value() gives a null pointer for an unknown id. Should two pins share an id, the second
        // finds the annotation just inserted for the first and updates it, so there is one marker
        // with the later pin's data.
        if (const std::shared_ptr<MapPinAnnotation> kept = annotations_.value(pin.id)) {
            // In place: the marker restyles, relabels and moves only where something changed.
            kept->setPin(pin);
            kept->setTitle(pin.title);
            kept->setSubtitle(pin.subtitle);
            kept->setCoordinate(MapCoordinate{pin.latitude, pin.longitude});
        } else {
            auto annotation = std::make_shared<MapPinAnnotation>(pin);
            annotations_.insert(pin.id, annotation);
            added.push_back(std::move(annotation));
        }
    }
    mapView_->addAnnotations(added);
}

void MapViewController::clearShownMap() {
    // The outgoing view keeps its session, so it can still be restored later. This has to precede
    // forgetShownView(), which drops the key it is stored under.
    saveSession();
    closePinsPanel();
    const FlagGuard restoring(restoring_);
    forgetShownView();
    backgroundUnavailable_ = false;
    needsInitialCamera_ = false;
    panel_->setPins({});
    panel_->selectPinRow(std::nullopt);
    panel_->showDetail(nullptr);
    refreshPanel();
}

void MapViewController::forgetShownView() {
    const FlagGuard restoring(restoring_);
    key_.reset();
    presentation_.reset();
    state_ = ChannelMapReaderState{};
    revealedOnResize_.reset();
    mapView_->removeAllAnnotations();
    annotations_.clear();
}

// Sessions

void MapViewController::saveSession() {
    // While suspended there is nothing newer to store: deactivateSurface() saved before setting
    // the flag.
    if (suspended_ || !key_) {
        return;
    }
    // While the first camera is pending, the map still shows some other region. Storing that would
    // overwrite the remembered camera of this view.
    if (!needsInitialCamera_) {
        const ChannelMapRegion region = mapView_->region();
        if (region.isValid()) {
            state_.camera = region;
        }
    }
    recordListOffset();
    sessions_.insert(*key_, state_);
}

void MapViewController::pruneViewSessions(const ChannelSnapshot& snapshot) {
    QSet<QUuid> mapViews;
    for (const ChannelView& view : snapshot.views) {
        if (view.kind == ChannelViewKind::map) {
            mapViews.insert(view.id);
        }
    }
    const QUuid& channel = snapshot.channel.id;
    const auto gone = [&](const Key& key) {
        return key.channel == channel && !mapViews.contains(key.view);
    };
    // The iterator comes from erase() or std::next(), so entries can be removed during the walk.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = gone(it.key()) ? sessions_.erase(it) : std::next(it);
    }
    if (key_ && gone(*key_)) {
        // Dropping key_ as well keeps a later saveSession() from putting the erased session back.
        forgetShownView();
    }
}

bool MapViewController::isSessionRetained(const Key& key, const ChannelMapReaderState& state,
                                          const QSet<QUuid>& followedChannels) {
    Q_UNUSED(state);
    return followedChannels.contains(key.channel);
}

void MapViewController::retainSessions(const QSet<QUuid>& followedChannels) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = isSessionRetained(it.key(), it.value(), followedChannels) ? std::next(it)
                                                                       : sessions_.erase(it);
    }
}

void MapViewController::deactivateSurface() {
    if (suspended_) {
        return;
    }
    // Saving comes first for two reasons: saveSession() does nothing once suspended_ is set, and
    // the list offset can be read only while the popover is still open.
    saveSession();
    suspended_ = true;
    closePinsPanel();
}

// Camera

void MapViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutView();
}

void MapViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layOutView();
}

void MapViewController::layOutView() {
    mapView_->setGeometry(rect());
    const QSize size = this->size();
    // Inside a window that is not on screen yet, the size is the one the controller was made
    // with, not the one the window's layout will give it: an opening region fitted to it would
    // be cut or off centre once the window shows. So it waits for the show.
    const bool laidOut = isVisible() || isWindow();
    if (needsInitialCamera_ && laidOut && size.width() > 0 && size.height() > 0) {
        // Cleared before the region is applied, because recordCamera() ignores changes while it is
        // set.
        needsInitialCamera_ = false;
        if (presentation_) {
            if (state_.camera && state_.camera->isValid()) {
                const ChannelMapRegion camera = *state_.camera;
                // A saved camera is set exactly. Fitting it with padding would show a wider area
                // each time the reader came back.
                applyRegion(false, camera.latitude, camera.longitude, camera.latitudeDelta,
                            camera.longitudeDelta);
            } else {
                const ChannelMapRegion opening = presentation_->openingView.value_or(
                    ChannelMapResolver::fittingRegion(presentation_->pins));
                applyRegion(true, opening.latitude, opening.longitude, opening.latitudeDelta,
                            opening.longitudeDelta);
            }
        }
    } else if (size != lastSize_ && !suspended_ && state_.selection != revealedOnResize_) {
        // Reached when the size changed and the selection is not the one already revealed. A pin
        // that was in sight returns false and stays unmarked, so a further resize that pushes it
        // to the edge can still reveal it.
        if (revealSelectedPin()) {
            revealedOnResize_ = state_.selection;
        }
    }
    lastSize_ = size;
}

void MapViewController::applyRegion(bool fitting, double latitude, double longitude,
                                    double latitudeDelta, double longitudeDelta) {
    const ChannelMapRegion region{latitude, longitude, latitudeDelta, longitudeDelta};
    if (!region.isValid()) {
        return;
    }
    if (fitting) {
        // At the default 800 by 600 the padding leaves 704 by 512 for the region.
        mapView_->setVisibleMapRect(mapRectFittingRegion(region), fittingPadding);
    } else {
        mapView_->setRegion(region);
    }
}

void MapViewController::showAllPins() {
    if (suspended_ || !presentation_ || presentation_->pins.empty()) {
        return;
    }
    const ChannelMapRegion all = ChannelMapResolver::fittingRegion(presentation_->pins);
    applyRegion(true, all.latitude, all.longitude, all.latitudeDelta, all.longitudeDelta);
}

void MapViewController::resetView() {
    if (!presentation_) {
        return;
    }
    // While the map is active, the camera change made by the fit below is recorded again through
    // regionChanged, so the fitted region becomes the new saved camera.
    state_.camera.reset();
    const ChannelMapRegion opening =
        presentation_->openingView.value_or(ChannelMapResolver::fittingRegion(presentation_->pins));
    applyRegion(true, opening.latitude, opening.longitude, opening.latitudeDelta,
                opening.longitudeDelta);
}

void MapViewController::recordCamera() {
    // A resize before the first camera is applied also reports a region, which would otherwise be
    // stored as the reader's choice.
    if (suspended_ || restoring_ || needsInitialCamera_) {
        return;
    }
    const ChannelMapRegion region = mapView_->region();
    if (region.isValid()) {
        state_.camera = region;
    }
}

bool MapViewController::revealSelectedPin() {
    if (!state_.selection) {
        return false;
    }
    const std::shared_ptr<MapPinAnnotation> annotation = annotations_.value(*state_.selection);
    if (!annotation) {
        return false;
    }
    const MapCoordinate coordinate = annotation->coordinate();
    const QPointF point = mapView_->pointForCoordinate(coordinate) + QPointF(mapView_->pos());
    // At 800 by 600 with an inset of 48, points from x 48 to 752 and y 48 to 552 count as in
    // sight. A pin at (770, 300) is therefore revealed.
    const QRectF inside =
        QRectF(rect()).adjusted(revealInset, revealInset, -revealInset, -revealInset);
    if (inside.contains(point)) {
        return false;
    }
    const ChannelMapRegion shown = mapView_->region();
    // Centres on the pin and halves the span, but not below the minimum: 0.4 degrees becomes 0.2,
    // while 0.015 becomes 0.01 instead of 0.0075.
    applyRegion(true, coordinate.latitude, coordinate.longitude,
                std::max(shown.latitudeDelta * 0.5, minimumRevealSpan),
                std::max(shown.longitudeDelta * 0.5, minimumRevealSpan));
    return true;
}

// Selection

const ChannelMapPin* MapViewController::pinWithID(const std::optional<QUuid>& pinID) const {
    // The returned pointer refers into presentation_, so it must not be kept past the next
    // showMap() or forgetShownView().
    if (!presentation_ || !pinID) {
        return nullptr;
    }
    const auto& pins = presentation_->pins;
    const auto found = std::find_if(pins.begin(), pins.end(),
                                    [&](const ChannelMapPin& pin) { return pin.id == *pinID; });
    return found == pins.end() ? nullptr : &*found;
}

void MapViewController::syncSelection() {
    if (!presentation_) {
        return;
    }
    panel_->selectPinRow(state_.selection);
    const std::shared_ptr<MapPinAnnotation> selected =
        state_.selection ? annotations_.value(*state_.selection) : nullptr;
    const std::shared_ptr<MapPinAnnotation> onMap = mapView_->selectedAnnotation();
    // An old marker is deselected explicitly because the new selection may be empty, in which case
    // no selectAnnotation() call follows to replace it.
    if (onMap && onMap != selected) {
        mapView_->deselectAnnotation(onMap);
    }
    if (selected) {
        mapView_->selectAnnotation(selected);
    }
}

void MapViewController::selectPin(const QUuid& pinID) {
    const ChannelMapPin* pin = pinWithID(pinID);
    if (suspended_ || pin == nullptr) {
        return;
    }
    // The offset must be stored before showingDetail is set, since recordListOffset() skips the
    // list once the detail is showing.
    if (!state_.showingDetail) {
        recordListOffset();
    }
    const bool changed = state_.selection != pinID;
    state_.selection = pinID;
    state_.showingDetail = true;
    {
        // selectAnnotation() reports back like a click; without the guard that echo would enter
        // selectPin() again.
        const FlagGuard restoring(restoring_);
        syncSelection();
    }
    panel_->scrollToPinRow(pinID);
    panel_->showDetail(pin);
    refreshPanel();
    // Choosing the same pin again leaves the camera alone. The request below is still posted, so
    // clicking the selected pin can bring the panel back.
    if (changed) {
        revealedOnResize_.reset();
        revealSelectedPin();
    }
    NotificationCenter::defaultCenter().post(panelRequestedNotification, this);
    if (panel_->pinList()->hasFocus()) {
        panel_->backButton()->setFocus();
    }
}

void MapViewController::mapSelected(MapPinAnnotation* annotation) {
    if (restoring_ || suspended_ || annotation == nullptr) {
        return;
    }
    const QUuid pinID = annotation->pin().id;
    // Accepts an annotation only if it is the one currently held for its pin id, so a marker that
    // has been replaced or removed selects nothing.
    if (annotations_.value(pinID).get() == annotation) {
        selectPin(pinID);
    }
}

void MapViewController::rowSelected(const QUuid& pinID) {
    if (!restoring_) {
        selectPin(pinID);
    }
}

void MapViewController::rowClicked(const QUuid& pinID) {
    // Needs no restoring_ check, unlike rowSelected(). It lets a click on the row that is already
    // selected open the detail again after returning to the list.
    selectPin(pinID);
}

bool MapViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mapView_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            if (!suspended_ && presentation_) {
                NotificationCenter::defaultCenter().post(panelRequestedNotification, this);
            }
            // The key is consumed even when no request is posted, so the map does not handle it
            // while suspended or empty.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Panel

void MapViewController::refreshPanel() {
    panel_->showState(presentation_ ? &*presentation_ : nullptr, state_, backgroundUnavailable_);
    // Applies pending layout changes now, so callers that set the list offset next work with
    // current geometry.
    panel_->layout()->activate();
    NotificationCenter::defaultCenter().post(stateDidChangeNotification, this);
}

void MapViewController::returnToPinList() {
    // The selection is kept, so the row and the marker stay highlighted in the list view.
    state_.showingDetail = false;
    refreshPanel();
    restoreListOffset();
    if (popover_->isShown()) {
        panel_->pinList()->setFocus();
    }
}

void MapViewController::showPinsPanel(QWidget* anchor) {
    if (suspended_ || popover_->isShown()) {
        return;
    }
    popover_->showRelativeTo(anchor);
    // Repeated after showing, because the list's scroll range may not have been known while it was
    // off screen.
    restoreListOffset();
    if (state_.showingDetail) {
        panel_->backButton()->setFocus();
    } else {
        panel_->pinList()->setFocus();
    }
}

void MapViewController::closePinsPanel() {
    popover_->close();
}

bool MapViewController::isPinsPanelShown() const {
    return popover_->isShown();
}

void MapViewController::restoreListOffset() {
    panel_->layout()->activate();
    panel_->setListOffset(state_.listOffset);
}

void MapViewController::recordListOffset() {
    // Off screen the list cannot have been scrolled, and its scroll range may not be known yet,
    // so what it reports then is not the reader's position.
    if (!state_.showingDetail && popover_->isShown()) {
        state_.listOffset = panel_->listOffset();
    }
}

// Background and refresh

void MapViewController::backgroundLoaded(bool available) {
    // Tile results can arrive after the map was suspended; they then leave the flag and the panel
    // unchanged.
    if (suspended_) {
        return;
    }
    backgroundUnavailable_ = !available;
    refreshPanel();
}

void MapViewController::retryMapBackground() {
    if (!suspended_) {
        // The outcome returns through loadingFinished or loadingFailed, and backgroundLoaded()
        // then updates the panel.
        mapView_->reloadBackground();
    }
}

void MapViewController::refreshChannel() {
    // lock() keeps the manager alive for the length of the call and gives null once it is gone.
    if (const std::shared_ptr<MapChannelRefreshing> manager = manager_.lock()) {
        manager->refreshChannel();
    }
}

} // namespace orrisweave
