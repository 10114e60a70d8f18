/*
 * Chooses the markers a frame shows by working from the topmost down and keeping a bit mask of the
 * pixels covered so far. MapMarkerLayout::place hands the entries to a Placer, which turns each
 * copy of a pin into a whole-pixel anchor and drops it if its balloon would cover no new pixel.
 * Otherwise the balloon goes into one mask and its title into another. The order matters: each
 * test needs a mask that holds just what lies above. The balloon's geometry comes from
 * MapMarkerMetrics.
 */
#include "app/interface-views/map_marker_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orrisweave {

namespace {

// The pixels a balloon covers, row by row from the top of its box: a pixel belongs to it when
// its centre is inside the outline.
struct MarkerShape {
    // Columns from the left of the box, both ends included. The default, 0 to -1, is an empty row
    // and stays empty when the box's x is added to both ends.
    struct Span {
        int first = 0;
        int last = -1;
    };
    std::vector<Span> rows;

    static MarkerShape make(bool selected) {
        MarkerShape shape;
        const int width = MapMarkerMetrics::widthOf(selected);
        for (int row = 0; row < MapMarkerMetrics::heightOf(selected); ++row) {
            const double half = MapMarkerMetrics::halfWidthAt(row + 0.5, selected);
            Span span;
            if (half >= 0) {
                // Column c has its centre at c + 0.5, hence the 0.5 in both roundings. In row 14
                // of the small balloon half is 12.99, which gives columns 1 to 26 of 28.
                span.first = int(std::ceil(width * 0.5 - half - 0.5));
                span.last = int(std::floor(width * 0.5 + half - 0.5));
            }
            shape.rows.push_back(span);
        }
        return shape;
    }
};

const MarkerShape& shapeOf(bool selected) {
    static const std::array<MarkerShape, 2> shapes{MarkerShape::make(false),
                                                   MarkerShape::make(true)};
    return shapes[selected ? 1 : 0];
}

// Rows of bits, 64 to a word, with tests and updates on runs of bits within a row.
class BitRows {
public:
    BitRows(int columns, int rows)
        : columns_(std::max(1, columns)), rows_(std::max(1, rows)),
          wordsPerRow_((columns_ + 63) / 64), bits_(std::size_t(wordsPerRow_) * rows_, 0) {}

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // Whether the bits x0 to x1 of row y (clipped to the row) are all set; true for none.
    bool all(int y, int x0, int x1) const {
        return forWords(y, x0, x1, [this](std::size_t index, std::uint64_t mask) {
            return (bits_[index] & mask) == mask;
        });
    }

    bool any(int y, int x0, int x1) const {
        return !forWords(y, x0, x1, [this](std::size_t index, std::uint64_t mask) {
            return (bits_[index] & mask) == 0;
        });
    }

    void set(int y, int x0, int x1) {
        forWords(y, x0, x1, [this](std::size_t index, std::uint64_t mask) {
            bits_[index] |= mask;
            return true;
        });
    }

private:
    // The bits of word `word` for the columns x0 to x1 (x0 <= x1, both in the row).
    static std::uint64_t maskFor(int word, int x0, int x1) {
        const int first = std::max(x0 - word * 64, 0);
        const int last = std::min(x1 - word * 64, 63);
        // For columns 60 to 70, word 0 gives bits 60 to 63 and word 1 gives bits 0 to 6. A last
        // bit of 63 has its own case because shifting a 64-bit value by 64 is undefined.
        const std::uint64_t upTo =
            last == 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (last + 1)) - 1;
        return upTo & ~((std::uint64_t(1) << first) - 1);
    }

    // Runs the action on each word until it returns false. Only the columns are clipped: y must
    // already be a row of the mask, which the callers see to.
    template <typename Action> bool forWords(int y, int x0, int x1, Action action) const {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, columns_ - 1);
        if (x0 > x1) {
            return true;
        }
        const std::size_t base = std::size_t(y) * wordsPerRow_;
        for (int word = x0 / 64; word <= x1 / 64; ++word) {
            if (!action(base + word, maskFor(word, x0, x1))) {
                return false;
            }
        }
        return true;
    }

    // The order of these members matters: wordsPerRow_ is computed from columns_, and bits_ from
    // wordsPerRow_ and rows_.
    int columns_;
    int rows_;
    int wordsPerRow_;
    std::vector<std::uint64_t> bits_;
};

