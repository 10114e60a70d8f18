/*
 * Connects the Home, Downloads, Events and Map controllers to the content area.
 * registerInterfaceViews gives the registry one factory for each, and a factory creates a
 * controller together with an adapter that passes configure, show and prune calls on to it. Every
 * forwarded call first checks that there is a controller and does nothing otherwise. Each
 * configure call wraps the channel manager in a new InterfaceViewsChannelManager, so interfaces do
 * not share one. The Map adapter also serves the toolbar in both directions: commands go to the
 * controller, and its notifications come back as toolbar events.
 */
#include "app/interface-views/interface_views.h"

#include "app/interface-views/channel_home_view_controller.h"
#include "app/interface-views/downloads_view_controller.h"
#include "app/interface-views/events_view_controller.h"
#include "app/interface-views/interface_views_channel_manager.h"
#include "app/interface-views/map_view_controller.h"
#include "app/shell/borrowed_service.h"
#include "app/shell/controller_content_interface.h"
#include "app/shell/reader_toolbar_source_handler.h"
#include "app/shell/reader_toolbar_sources.h"

namespace orrisweave {
namespace {

// One adapter per interface and manager; the controllers that hold it weakly rely on the
// interface keeping it.
std::shared_ptr<InterfaceViewsChannelManager> adapterOver(ChannelManager* manager) {
    // Without a manager the result is null rather than an adapter around null, so a controller can
    // tell from the pointer alone that it has none.
    if (manager == nullptr) {
        return nullptr;
    }
    return std::make_shared<InterfaceViewsChannelManager>(manager);
}

class HomeContentInterface final : public ControllerContentInterface<ChannelHomeViewController> {
public:
    HomeContentInterface(ChannelHomeViewController* controller,
                         std::shared_ptr<ReaderImageLoading> imageLoader)
        : ControllerContentInterface(controller), imageLoader_(std::move(imageLoader)) {}

    void configure(const ContentServices& services) override {
        if (controller() != nullptr) {
            // Stored in the member before it is handed over, so the adapter outlives this call
            // even if the controller does not own it. Configuring again lets go of this
            // interface's hold on the previous adapter.
            manager_ = adapterOver(services.channelManager);
            controller()->setChannelManager(manager_);
            controller()->setImageLoader(imageLoader_);
        }
    }
    void show(const ContentPresentation& presentation) override {
        // A presentation without a snapshot is ignored, and the controller keeps what it was
        // showing.
        if (controller() != nullptr && presentation.snapshot) {
            controller()->showChannel(presentation.snapshot);
        }
    }
    void pruneState(const QSet<QUuid>& listedChannelIDs) override {
        if (controller() != nullptr) {
            controller()->pruneState(listedChannelIDs);
        }
    }

private:
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    std::shared_ptr<InterfaceViewsChannelManager> manager_;
};

// Unlike the other adapters, this one shows the presentation's own nested presentation instead of
// a Channel snapshot, and it leaves pruneState to the base class.
class DownloadsContentInterface final : public ControllerContentInterface<DownloadsViewController> {
public:
    using ControllerContentInterface::ControllerContentInterface;

    void configure(const ContentServices& services) override {
        if (controller() != nullptr) {
            controller()->setChannelManager(adapterOver(services.channelManager));
        }
    }
    void show(const ContentPresentation& presentation) override {
        if (controller() != nullptr && presentation.presentation) {
            controller()->showDownloads(*presentation.presentation);
        }
    }
};

class EventsContentInterface final : public ControllerContentInterface<EventsViewController> {
public:
    EventsContentInterface(EventsViewController* controller,
                           std::shared_ptr<ReaderImageLoading> imageLoader)
        : ControllerContentInterface(controller), imageLoader_(std::move(imageLoader)) {}

