/*
 * Connects the publication and content page controllers to the content area and the toolbar.
 * registerReadingInterfaces stores a factory for each of the two view kinds, and a factory wraps a
 * new controller in its interface object. configure passes the services on to the controller, and
 * show then forwards what is to be presented. The shared base class serves the toolbar's text size
 * items through the controller's article reader. The controller may be gone by the time a call
 * arrives, so the methods check for it first.
 */
#include "app/reading-views/reading_interfaces.h"

#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/channel_manager_refreshing.h"
#include "app/reading-views/content_page_view_controller.h"
#include "app/reading-views/publication_view_controller.h"
#include "app/shell/borrowed_service.h"
#include "app/shell/controller_content_interface.h"
#include "app/shell/reader_toolbar_source_handler.h"
#include "app/shell/reader_toolbar_sources.h"
#include "app/shell/reader_url_opener.h"

namespace orrisweave {
namespace {

// The refresh adapter the reader holds weakly lives as long as the interface.
std::shared_ptr<ChannelRefreshing> refreshingOver(ChannelManager* manager) {
    // Without a manager there is no adapter, and the reader is given an empty pointer.
    if (manager == nullptr) {
        return nullptr;
    }
    return std::make_shared<ChannelManagerRefreshing>(manager);
}

// An interface whose controller shows articles through an article reader, as the toolbar's text
// size items see it.
template <typename Controller>
class ArticleReaderContentInterface : public ControllerContentInterface<Controller>,
                                      public ReaderToolbarArticleText {
public:
    // The controller is used at once to reach its reader, so it must not be null here, unlike in
    // the later calls, which allow for a missing one.
    explicit ArticleReaderContentInterface(Controller* controller)
        : ControllerContentInterface<Controller>(controller) {
        selectionChanged_.followNotification(
            ArticleReaderViewController::selectionDidChangeNotification,
            controller->articleReader());
    }

    bool hasSelectedArticle() const override {
        // A missing controller counts as no selected article.
        const ArticleReaderViewController* reader = articleReader();
        return reader != nullptr && reader->hasSelectedArticle();
    }
    void changeArticleTextSize(ReaderTextSizeStep step) override {
        ArticleReaderViewController* reader = articleReader();
        if (reader == nullptr) {
            return;
        }
        // Any step other than larger makes the text smaller.
        if (step == ReaderTextSizeStep::larger) {
            reader->zoomIn();
        } else {
            reader->zoomOut();
        }
    }
    void setArticleSelectionHandler(std::function<void()> handler) override {
        selectionChanged_.setHandler(std::move(handler));
    }

private:
    ArticleReaderViewController* articleReader() const {
        // The base class depends on the template parameter, so without this-> the compiler would
        // not look for controller() there.
        const Controller* shown = this->controller();
        return shown != nullptr ? shown->articleReader() : nullptr;
    }

    ReaderToolbarSourceHandler selectionChanged_;
};

class PublicationContentInterface final
    : public ArticleReaderContentInterface<PublicationViewController> {
public:
    // The image loader is only kept here; it reaches the controller in configure.
    PublicationContentInterface(PublicationViewController* controller,
                                std::shared_ptr<ReaderImageLoading> imageLoader)
        : ArticleReaderContentInterface(controller), imageLoader_(std::move(imageLoader)) {}

    void configure(const ContentServices& services) override {
        PublicationViewController* publication = controller();
        if (publication == nullptr) {
            return;
        }
        // The member is what keeps the adapter alive, since the controller takes a weak pointer: a
        // local one would expire when configure returns. Configuring again replaces the adapter,
        // and the new one has to be passed on as below.
        refreshing_ = refreshingOver(services.channelManager);
        publication->setChannelManager(refreshing_);
        publication->setURLOpener(borrowedService(services.urlOpener));
        // Has to come before show, because the controller gives its loader to the rows when it
        // lists posts. A null loader leaves the controller with the shared one.
        publication->setImageLoader(imageLoader_);
    }

    void show(const ContentPresentation& presentation) override {
        // A publication needs both the snapshot and the view, as its posts and their addresses
        // come from the two together. If either is missing, the call does nothing and the present
        // content stays.
        if (controller() != nullptr && presentation.snapshot && presentation.view) {
            controller()->showPublication(*presentation.snapshot, *presentation.view,
                                          presentation.manifestURL,
                                          presentation.answersRequestedRefresh);
        }
    }

private:
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    std::shared_ptr<ChannelRefreshing> refreshing_;
};

// The content page counterpart has no list of posts and so needs no image loader; its services go
// straight to the article reader.
class ContentPageContentInterface final
    : public ArticleReaderContentInterface<ContentPageViewController> {
public:
    using ArticleReaderContentInterface::ArticleReaderContentInterface;

    void configure(const ContentServices& services) override {
        if (controller() == nullptr) {
            return;
        }
        // Held here for the same reason as in the publication's interface: the setter below takes
        // only a weak pointer.
        refreshing_ = refreshingOver(services.channelManager);
        controller()->articleReader()->setChannelManager(refreshing_);
        controller()->articleReader()->setURLOpener(borrowedService(services.urlOpener));
    }

    void show(const ContentPresentation& presentation) override {
        // The view is enough here; unlike a publication, a content page is shown without the
        // snapshot.
        if (controller() != nullptr && presentation.view) {
            controller()->showContentPage(*presentation.view, presentation.manifestURL,
                                          presentation.answersRequestedRefresh);
        }
    }

private:
    std::shared_ptr<ChannelRefreshing> refreshing_;
};

} // namespace

// The factories run after this call has returned, so they capture their arguments by value.
// Interfaces made later thus share the same preferences and image loader, while each controller
// starts with a PublicationArticleCache and a copy of the transfer configuration of its own.
void registerReadingInterfaces(ContentInterfaceRegistry& registry,
                               std::shared_ptr<QSettings> preferences,
                               std::shared_ptr<ReaderImageLoading> imageLoader,
                               ChannelTransferConfiguration transfer) {
    registry.registerInterface(
        {ChannelViewKind::publication, true, [preferences, imageLoader, transfer] {
             // Each run makes a new controller together with its interface, so two interfaces
             // never share one.
             return std::make_unique<PublicationContentInterface>(
                 new PublicationViewController(preferences, PublicationArticleCache(), transfer),
                 imageLoader);
         }});
    registry.registerInterface(
        {ChannelViewKind::contentPage, false, [preferences, transfer] {
             return std::make_unique<ContentPageContentInterface>(
                 new ContentPageViewController(preferences, PublicationArticleCache(), transfer));
         }});
}

} // namespace orrisweave
