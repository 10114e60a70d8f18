#include "app/shell/welcome_interface.h"

#include "app/management/channel_manager.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/welcome_view_controller.h"

#include <QPointer>

namespace orrisweave {

namespace {

class WelcomeInterface final : public ContentInterface {
public:
    explicit WelcomeInterface(ContentViewController& contentArea) {
        QPointer<ContentViewController> area(&contentArea);
        page_ = new WelcomeViewController(
            [area] {
                if (area && area->channelManager()) {
                    area->channelManager()->setSidebarSelection(
                        ChannelSidebarSelection::directory());
                }
            },
            [area] {
                if (area) {
                    area->addChannel();
                }
            },
            readerPreferences());
        area_ = area;
    }

    ~WelcomeInterface() override {
        // Owned by the content area once embedded; a page never embedded is this object's.
        if (page_ && page_->parent() == nullptr) {
            delete page_;
        }
    }

    QWidget* widget() override { return page_; }

    void configure(const ContentServices&) override {
        // The page shares the content area's opener, which outlives any link it opens.
        if (page_ && area_) {
            page_->setURLOpener(area_->urlOpener());
        }
    }

    void show(const ContentPresentation&) override {}

    void deactivateSurface() override {
        if (page_) {
            page_->deactivateSurface();
        }
    }

private:
    QPointer<WelcomeViewController> page_;
    QPointer<ContentViewController> area_;
};

} // namespace

void registerWelcomeInterface(ContentViewController& contentArea) {
    QPointer<ContentViewController> area(&contentArea);
    contentArea.registerInterface(ContentInterfaceRegistration{
        ContentPage::welcome, false, [area]() -> std::unique_ptr<ContentInterface> {
            if (!area) {
                return nullptr;
            }
            return std::make_unique<WelcomeInterface>(*area);
        }});
}

} // namespace orrisweave
