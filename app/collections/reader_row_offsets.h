#pragma once

#include <cstdint>
#include <vector>

namespace orrisweave {

// The vertical positions of a table's rows when most heights are not known yet. Every row starts
// at an estimated height and takes its real height once measured; offsets are prefix sums kept in
// a Fenwick tree, so measuring a row, finding a row's top and finding the row at a position each
// cost O(log n) however many rows there are. A table of 50,000 rows measures only the rows it
// shows.
class ReaderRowOffsets final {
public:
    // `count` rows, none measured, each `estimatedHeight` (at least 1) high.
    void reset(int count, int estimatedHeight);
    // Every row back to the estimate, unmeasured.
    void forgetAll() { reset(count(), estimate_); }

    int count() const { return static_cast<int>(heights_.size()); }
    int estimatedHeight() const { return estimate_; }
    bool isMeasured(int row) const { return measured_[static_cast<std::size_t>(row)] != 0; }
    int height(int row) const { return heights_[static_cast<std::size_t>(row)]; }
    // Sets the row's measured height (at least 1).
    void setMeasuredHeight(int row, int height);
    // The row goes back to the estimate until it is measured again.
    void forget(int row);

    // The top of `row` (0 ≤ row ≤ count; count gives the total height).
    std::int64_t offset(int row) const;
    std::int64_t totalHeight() const { return offset(count()); }
    // The row whose span holds `y`; -1 above the first row or below the last.
    int rowAt(std::int64_t y) const;

private:
    void add(int row, int delta);

    std::vector<int> heights_;
    std::vector<std::uint8_t> measured_;
    // Fenwick tree over the heights, 1-based.
    std::vector<std::int64_t> tree_;
    int estimate_ = 1;
    int highestBit_ = 0;
};

} // namespace orrisweave
