#pragma once

#include "app/shell/reader_vertical_scroll_view.h"

#include <optional>

namespace orrisweave {

// The scroll view of detail panes. It keeps its document (the scroll area's widget) exactly as
// wide as the visible area, so detail content wraps instead of scrolling sideways, and as tall
// as the content needs at that width.
//
// The owner sets a provisional document width; once the visible area is wider than 40 pixels the
// width follows it. A visible area of 40 pixels or less (a pane being laid out, or collapsed)
// never changes the width. Without a document width the view lays out as a plain scroll area.
class ReaderDetailScrollView : public ReaderVerticalScrollView {
    Q_OBJECT

public:
    explicit ReaderDetailScrollView(QWidget* parent = nullptr);

    std::optional<int> documentWidth() const { return documentWidth_; }
    void setDocumentWidth(std::optional<int> width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Brings the document width up to date and sizes the document for it.
    void tile();

    std::optional<int> documentWidth_;
    bool tiling_ = false;
};

} // namespace orrisweave
