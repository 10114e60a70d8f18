/*
 * Builds the Browse and Bookmarks rows as widgets whose children are placed by hand. Each row
 * class picks a symbol and a geometry, then adds its lines, accessory and tool tip through the
 * shared base, which positions them on every resize. Lines stack in the order they were added. The
 * row height functions count the same lines with the same fonts and spacing, so a line added or
 * resized here needs the matching change there.
 */
#include "app/collections/placement_cell_views.h"

#include "app/collections/placement_row_metrics.h"
#include "app/collections/reader_row_label.h"
#include "app/collections/reader_symbols.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_symbol_icon.h"
#include "app/shell/reader_text_size.h"
#include "core/model/uuid_text.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The text column starts at inset + image + gap: 12 + 40 + 10 = 62 in a Browse row, 12 + 32 + 10 =
// 54 in a Bookmarks row.
constexpr int leadingInset = 12;
constexpr int imageToText = 10;
// Has to equal the spacing used by the row height functions, or the lines no longer fit the height
// they are given.
constexpr int lineSpacing = 2;
constexpr int accessoryWidth = 20;
constexpr int accessoryHeight = 24;
constexpr int accessoryInset = 12;

QFont rowFont(int readerSize, QFont::Weight weight) {
    QFont font = readerFont(readerSize);
    font.setWeight(weight);
    return font;
}

// A collection is recognised first; a placement that is neither a collection nor a record gets the
// external page symbol.
QString browseSymbol(const ChannelPlacementPresentation& placement) {
    if (placement.collection() != nullptr) {
        return reader_symbols::folder();
    }
    return placement.record() ? reader_symbols::document() : reader_symbols::externalPage();
}

// Here the link decides, not the record: a record with a link shows the link symbol, while Browse
// shows it as a document.
QString bookmarkSymbol(const ChannelPlacementPresentation& placement) {
    if (placement.collection() != nullptr) {
        return reader_symbols::folder();
    }
    return placement.primaryActionURL() ? reader_symbols::link() : reader_symbols::document();
}

QWidget* chevron(QWidget* parent) {
    return new ReaderSymbolView(reader_symbols::chevron(), QPalette::PlaceholderText, parent);
}

} // namespace

PlacementCellView::PlacementCellView(const QString& symbol, Geometry geometry)
    : mediaView_(new ReaderImageView(symbol, this)), geometry_(geometry) {
    mediaView_->setScaling(ReaderImageView::Scaling::proportionallyDown);
    mediaView_->setFocusPolicy(Qt::NoFocus);
}

// The first line added becomes the title that textField() returns, so a row must add its title
// before any other line. The label is a child of the row and is deleted with it, which is why
// `lines_` can hold plain pointers.
ReaderRowLabel* PlacementCellView::addLine(const QString& text, int readerSize,
                                           QFont::Weight weight, int maximumLines,
                                           QPalette::ColorRole color) {
    auto* label = new ReaderRowLabel(text, rowFont(readerSize, weight), maximumLines, color, this);
    if (title_ == nullptr) {
        title_ = label;
    }
    lines_.push_back(label);
    return label;
}

void PlacementCellView::addLinkErrorLine(const QString& message) {
    // One line at reader size 12, which is what both row height functions add for an error.
    ReaderRowLabel* line =
        addLine(linkErrorLineText(), 12, QFont::Normal, 1, QPalette::PlaceholderText);
    line->setObjectName(u"row-link-error"_s);
    setPlainToolTip(*line, message);
    // The line answers tool tips; clicks still reach the row through it.
    line->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

// Only notes the widget for resizeEvent. It does not take it as a child, so the caller has to
// create it with this row as its parent.
void PlacementCellView::setAccessory(QWidget* accessory) {
    accessory_ = accessory;
}

// Absent parts are skipped, while a part that is present but empty still takes a line of its own.
void PlacementCellView::setRowToolTip(const std::vector<std::optional<QString>>& parts) {
    QStringList present;
    for (const std::optional<QString>& part : parts) {
        if (part) {
            present.append(*part);
        }
    }
    setPlainToolTip(*this, present.join(u'\n'));
}

// Laid out by hand, as the row height rules describe it, so a row costs no layout pass.
void PlacementCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int side = geometry_.imageSide;
    mediaView_->setGeometry(leadingInset, (height() - side) / 2, side, side);
    const int left = leadingInset + side + imageToText;
    // A Browse collection row 300 wide leaves 300 - 62 - 38 = 200 for text, the width
    // summaryTextWidth() gives for it. The minimum of 1 covers rows narrower than their insets.
    const int textWidth = std::max(1, width() - left - geometry_.trailingInset);
    int stackHeight = 0;
    std::vector<int> heights;
    for (ReaderRowLabel* line : lines_) {
        heights.push_back(line->heightForWidth(textWidth));
        stackHeight += heights.back();
    }
    // Spacing goes between lines only, so three lines get 2 × 2 = 4 pixels. The cast comes before
    // the subtraction because the unsigned size would wrap around with no lines.
    stackHeight += lineSpacing * std::max(0, static_cast<int>(lines_.size()) - 1);
    int top = (height() - stackHeight) / 2;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        lines_[i]->setGeometry(left, top, textWidth, heights[i]);
        top += heights[i] + lineSpacing;
    }
    if (accessory_ != nullptr) {
        // The accessory takes the last 12 + 20 = 32 pixels, so a trailing inset of 38 keeps 6
        // pixels between it and the text.
        accessory_->setGeometry(width() - accessoryInset - accessoryWidth,
                                (height() - accessoryHeight) / 2, accessoryWidth, accessoryHeight);
    }
}