    void configure(const ContentServices& services) override {
        if (controller() != nullptr) {
            // No member keeps this adapter, because EventsViewController holds its manager through
            // a shared_ptr of its own.
            controller()->setChannelManager(adapterOver(services.channelManager));
            controller()->setURLOpener(borrowedService(services.urlOpener));
            controller()->setImageLoader(imageLoader_);
        }
    }
    void show(const ContentPresentation& presentation) override {
        // Both parts are needed: the snapshot supplies the Channel and the view says which of its
        // Events views to show. With either one absent the call changes nothing.
        if (controller() != nullptr && presentation.snapshot && presentation.view) {
            controller()->showEvents(presentation.snapshot, *presentation.view);
        }
    }
    void pruneState(const QSet<QUuid>& listedChannelIDs) override {
        if (controller() != nullptr) {
            // The set names the Channels to keep, not those to drop: sessions of Channels outside
            // it are forgotten, so an empty set clears them all.
            controller()->pruneSessions(listedChannelIDs);
        }
    }

private:
    std::shared_ptr<ReaderImageLoading> imageLoader_;
};

// The Map interface, and the toolbar's view of its pins, camera and pin panel.
class MapContentInterface final : public ControllerContentInterface<MapViewController>,
                                  public ReaderToolbarMap {
public:
    explicit MapContentInterface(MapViewController* controller)
        : ControllerContentInterface(controller) {
        // Both sources are tied to this one controller for the adapter's lifetime. The functions
        // they call arrive later, through setMapToolbarHandler.
        stateChanged_.followNotification(MapViewController::stateDidChangeNotification, controller);
        panelRequested_.followNotification(MapViewController::panelRequestedNotification,
                                           controller);
    }

    void configure(const ContentServices& services) override {
        if (controller() != nullptr) {
            manager_ = adapterOver(services.channelManager);
            controller()->setChannelManager(manager_);
        }
    }
    void show(const ContentPresentation& presentation) override {
        if (controller() != nullptr && presentation.snapshot && presentation.view) {
            controller()->showMap(*presentation.snapshot, *presentation.view);
        }
    }
    void pruneState(const QSet<QUuid>& listedChannelIDs) override {
        if (controller() != nullptr) {
            controller()->retainSessions(listedChannelIDs);
        }
    }
    bool prunesViewState() const override { return true; }
    // Finer than pruneState, which works on whole Channels: this passes a Channel's snapshot on so
    // that sessions can be dropped for single views while the Channel stays listed.
    void pruneViewState(const ChannelSnapshot& snapshot) override {
        if (controller() != nullptr) {
            controller()->pruneViewSessions(snapshot);
        }
    }

    ReaderMapToolbarState mapToolbarState() const override {
        const MapViewController* map = controller();
        if (map == nullptr) {
            return {};
        }
        const std::optional<ChannelMapPresentation>& presentation = map->presentation();
        // The values are positional, so their order must match ReaderMapToolbarState. The optional
        // is tested before its pins are read: no presentation gives false, false for the first two
        // values, a presentation without pins gives true, false, and one with pins gives true,
        // true.
        return {presentation.has_value(), presentation && !presentation->pins.empty(),
                map->isSuspended(), map->isPinsPanelShown()};
    }
    void performMapCommand(ReaderMapCommand command) override {
        MapViewController* map = controller();
        if (map == nullptr) {
            return;
        }
        // There is no default case, so compilers that check enum switches can point out a
        // ReaderMapCommand added later and not handled here.
        switch (command) {
        case ReaderMapCommand::showAllPins:
            map->showAllPins();
            break;
        case ReaderMapCommand::resetView:
            map->resetView();
            break;
        }
    }
    void setPinsPanelShown(bool shown, QWidget* anchor) override {
        MapViewController* map = controller();
        if (map == nullptr) {
            return;
        }
        // The anchor matters only when the panel opens; closing ignores it, so a caller may then
        // pass null.
        if (shown) {
            map->showPinsPanel(anchor);
        } else {
            map->closePinsPanel();
        }
    }
    void setMapToolbarHandler(std::function<void(ReaderMapToolbarEvent)> handler) override {
        // One toolbar handler is split into two, one for each notification, each with its event
        // already bound. Setting a new handler replaces both together.
        stateChanged_.setHandler(handlerFor(handler, ReaderMapToolbarEvent::stateChanged));
        panelRequested_.setHandler(handlerFor(handler, ReaderMapToolbarEvent::panelRequested));
    }

private:
    static std::function<void()>
    handlerFor(const std::function<void(ReaderMapToolbarEvent)>& handler,
               ReaderMapToolbarEvent event) {
        // An empty handler has to stay empty. Wrapped in the lambda below it would look callable,
        // and calling it would throw std::bad_function_call.
        if (!handler) {
            return {};
        }
        // The handler is captured by copy, since the caller's reference need not outlive
        // setMapToolbarHandler.
        return [handler, event] { handler(event); };
    }

    std::shared_ptr<InterfaceViewsChannelManager> manager_;
    ReaderToolbarSourceHandler stateChanged_;
    ReaderToolbarSourceHandler panelRequested_;
};

} // namespace

void registerInterfaceViews(ContentInterfaceRegistry& registry,
                            ReaderDownloadService& downloadService,
                            std::function<std::unique_ptr<QSettings>()> makePreferences,
                            std::shared_ptr<ReaderImageLoading> imageLoader) {
    registry.registerInterface({ContentPage::home, false, [imageLoader] {
                                    return std::make_unique<HomeContentInterface>(
                                        new ChannelHomeViewController, imageLoader);
                                }});
    // The factory may run long after this function has returned, so it captures a plain pointer by
    // value. It does not own the service, which must outlive every use of the factory and the
    // controllers made with it.
    ReaderDownloadService* service = &downloadService;
    registry.registerInterface({ChannelViewKind::downloads, true, [service] {
                                    return std::make_unique<DownloadsContentInterface>(
                                        new DownloadsViewController(service));
                                }});
    // makePreferences is copied into the factory and called once for each controller, because
    // every EventsViewController takes sole ownership of its QSettings. The image loader, in
    // contrast, is one object shared with the Home interface.
    registry.registerInterface({ChannelViewKind::events, true, [makePreferences, imageLoader] {
                                    return std::make_unique<EventsContentInterface>(
                                        new EventsViewController(makePreferences()), imageLoader);
                                }});
    registry.registerInterface(
        {ChannelViewKind::map, false,
         [] { return std::make_unique<MapContentInterface>(new MapViewController); }});
}

} // namespace orrisweave
