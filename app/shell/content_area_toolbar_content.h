#pragma once

#include "app/shell/reader_toolbar_sources.h"

#include <QPointer>

namespace orrisweave {

class ContentViewController;

// The content area as the toolbar sees it: the interfaces it has made, and a signal whenever it
// makes one or switches the one it shows. Owned by the content area.
class ContentAreaToolbarContent final : public ReaderToolbarContent {
    Q_OBJECT

public:
    explicit ContentAreaToolbarContent(ContentViewController& content);

    ContentInterface* madeInterface(const ContentInterfaceKind& kind) const override;

private:
    QPointer<ContentViewController> content_;
};

} // namespace orrisweave