// Rounds down for negative values too, where plain division rounds towards zero. A 28-pixel box at
// x = -28 ends at pixel -1, which is in block -1 and not block 0, so it touches no block of the
// view.
int floorDivide(int value, int divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// One bit per pixel of the view, and beside it one bit per block of 8 by 8 pixels that are all
// set, so that a shape over full blocks (most shapes, once the view is crowded) is found hidden
// without looking at its pixels.
class PixelMask {
public:
    static constexpr int blockSide = 8;

    explicit PixelMask(QSize size)
        : pixels_(size.width(), size.height()),
          blocks_((pixels_.columns() + blockSide - 1) / blockSide,
                  (pixels_.rows() + blockSide - 1) / blockSide) {}

    // Whether every pixel of the shape inside the view is set already.
    bool hides(const MarkerShape& shape, QPoint topLeft, QSize box) const {
        // Full blocks under the whole box prove the shape hidden; otherwise its rows decide, since
        // the box's corners lie outside the balloon. A box wholly off the view has an empty range,
        // which counts as full, so its marker is hidden.
        const BlockRange range = blocksOf(topLeft, box);
        bool blocksFull = true;
        for (int row = range.r0; row <= range.r1 && blocksFull; ++row) {
            blocksFull = blocks_.all(row, range.c0, range.c1);
        }
        if (blocksFull) {
            return true;
        }
        for (std::size_t row = 0; row < shape.rows.size(); ++row) {
            const int y = topLeft.y() + int(row);
            if (y < 0 || y >= pixels_.rows()) {
                continue;
            }
            const MarkerShape::Span& span = shape.rows[row];
            if (!pixels_.all(y, topLeft.x() + span.first, topLeft.x() + span.last)) {
                return false;
            }
        }
        return true;
    }

    void add(const MarkerShape& shape, QPoint topLeft, QSize box) {
        for (std::size_t row = 0; row < shape.rows.size(); ++row) {
            const int y = topLeft.y() + int(row);
            if (y >= 0 && y < pixels_.rows()) {
                const MarkerShape::Span& span = shape.rows[row];
                pixels_.set(y, topLeft.x() + span.first, topLeft.x() + span.last);
            }
        }
        // Only blocks under the box can have become full, and only after the pixels above are set,
        // so they are tested last.
        const BlockRange range = blocksOf(topLeft, box);
        for (int row = range.r0; row <= range.r1; ++row) {
            for (int column = range.c0; column <= range.c1; ++column) {
                if (blockIsFull(column, row)) {
                    blocks_.set(row, column, column);
                }
            }
        }
    }

    bool anyIn(const QRectF& rect) const {
        const PixelRange range = pixelsOf(rect);
        for (int y = range.y0; y <= range.y1; ++y) {
            if (pixels_.any(y, range.x0, range.x1)) {
                return true;
            }
        }
        return false;
    }

    void addRect(const QRectF& rect) {
        const PixelRange range = pixelsOf(rect);
        for (int y = range.y0; y <= range.y1; ++y) {
            pixels_.set(y, range.x0, range.x1);
        }
    }

private:
    struct BlockRange {
        int c0, c1, r0, r1;
    };
    struct PixelRange {
        int x0, x1, y0, y1;
    };

    // The blocks the box touches inside the view.
    BlockRange blocksOf(QPoint topLeft, QSize box) const {
        return {
            std::max(0, floorDivide(topLeft.x(), blockSide)),
            std::min(blocks_.columns() - 1, floorDivide(topLeft.x() + box.width() - 1, blockSide)),
            std::max(0, floorDivide(topLeft.y(), blockSide)),
            std::min(blocks_.rows() - 1, floorDivide(topLeft.y() + box.height() - 1, blockSide))};
    }

    // A block cut off by the view's edge is full when its pixels inside the view are set: all
    // clips the columns, y1 the rows.
    bool blockIsFull(int column, int row) const {
        const int x0 = column * blockSide;
        const int y1 = std::min((row + 1) * blockSide, pixels_.rows()) - 1;
        for (int y = row * blockSide; y <= y1; ++y) {
            if (!pixels_.all(y, x0, x0 + blockSide - 1)) {
                return false;
            }
        }
        return true;
    }

    // Takes in each pixel the rectangle touches, even in part: 10.5 to 30.5 gives columns 10 to
    // 30. One that ends at exactly 30 stops at column 29, so another starting at 30 can stand
    // beside it.
    PixelRange pixelsOf(const QRectF& rect) const {
        return {std::max(0, int(std::floor(rect.left()))),
                std::min(pixels_.columns() - 1, int(std::ceil(rect.right())) - 1),
                std::max(0, int(std::floor(rect.top()))),
                std::min(pixels_.rows() - 1, int(std::ceil(rect.bottom())) - 1)};
    }

    BitRows pixels_;
    BitRows blocks_;
};

// How far outside the view an anchor may be and still have part of its marker or title inside.
constexpr double sideReach = MapMarkerMetrics::maximumTitleWidth * 0.5 + 2;
// Applied at the view's bottom edge, since a balloon stands above its anchor: one up to 54 pixels
// below the view is still tried.
constexpr double upReach = MapMarkerMetrics::selectedHeight + 2;
constexpr double downReach = MapMarkerMetrics::titleGap + MapMarkerMetrics::titleHeight + 2;

// Works for one frame. It refers to the camera, entries and measure without owning them, so it
// must not outlive the call to place.
class Placer {
public:
    Placer(const MapCamera& camera, std::span<MapMarkerEntry> entries,
           const MapMarkerLayout::TitleMeasure& measure)
        : camera_(camera), entries_(entries), measure_(measure),
          size_(camera.viewportSize().toSize()), markers_(size_), titles_(size_),
          worldWidth_(mapWorldSize / camera.scale()) {}

    void placeEntry(std::size_t index, bool selected) {
        const QPointF nearest = camera_.pointForMapPoint(entries_[index].point);
        if (nearest.y() < -downReach || nearest.y() > size_.height() + upReach) {
            return;
        }
        // Anchors within reach span the view's width plus 144 pixels, so a world at least that
        // wide leaves no room for a second copy.
        if (worldWidth_ >= size_.width() + 2 * sideReach) {
            placeAt(index, nearest, selected);
            return;
        }
        // The view holds more than one copy of the world.
        double x = nearest.x();
        // Steps back past the left reach, then forward over the view. With a view 1000 wide, a
        // world of 256 and x at 500, it goes back to -268 and then tries -12, 244, 500, 756 and
        // 1012. Both loops need a world width above 0 to end.
        while (x > -sideReach) {
            x -= worldWidth_;
        }
        for (x += worldWidth_; x < size_.width() + sideReach; x += worldWidth_) {
            placeAt(index, QPointF(x, nearest.y()), selected);
        }
    }

    std::vector<MapMarkerPlacement> take() { return std::move(placements_); }

private:
    void placeAt(std::size_t index, QPointF point, bool selected) {
        if (point.x() < -sideReach || point.x() > size_.width() + sideReach) {
            return;
        }
        const QPoint anchor(int(std::lround(point.x())), int(std::lround(point.y())));
        const QRectF marker = MapMarkerMetrics::markerRect(anchor, selected);
        const QPoint topLeft = marker.topLeft().toPoint();
        const MarkerShape& shape = shapeOf(selected);
        const QSize box = marker.size().toSize();
        // Tested before the marker is added, or it would hide itself. A hidden marker returns
        // here, so its title is not measured.
        if (markers_.hides(shape, topLeft, box)) {
            return;
        }
        markers_.add(shape, topLeft, box);
        MapMarkerEntry& entry = entries_[index];
        QRectF title;
        if (!entry.title.isEmpty()) {
            title = titleRect(entry, anchor, selected);
        }
        placements_.push_back(MapMarkerPlacement{index, anchor, marker, title, selected});
    }

    QRectF titleRect(MapMarkerEntry& entry, QPoint anchor, bool selected) {
        // Only titles of markers that show are measured, so a frame measures a bounded number
        // of them and each only once.
        if (entry.titleWidth < 0) {
            entry.titleWidth = measure_(entry.title);
        }
        const QRectF rect = MapMarkerMetrics::titleRect(anchor, entry.titleWidth);
        // The selected title skips the overlap test: it is placed first, so only titles of its own
        // copies could be in the way. A title left out is not added to the mask, so it takes no
        // room from lower ones.
        if (!QRectF(QPointF(0, 0), size_).intersects(rect) || (!selected && titles_.anyIn(rect))) {
            return {};
        }
        titles_.addRect(rect);
        return rect;
    }

    const MapCamera& camera_;
    std::span<MapMarkerEntry> entries_;
    const MapMarkerLayout::TitleMeasure& measure_;
    QSize size_;
    PixelMask markers_;
    PixelMask titles_;
    double worldWidth_;
    std::vector<MapMarkerPlacement> placements_;
};

} // namespace

