#pragma once

#include "app/collections/reader_image_loading.h"
#include "core/reading/post.h"

#include <QColor>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;

namespace orrisweave {

class PublicationDateText;
class ReaderImageView;

// One row of a Publication's posts list: the post's image (64 by 64, none when the post has no
// image) beside its title (bold, wrapping), summary (at most two lines, empty when there is
// none) and date line (see PublicationDateText), all as plain text.
class PublicationPostCellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int imagePixelSize = 144;

    PublicationPostCellView(const ChannelPost& post,
                            std::shared_ptr<ReaderImageLoading> imageLoader,
                            const PublicationDateText& dateText, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* summaryLabel() const { return summaryLabel_; }
    QLabel* dateLabel() const { return dateLabel_; }
    ReaderImageView* imageView() const { return imageView_; }

    // The colour the row stands on while it is selected, none otherwise: on it the summary and
    // date take a colour that stays readable (4.5:1), as the title does.
    void setSelectionBackground(const std::optional<QColor>& background);

private:
    QLabel* titleLabel_;
    QLabel* summaryLabel_;
    QLabel* dateLabel_;
    ReaderImageView* imageView_;
    std::optional<QColor> selectionBackground_;
};

} // namespace orrisweave
