#pragma once

#include "app/collections/reader_image_view.h"
#include "core/reading/placement_presentation.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace orrisweave {

class ReaderRowLabel;

// What both placement rows share: the published image (or its fallback symbol) on the leading
// side, a column of text lines centred vertically beside it, and an optional accessory at the
// trailing edge. A row is built for one request of its table and never updated in place: a
// changed row is built anew. Its tool tip joins the title, the meta text, the subtitle as
// written (line breaks kept) and the link error message, each where it exists.
class PlacementCellView : public QWidget {
    Q_OBJECT

public:
    // The image view; the table's row builder gives it its content.
    ReaderImageView* mediaView() const { return mediaView_; }
    // The title label (the row's text field).
    ReaderRowLabel* textField() const { return title_; }
    const std::vector<ReaderRowLabel*>& textLines() const { return lines_; }
    QWidget* accessory() const { return accessory_; }

protected:
    struct Geometry {
        int imageSide;
        // From the trailing edge to the text column.
        int trailingInset;
        bool hasAccessory;
    };

    PlacementCellView(const QString& symbol, Geometry geometry);

    ReaderRowLabel* addLine(const QString& text, int readerSize, QFont::Weight weight,
                            int maximumLines, QPalette::ColorRole color);
    // The error line: a fixed text whose tool tip is the whole message.
    void addLinkErrorLine(const QString& message);
    void setAccessory(QWidget* accessory);
    void setRowToolTip(const std::vector<std::optional<QString>>& parts);

    void resizeEvent(QResizeEvent* event) override;

private:
    ReaderImageView* mediaView_;
    ReaderRowLabel* title_ = nullptr;
    std::vector<ReaderRowLabel*> lines_;
    QWidget* accessory_ = nullptr;
    Geometry geometry_;
};

// A Browse row: a 40-pixel image, the title (reader size 16, medium), a meta line (the record's
// type, or the link's host), a summary of at most two lines (normalizedSummary), the link error
// line, and a chevron for a collection. Named "browse-placement-" + the placement's UUID.
class BrowseCellView final : public PlacementCellView {
    Q_OBJECT

public:
    BrowseCellView(const ChannelPlacementPresentation& placement,
                   const std::optional<QString>& linkError);
};

// A Bookmarks row: a 32-pixel image, the title (reader size 13, medium), the meta text and the
// subtitle on one line each (line breaks turned into spaces), the link error line, and at the
// trailing edge the "open-row-link" button for a placement with a link, else a chevron for a
// collection, else an empty space. Named "bookmark-placement-" + the placement's UUID.
class BookmarkCellView final : public PlacementCellView {
    Q_OBJECT

public:
    BookmarkCellView(const ChannelPlacementPresentation& placement,
                     const std::optional<QString>& linkError, std::function<void()> openLink);
};

} // namespace orrisweave
