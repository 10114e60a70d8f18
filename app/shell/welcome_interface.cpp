/*
 * Connects the welcome page to the content area that shows it. Registration hands over a factory,
 * which builds the page when called, and the page's two buttons call back into the area. The area
 * is held through QPointer throughout, so a callback or factory that outlives it does nothing or
 * returns null.
 */
#include "app/shell/welcome_interface.h"

#include "app/management/channel_manager.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/controller_content_interface.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/welcome_view_controller.h"

#include <QPointer>

namespace orrisweave {

namespace {

class WelcomeInterface final : public ControllerContentInterface<WelcomeViewController> {
public:
    // The base is initialised before area_, so both callbacks have copied `area` by the time it is
    // moved from.
    explicit WelcomeInterface(QPointer<ContentViewController> area)
        : ControllerContentInterface(new WelcomeViewController(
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
              readerPreferences())),
          area_(std::move(area)) {}

    void configure(const ContentServices&) override {
        // The page shares ownership of the content area's opener, so a link it is opening
        // survives a change of opener.
        if (controller() != nullptr && area_) {
            controller()->setURLOpener(area_->urlOpener());
        }
    }

    // The page shows the same content for every presentation.
    void show(const ContentPresentation&) override {}

private:
    QPointer<ContentViewController> area_;
};

} // namespace

// The factory captures a QPointer and not the reference, because it is stored and may run later.
void registerWelcomeInterface(ContentViewController& contentArea) {
    QPointer<ContentViewController> area(&contentArea);
    contentArea.registerInterface(ContentInterfaceRegistration{
        ContentPage::welcome, false, [area]() -> std::unique_ptr<ContentInterface> {
            if (!area) {
                return nullptr;
            }
            return std::make_unique<WelcomeInterface>(area);
        }});
}

} // namespace orrisweave
