#include "app/shell/content_area_toolbar_content.h"

#include "app/shell/content_view_controller.h"

namespace orrisweave {

ContentAreaToolbarContent::ContentAreaToolbarContent(ContentViewController& content)
    : ReaderToolbarContent(&content), content_(&content) {
    // Interfaces are made only when they are shown, so a switch announces both.
    connect(&content, &ContentViewController::activeInterfaceChanged, this,
            &ReaderToolbarContent::interfacesChanged);
}

ContentInterface* ContentAreaToolbarContent::madeInterface(const ContentInterfaceKind& kind) const {
    return content_ ? content_->madeInterface(kind) : nullptr;
}

} // namespace orrisweave