QRectF MapMarkerMetrics::markerRect(QPoint anchor, bool selected) {
    const int boxWidth = widthOf(selected);
    const int boxHeight = heightOf(selected);
    // The box's bottom edge is at the anchor's y: for an anchor of (100, 100) the small box starts
    // at (86, 64). Both widths are even, so the halving is exact.
    return QRectF(anchor.x() - boxWidth / 2, anchor.y() - boxHeight, boxWidth, boxHeight);
}

QRectF MapMarkerMetrics::titleRect(QPoint anchor, double textWidth) {
    const double boxWidth = std::min(textWidth + 2 * titlePadding, maximumTitleWidth);
    return QRectF(anchor.x() - boxWidth * 0.5, anchor.y() + titleGap, boxWidth, titleHeight);
}

MapMarkerMetrics::Outline MapMarkerMetrics::outline(bool selected) {
    const double boxWidth = widthOf(selected);
    const double boxHeight = heightOf(selected);
    // A pixel of room on every side for the rim.
    const double radius = boxWidth * 0.5 - 1;
    const QPointF centre(boxWidth * 0.5, 1 + radius);
    // The flanks lie at about 0.996 of the radius, just inside the circle, so the tip's triangle
    // overlaps the head without a gap. The small balloon has radius 13, flanks at y 24.14 and its
    // tip at y 35.
    return Outline{centre,
                   radius,
                   {centre.x() - radius * 0.62, centre.y() + radius * 0.78},
                   {centre.x() + radius * 0.62, centre.y() + radius * 0.78},
                   {boxWidth * 0.5, boxHeight - 1}};
}

