/*
 * Keeps each row's height twice, plainly and as partial sums in a Fenwick tree, so both must
 * change together. reset() sizes everything and comes before the per-row calls, which index
 * unchecked. Measuring or forgetting a row sends only the height difference through add(), while
 * offset() and rowAt() read the tree alone.
 */
#include "app/collections/reader_row_offsets.h"

#include <algorithm>
#include <bit>

namespace orrisweave {

void ReaderRowOffsets::reset(int count, int estimatedHeight) {
    const auto size = static_cast<std::size_t>(std::max(0, count));
    estimate_ = std::max(1, estimatedHeight);
    heights_.assign(size, estimate_);
    measured_.assign(size, 0);
    // Linear construction: each node adds itself to its parent once.
    tree_.assign(size + 1, estimate_);
    tree_[0] = 0;
    for (std::size_t i = 1; i <= size; ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= size) {
            tree_[parent] += tree_[i];
        }
    }
    highestBit_ = size == 0 ? 0 : static_cast<int>(std::bit_floor(size));
}

void ReaderRowOffsets::setMeasuredHeight(int row, int height) {
    const auto index = static_cast<std::size_t>(row);
    const int clamped = std::max(1, height);
    measured_[index] = 1;
    // The difference needs the old height, so the tree is updated before heights_ is overwritten.
    add(row, clamped - heights_[index]);
    heights_[index] = clamped;
}

void ReaderRowOffsets::forget(int row) {
    const auto index = static_cast<std::size_t>(row);
    measured_[index] = 0;
    add(row, estimate_ - heights_[index]);
    heights_[index] = estimate_;
}

void ReaderRowOffsets::add(int row, int delta) {
    if (delta == 0) {
        return;
    }
    for (auto i = static_cast<std::size_t>(row) + 1; i < tree_.size(); i += i & (~i + 1)) {
        tree_[i] += delta;
    }
}

std::int64_t ReaderRowOffsets::offset(int row) const {
    std::int64_t sum = 0;
    // Each step clears the lowest set bit: offset(6) adds tree_[6] (rows 4 and 5) and tree_[4]
    // (rows 0 to 3).
    for (auto i = static_cast<std::size_t>(std::clamp(row, 0, count())); i > 0; i &= i - 1) {
        sum += tree_[i];
    }
    return sum;
}

int ReaderRowOffsets::rowAt(std::int64_t y) const {
    if (y < 0 || y >= totalHeight()) {
        return -1;
    }
    // Descends the tree for the largest prefix whose sum stays at or below y.
    std::size_t position = 0;
    std::int64_t remaining = y;
    for (auto step = static_cast<std::size_t>(highestBit_); step > 0; step >>= 1) {
        const std::size_t next = position + step;
        // Equality moves on, so a row owns its top edge: with three rows of 20, y = 20 gives row
        // 1.
        if (next < tree_.size() && tree_[next] <= remaining) {
            position = next;
            remaining -= tree_[next];
        }
    }
    return static_cast<int>(position);
}

} // namespace orrisweave