BrowseCellView::BrowseCellView(const ChannelPlacementPresentation& placement,
                               const std::optional<QString>& linkError)
    : PlacementCellView(browseSymbol(placement), {40, placement.collection() != nullptr ? 38 : 18,
                                                  placement.collection() != nullptr}) {
    setObjectName(u"browse-placement-"_s + upperCaseUUIDText(placement.id()));
    setAccessibleName(accessibleText(placement.title()));
    addLine(placement.title(), 16, QFont::Medium, 1, QPalette::WindowText)
        ->setObjectName(u"browse-row-title"_s);
    const std::optional<QString> meta = browseMetaText(placement);
    if (meta) {
        addLine(*meta, 13, QFont::Normal, 1, QPalette::PlaceholderText)
            ->setObjectName(u"browse-row-meta"_s);
    }
    // The limit of two lines is also the most that browseRowHeight() reserves for a summary.
    if (const std::optional<QString> summary = normalizedSummary(placement)) {
        addLine(*summary, 13, QFont::Normal, 2, QPalette::PlaceholderText)
            ->setObjectName(u"browse-row-summary"_s);
    }
    if (linkError) {
        addLinkErrorLine(*linkError);
    }
    if (placement.collection() != nullptr) {
        setAccessory(chevron(this));
    }
    setRowToolTip({placement.title(), meta, placement.subtitle(), linkError});
}

// The trailing inset is the accessory's inset and width plus a gap of 6. It is the same for all
// Bookmarks rows, so their text columns end at the same distance from the edge.
BookmarkCellView::BookmarkCellView(const ChannelPlacementPresentation& placement,
                                   const std::optional<QString>& linkError,
                                   std::function<void()> openLink)
    : PlacementCellView(bookmarkSymbol(placement), {32, 12 + 20 + 6, true}) {
    setObjectName(u"bookmark-placement-"_s + upperCaseUUIDText(placement.id()));
    setAccessibleName(accessibleText(placement.title()));
    addLine(placement.title(), 13, QFont::Medium, 1, QPalette::WindowText)
        ->setObjectName(u"bookmark-row-title"_s);
    const QString meta = bookmarkMetaText(placement);
    const std::optional<QString> subtitle = placement.subtitle();
    // The same list that bookmarkRowDetails() joins for accessibility, so the shown and the spoken
    // text agree.
    for (const QString& line : bookmarkSecondaryLines(placement)) {
        addLine(line, 12, QFont::Normal, 1, QPalette::PlaceholderText);
    }
    if (linkError) {
        addLinkErrorLine(*linkError);
    }
    // The link is tested before the collection, so a collection that has a link shows the button
    // and no chevron. `openLink` is used only in this branch.
    if (placement.primaryActionURL()) {
        auto* button = new ReaderActionButton(QString(), std::move(openLink), this);
        button->setObjectName(u"open-row-link"_s);
        button->setIcon(readerSymbolIcon(reader_symbols::openOutside()));
        // Without an icon the button would be blank, so it falls back to a word.
        if (button->icon().isNull()) {
            button->setText(u"Open"_s);
        }
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(openRowLinkLabel(placement));
        setAccessory(button);
    } else if (placement.collection() != nullptr) {
        setAccessory(chevron(this));
    } else {
        setAccessory(new QWidget(this));
    }
    setRowToolTip({placement.title(), meta, subtitle, linkError});
}

} // namespace orrisweave