double MapMarkerMetrics::halfWidthAt(double y, bool selected) {
    const Outline shape = outline(selected);
    double half = -1;
    const double dy = y - shape.headCentre.y();
    if (std::fabs(dy) <= shape.headRadius) {
        half = std::sqrt(shape.headRadius * shape.headRadius - dy * dy);
    }
    // Just below the flanks the head and the tip overlap, and the wider one counts. In the small
    // balloon at y = 26.5 the head gives 3.57 and the tip 6.31, so the result is 6.31.
    if (y >= shape.leftFlank.y() && y <= shape.tip.y()) {
        const double flank = shape.headCentre.x() - shape.leftFlank.x();
        half = std::max(half, flank * (shape.tip.y() - y) / (shape.tip.y() - shape.leftFlank.y()));
    }
    return half;
}

std::vector<MapMarkerPlacement> MapMarkerLayout::place(const MapCamera& camera,
                                                       std::span<MapMarkerEntry> entries,
                                                       std::optional<std::size_t> selected,
                                                       const TitleMeasure& measure) {
    if (!camera.hasViewport() || entries.empty()) {
        return {};
    }
    Placer placer(camera, entries, measure);
    // An index past the end counts as no selection: it is skipped here and equals no index in the
    // loop below.
    if (selected && *selected < entries.size()) {
        placer.placeEntry(*selected, true);
    }
    for (std::size_t index = entries.size(); index-- > 0;) {
        if (!selected || index != *selected) {
            placer.placeEntry(index, false);
        }
    }
    return placer.take();
}

} // namespace orrisweave
