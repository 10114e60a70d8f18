#pragma once

#include "core/network/directory_page.h"

#include <QWidget>

namespace orrisweave {

class ReaderLineLabel;

// One row of the Channel directory: the Channel's name in bold, "@owner · category" below it in
// the secondary colour, and its summary, each on one line cut with an ellipsis. The tool tip
// holds all three in full.
class ChannelDirectoryCellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QLatin1StringView reuseIdentifier{"directory-channel-cell"};

    explicit ChannelDirectoryCellView(QWidget* parent = nullptr);

    // Shows `item`; a reused cell shows only the new entry.
    void configureDirectoryCell(const ChannelDirectoryItem& item);

    ReaderLineLabel* nameLabel() const { return nameLabel_; }
    ReaderLineLabel* bylineLabel() const { return bylineLabel_; }
    ReaderLineLabel* summaryLabel() const { return summaryLabel_; }

    // "@" owner, " · ", category.
    static QString byline(const ChannelDirectoryItem& item);
    // What a screen reader reads for the row: name, byline and summary (when there is one).
    static QString accessibleText(const ChannelDirectoryItem& item);

private:
    ReaderLineLabel* nameLabel_;
    ReaderLineLabel* bylineLabel_;
    ReaderLineLabel* summaryLabel_;
};

} // namespace orrisweave
