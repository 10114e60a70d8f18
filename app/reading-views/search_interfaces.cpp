/*
 * Makes the Search and Channel directory interfaces and registers a factory for each. Both wrap a
 * controller that the content area shows, and they check that it still exists before using it.
 * Search gets the Channel manager and the URL opener through configure, which has to come before
 * show, because show asks that manager for the session. The directory gets its client and its add
 * action when it is made, starts its own search on show and passes the toolbar's requests on to
 * its controller.
 */
#include "app/reading-views/search_interfaces.h"

#include "app/management/channel_manager.h"
#include "app/reading-views/channel_directory_origin.h"
#include "app/reading-views/channel_directory_view_controller.h"
#include "app/reading-views/search_view_controller.h"
#include "app/shell/borrowed_service.h"
#include "app/shell/controller_content_interface.h"
#include "app/shell/reader_toolbar_source_handler.h"
#include "app/shell/reader_toolbar_sources.h"
#include "app/shell/reader_url_opener.h"
#include "core/network/url_session_channel_directory_client.h"

#include <QPointer>

namespace orrisweave {

namespace {

class SearchContentInterface final : public ControllerContentInterface<SearchViewController> {
public:
    SearchContentInterface() : ControllerContentInterface(new SearchViewController) {}

    void configure(const ContentServices& services) override {
        // Held through a QPointer, so a manager that has been destroyed reads as null and show
        // attaches no session.
        manager_ = services.channelManager;
        // Without an opener in the services the controller keeps the one it already has.
        if (controller() != nullptr && services.urlOpener != nullptr) {
            controller()->setURLOpener(borrowedService(services.urlOpener));
        }
    }

    // Every showing attaches the session of the shown view, also when only the reading context
    // changed; the same session again keeps the selection and scroll position.
    void show(const ContentPresentation& presentation) override {
        if (controller() == nullptr) {
            return;
        }
        std::shared_ptr<ChannelSearchSession> session;
        if (!manager_.isNull() && presentation.context) {
            session = manager_->searchSession(*presentation.context);
        }
        // A null session is attached too; otherwise a view without a reading context would go on
        // showing the results of the view before it.
        controller()->attachSession(std::move(session));
    }

private:
    QPointer<ChannelManager> manager_;
};

// Also the toolbar's source for paging and adding, announced through the controller's
// "ChannelDirectoryViewController.stateDidChange".
class DirectoryContentInterface final
    : public ControllerContentInterface<ChannelDirectoryViewController>,
      public ReaderToolbarDirectory {
public:
    DirectoryContentInterface(std::shared_ptr<ChannelDirectoryClient> client,
                              std::function<void(ChannelURL)> addChannel)
        : ControllerContentInterface(
              new ChannelDirectoryViewController(std::move(client), std::move(addChannel))) {
        // The base class has made the controller by now, so it can be named as the object whose
        // notifications are followed.
        stateChanged_.followNotification(
            QString(ChannelDirectoryViewController::stateDidChangeNotification), controller());
    }

    void configure(const ContentServices&) override {}

    // The first showing, and one after a load that was interrupted or failed, searches.
    void show(const ContentPresentation&) override {
        ChannelDirectoryViewController* directory = controller();
        // A page already loaded stays as the reader left it, and a load under way is not started a
        // second time.
        if (directory != nullptr && !directory->page() && !directory->isLoading()) {
            directory->search();
        }
    }

    ReaderDirectoryToolbarState directoryToolbarState() const override {
        const ChannelDirectoryViewController* directory = controller();
        if (directory == nullptr) {
            return {};
        }
        // Filled by position, so the order here has to match the fields of the state: previous,
        // next, add.
        return {directory->canGoPrevious(), directory->canGoNext(), directory->canAddChannel()};
    }

    void loadAdjacentDirectoryPage(ReaderPageDirection direction) override {
        if (ChannelDirectoryViewController* directory = controller()) {
            if (direction == ReaderPageDirection::previous) {
                directory->previousPage();
            } else {
                directory->nextPage();
            }
        }
    }

    void addSelectedDirectoryChannel() override {
        if (ChannelDirectoryViewController* directory = controller()) {
            directory->addSelectedChannel();
        }
    }

    void setDirectoryStateHandler(std::function<void()> handler) override {
        stateChanged_.setHandler(std::move(handler));
    }

private:
    ReaderToolbarSourceHandler stateChanged_;
};

} // namespace

void registerSearchInterfaces(ContentInterfaceRegistry& registry,
                              const std::shared_ptr<QSettings>& preferences,
                              std::function<void(ChannelURL)> addChannel,
                              ChannelTransferConfiguration transfer) {
    registry.registerInterface({ChannelViewKind::search, false,
                                [] { return std::make_unique<SearchContentInterface>(); }});

    // Without a preferences store the origin is looked up in a default QSettings, so registering
    // works with a null pointer as well.
    const ChannelURL origin =
        preferences ? channelDirectoryOrigin(*preferences) : channelDirectoryOrigin(QSettings());
    auto client = std::make_shared<URLSessionChannelDirectoryClient>(origin, std::move(transfer));
    // The factory holds the shared client and copies both captures into the interface it makes.
    // Moving addChannel out at that point would leave a second interface without an add action.
    registry.registerInterface(
        {ContentPage::directory, false, [client, addChannel = std::move(addChannel)] {
             return std::make_unique<DirectoryContentInterface>(client, addChannel);
         }});
}

} // namespace orrisweave
