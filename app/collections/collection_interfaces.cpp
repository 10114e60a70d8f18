/*
 * Connects the Bookmarks and Browse controllers to the content area through one adapter class.
 * Registration only stores a factory for each kind; calling it makes the controller and its
 * adapter together. Services, presentations and the list of known channels then reach the
 * controller through the adapter.
 */
#include "app/collections/collection_interfaces.h"

#include "app/collections/channel_manager_collection_navigating.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/shell/borrowed_service.h"
#include "app/shell/controller_content_interface.h"
#include "app/shell/reader_url_opener.h"

#include <unordered_set>

namespace orrisweave {
namespace {

// Serves both kinds, because it uses the controller only through the base class they share.
// controller() can be null, so every override tests it first.
class CollectionContentInterface final
    : public ControllerContentInterface<ReaderCollectionViewController> {
public:
    CollectionContentInterface(ReaderCollectionViewController* controller,
                               std::shared_ptr<ReaderImageLoading> imageLoader)
        : ControllerContentInterface(controller), imageLoader_(std::move(imageLoader)) {}

    void configure(const ContentServices& services) override {
        ReaderCollectionViewController* browser = controller();
        if (browser == nullptr) {
            return;
        }
        // Stays null without a channel manager and is still handed over, so the controller is told
        // that there is none.
        std::shared_ptr<ReaderCollectionNavigating> navigating;
        if (services.channelManager != nullptr) {
            navigating =
                std::make_shared<ChannelManagerCollectionNavigating>(services.channelManager);
        }
        browser->setChannelManager(std::move(navigating));
        browser->setURLOpener(borrowedService(services.urlOpener));
        browser->setImageLoader(imageLoader_);
    }

    void show(const ContentPresentation& presentation) override {
        // Without a reading presentation the controller is not called at all.
        if (controller() != nullptr && presentation.presentation) {
            controller()->present(*presentation.presentation);
        }
    }

    void pruneState(const QSet<QUuid>& listedChannelIDs) override {
        // The controller takes a standard set with its own hash, so the Qt set is copied over.
        if (controller() != nullptr) {
            controller()->pruneState(std::unordered_set<QUuid, UUIDHash>(listedChannelIDs.begin(),
                                                                         listedChannelIDs.end()));
        }
    }

private:
    std::shared_ptr<ReaderImageLoading> imageLoader_;
};

} // namespace

void registerCollectionInterfaces(ContentInterfaceRegistry& registry,
                                  std::shared_ptr<QSettings> preferences,
                                  std::shared_ptr<ReaderImageLoading> imageLoader) {
    // The lambda shares ownership of the store and the loader, so both outlive this call, and each
    // run makes a new controller.
    registry.registerInterface({ChannelViewKind::bookmarks, true, [preferences, imageLoader] {
                                    return std::make_unique<CollectionContentInterface>(
                                        new BookmarksViewController(preferences), imageLoader);
                                }});
    registry.registerInterface({ChannelViewKind::browse, true, [preferences, imageLoader] {
                                    return std::make_unique<CollectionContentInterface>(
                                        new BrowseViewController(preferences), imageLoader);
                                }});
}

} // namespace orrisweave
