#include "app/reading-views/search_interfaces.h"

#include "app/management/channel_manager.h"
#include "app/reading-views/channel_directory_origin.h"
#include "app/reading-views/channel_directory_view_controller.h"
#include "app/reading-views/search_view_controller.h"
#include "app/shell/reader_url_opener.h"
#include "core/network/url_session_channel_directory_client.h"

#include <QPointer>

namespace orrisweave {

namespace {

// Owns its controller until the content area embeds its widget, and then leaves it to the
// content area.
template <typename Controller> class EmbeddedController {
public:
    explicit EmbeddedController(Controller* controller) : controller_(controller) {}
    EmbeddedController(const EmbeddedController&) = delete;
    EmbeddedController& operator=(const EmbeddedController&) = delete;
    ~EmbeddedController() {
        if (!controller_.isNull() && controller_->parent() == nullptr) {
            delete controller_.data();
        }
    }

    Controller* get() const { return controller_.data(); }

private:
    QPointer<Controller> controller_;
};

class SearchInterface final : public ContentInterface {
public:
    SearchInterface() : controller_(new SearchViewController) {}

    QWidget* widget() override { return controller_.get(); }

    void configure(const ContentServices& services) override {
        manager_ = services.channelManager;
        if (services.urlOpener != nullptr && controller_.get() != nullptr) {
            // The content area keeps its opener for as long as the interfaces live.
            controller_.get()->setURLOpener(
                std::shared_ptr<ReaderURLOpener>(std::shared_ptr<void>(), services.urlOpener));
        }
    }

    void show(const ContentPresentation& presentation) override {
        SearchViewController* controller = controller_.get();
        if (controller == nullptr) {
            return;
        }
        std::shared_ptr<ChannelSearchSession> session;
        if (!manager_.isNull() && presentation.context) {
            session = manager_->searchSession(*presentation.context);
        }
        controller->attachSession(std::move(session));
    }

    void deactivateSurface() override {
        if (SearchViewController* controller = controller_.get()) {
            controller->deactivateSurface();
        }
    }

private:
    EmbeddedController<SearchViewController> controller_;
    QPointer<ChannelManager> manager_;
};

class DirectoryInterface final : public ContentInterface {
public:
    DirectoryInterface(std::shared_ptr<ChannelDirectoryClient> client,
                       std::function<void(ChannelURL)> addChannel)
        : controller_(
              new ChannelDirectoryViewController(std::move(client), std::move(addChannel))) {}

    QWidget* widget() override { return controller_.get(); }

    void configure(const ContentServices&) override {}

    // The first showing, and one after a load that was interrupted or failed, searches.
    void show(const ContentPresentation&) override {
        ChannelDirectoryViewController* controller = controller_.get();
        if (controller != nullptr && !controller->page() && !controller->isLoading()) {
            controller->search();
        }
    }

    void deactivateSurface() override {
        if (ChannelDirectoryViewController* controller = controller_.get()) {
            controller->deactivateSurface();
        }
    }

private:
    EmbeddedController<ChannelDirectoryViewController> controller_;
};

} // namespace

void registerSearchInterfaces(ContentInterfaceRegistry& registry,
                              const std::shared_ptr<QSettings>& preferences,
                              std::function<void(ChannelURL)> addChannel,
                              ChannelTransferConfiguration transfer) {
    registry.registerInterface(
        {ChannelViewKind::search, false, [] { return std::make_unique<SearchInterface>(); }});

    const ChannelURL origin =
        preferences ? channelDirectoryOrigin(*preferences) : channelDirectoryOrigin(QSettings());
    auto client = std::make_shared<URLSessionChannelDirectoryClient>(origin, std::move(transfer));
    registry.registerInterface(
        {ContentPage::directory, false, [client, addChannel = std::move(addChannel)] {
             return std::make_unique<DirectoryInterface>(client, addChannel);
         }});
}

} // namespace orrisweave
