#pragma once

#include <QWidget>

namespace orrisweave {

// The plain container that scrolling detail panes and the welcome page use as their document:
// content is placed from the top down. Qt's coordinates already run top-down, so this is a plain
// widget; it exists so that those panes name the same container.
class ReaderFlippedView : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace orrisweave
