#pragma once

#include "app/interface-views/map_channel_refreshing.h"
#include "app/interface-views/map_geometry.h"
#include "app/interface-views/map_pin_annotation.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_snapshot.h"
#include "core/reading/map_presentation.h"

#include <QHash>
#include <QHashFunctions>
#include <QSet>
#include <QSize>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

namespace orrisweave {

class MapPanelView;
class MapView;
class ReaderPopover;

// The Map interface: one full-size map with a marker per pin of a Map view, and the pin panel
// (list, detail, empty state) in a popover that the toolbar's pins button opens.
//
// Annotations are kept by pin id and changed in place when the Channel changes, so unchanged
// markers stay put and a moved pin keeps its marker. The camera, the selection, whether the panel
// shows the detail and the list's scroll position are remembered per Channel and view, in memory
// only, until the view stops being a Map view or the Channel is no longer followed. A view opens
// on its saved camera, else its authored opening region, else a fit of its pins.
//
// Posts "MapReaderStateDidChange" whenever the panel is refreshed and when the popover shows or
// closes, and "MapReaderPanelRequested" whenever a pin gets selected (the toolbar then shows the
// popover); both with the controller as sender. Main thread only.
class MapViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT

public:
    struct Key {
        QUuid channel;
        QUuid view;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) noexcept {
            return qHashMulti(seed, key.channel, key.view);
        }
    };

    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 600;
    // Room kept free around fitted regions: the toolbar's height at the top and bottom, the zoom
    // buttons on the right.
    static constexpr MapEdgePadding fittingPadding{44, 32, 44, 64};
    // A selected pin closer than this to an edge is brought back into sight.
    static constexpr double revealInset = 48;

    static inline const QString stateDidChangeNotification =
        QStringLiteral("MapReaderStateDidChange");
    static inline const QString panelRequestedNotification =
        QStringLiteral("MapReaderPanelRequested");

    // Starts suspended, with the tile source the reader preferences name (none by default).
    explicit MapViewController(QWidget* parent = nullptr);
    ~MapViewController() override;

    // Used for "Refresh Channel"; without one (or once it is gone) the button does nothing.
    void setChannelManager(std::weak_ptr<MapChannelRefreshing> manager) {
        manager_ = std::move(manager);
    }

    // Shows a Map view of the snapshot's Channel and becomes active. A view that does not resolve
    // clears the map and the panel (it never leaves another view's pins on screen).
    void showMap(const ChannelSnapshot& snapshot, const ChannelView& view);
    // Forgets the state of this Channel's views that are no longer Map views of the snapshot;
    // when the shown view is one of them, the map is emptied.
    void pruneViewSessions(const ChannelSnapshot& snapshot);
    static bool isSessionRetained(const Key& key, const ChannelMapReaderState& state,
                                  const QSet<QUuid>& followedChannels);
    // Keeps only the sessions isSessionRetained() keeps for these Channels.
    void retainSessions(const QSet<QUuid>& followedChannels);

    // Shows the pin panel under the anchor; nothing while suspended or already shown.
    void showPinsPanel(QWidget* anchor);
    void closePinsPanel();
    bool isPinsPanelShown() const;

    // Moves the map to the region, unanimated; invalid regions are ignored. With fitting the
    // region's map rectangle (latitudes clamped to the Mercator plane) is fitted inside the view
    // less `fittingPadding`; without, the region is set exactly.
    void applyRegion(bool fitting, double latitude, double longitude, double latitudeDelta,
                     double longitudeDelta);
    // The toolbar's show-all: fits all pins (nothing while suspended or without pins).
    void showAllPins();
    // The toolbar's reset: forgets the camera and fits the opening region (or all pins).
    void resetView();

    void deactivateSurface() override;

    const std::optional<ChannelMapPresentation>& presentation() const { return presentation_; }
    const ChannelMapReaderState& state() const { return state_; }
    bool isSuspended() const { return suspended_; }
    bool isBackgroundUnavailable() const { return backgroundUnavailable_; }
    const std::optional<Key>& key() const { return key_; }
    const QHash<Key, ChannelMapReaderState>& sessions() const { return sessions_; }
    const QHash<QUuid, std::shared_ptr<MapPinAnnotation>>& annotations() const {
        return annotations_;
    }

    MapView* mapView() const { return mapView_; }
    MapPanelView* panel() const { return panel_; }
    ReaderPopover* popover() const { return popover_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOutView();
    void clearShownMap();
    void forgetShownView();
    void applyAnnotations();
    void saveSession();
    void refreshPanel();
    void syncSelection();
    void selectPin(const QUuid& pinID);
    bool revealSelectedPin();
    void returnToPinList();
    void retryMapBackground();
    void refreshChannel();
    void recordCamera();
    void mapSelected(MapPinAnnotation* annotation);
    void rowSelected(const QUuid& pinID);
    void rowClicked(const QUuid& pinID);
    void backgroundLoaded(bool available);
    void restoreListOffset();
    void recordListOffset();
    const ChannelMapPin* pinWithID(const std::optional<QUuid>& pinID) const;

    MapView* mapView_;
    MapPanelView* panel_;
    ReaderPopover* popover_;
    std::optional<ChannelMapPresentation> presentation_;
    QHash<QUuid, std::shared_ptr<MapPinAnnotation>> annotations_;
    ChannelMapReaderState state_;
    QHash<Key, ChannelMapReaderState> sessions_;
    std::optional<Key> key_;
    bool restoring_ = false;
    bool suspended_ = true;
    QSize lastSize_;
    bool needsInitialCamera_ = false;
    std::weak_ptr<MapChannelRefreshing> manager_;
    bool backgroundUnavailable_ = false;
    // The selection a resize has already brought into sight: a live resize reveals a pin once,
    // instead of zooming in again at every step while the pin is near an edge.
    std::optional<QUuid> revealedOnResize_;
};

} // namespace orrisweave
