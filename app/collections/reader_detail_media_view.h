#pragma once

#include "app/collections/reader_image_view.h"

#include <QUuid>
#include <QWidget>

class QLabel;
class QToolButton;

namespace orrisweave {

// The published-image block of a detail pane: the image, as high as its aspect ratio asks
// within `maximumHeight`; a row with a disclosure button and the image's title; and, behind the
// button, the image's address and (only when the image failed) "Image unavailable". The image
// area starts min(maximumHeight, 64) high; a failed image hides it. The owner sets the width.
class ReaderDetailMediaView final : public QWidget {
    Q_OBJECT

public:
    ReaderDetailMediaView(QUuid id, ChannelURL address, QString title,
                          std::shared_ptr<ReaderImageLoading> loader, qreal maximumHeight,
                          QWidget* parent = nullptr);

    ReaderImageView* imageView() const { return imageView_; }
    QToolButton* disclosure() const { return disclosure_; }
    QLabel* status() const { return status_; }
    QLabel* address() const { return address_; }
    QWidget* information() const { return information_; }
    qreal maximumHeight() const { return maximumHeight_; }

    // The height of the image area for an image of `imageSize` shown `width` wide:
    // width × image height ÷ image width, at least 1 and at most `maximumHeight`.
    static qreal imageHeight(qreal width, const QSize& imageSize, qreal maximumHeight);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void toggle(bool open);
    void imageStateChanged(ReaderImageView::State state);
    void applyHeightRule();

    ReaderImageView* imageView_;
    QToolButton* disclosure_;
    QLabel* status_;
    QLabel* address_;
    QWidget* information_;
    QString title_;
    qreal maximumHeight_;
};

} // namespace orrisweave
