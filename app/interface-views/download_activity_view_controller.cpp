/*
 * Shows the service's transfers as a scrolling column of rows under a heading, with a message laid
 * over the list when there are none. The service's change notification leads to reloadTransfers,
 * which compares the service's order with the rows already made: rows whose transfer is gone are
 * dropped, kept ones are updated and new ones are built. Rows are found by transfer identity in a
 * hash, while the layout holds their place on screen. The empty message belongs to no layout, so
 * it is placed by hand after a reload or a resize.
 */
#include "app/interface-views/download_activity_view_controller.h"

#include "app/shell/accessible_text_change.h"
#include "core/model/notification_center.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

DownloadActivityViewController::DownloadActivityViewController(ReaderDownloadService* service,
                                                               QWidget* parent)
    : QWidget(parent), service_(service), heading_(new QLabel(u"Downloads"_s, this)),
      separator_(new QFrame(this)), scrollView_(new QScrollArea(this)), listHolder_(new QWidget),
      list_(new QVBoxLayout(listHolder_)), empty_(new QLabel(u"No downloads yet"_s, scrollView_)) {
    setObjectName(u"downloads-activity"_s);
    setWindowTitle(u"Downloads"_s);
    resize(460, 360);
    heading_->setObjectName(u"downloads-activity-heading"_s);
    heading_->setTextFormat(Qt::PlainText);
    QFont headingFont = heading_->font();
    headingFont.setWeight(QFont::DemiBold);
    // A font set in pixels has no point size (-1): grow whichever unit it has.
    if (headingFont.pointSizeF() > 0) {
        headingFont.setPointSizeF(headingFont.pointSizeF() + 2);
    } else if (headingFont.pixelSize() > 0) {
        headingFont.setPixelSize(headingFont.pixelSize() + 3);
    }
    heading_->setFont(headingFont);
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Sunken);
    scrollView_->setObjectName(u"downloads-transfers"_s);
    // The list is a stop of its own (the keys scroll it).
    scrollView_->setAccessibleName(u"Transfers"_s);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // The stretch stays last and takes the spare height, so a few rows sit at the top instead of
    // spreading out. Rows are inserted by index before it.
    list_->addStretch(1);
    scrollView_->setWidget(listHolder_);
    empty_->setObjectName(u"downloads-activity-empty"_s);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    // With no layout to size it, the label takes its text's size here; placeEmptyMessage centres
    // by that width.
    empty_->adjustSize();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(12);
    auto* headingRow = new QVBoxLayout;
    headingRow->setContentsMargins(14, 0, 14, 0);
    headingRow->addWidget(heading_);
    layout->addLayout(headingRow);
    layout->addWidget(separator_);
    layout->addWidget(scrollView_, 1);
    NotificationCenter::defaultCenter().observe(ReaderDownloadService::didChange, service, this,
                                                [this](const Notification&) { reloadTransfers(); });
    reloadTransfers();
}

void DownloadActivityViewController::setDetachedPresentation(bool detached) {
    detached_ = detached;
    heading_->setVisible(!detached);
    separator_->setVisible(!detached);
}

void DownloadActivityViewController::reloadTransfers() {
    QList<ChannelDownloadRow::Identity> visible;
    if (!service_.isNull()) {
        for (const ChannelDownloadRow::Identity& id : service_->order()) {
            // An identity without a transfer is left out, because the update loop below
            // dereferences the pointer without another check.
            if (service_->transfer(id) != nullptr) {
                visible.append(id);
            }
        }
    }
    for (auto row = rowViews_.begin(); row != rowViews_.end();) {
        if (!visible.contains(row.key())) {
            // The row leaves the layout now although its deletion waits for the event loop, so the
            // insert positions below count kept rows only.
            list_->removeWidget(*row);
            (*row)->deleteLater();
            (*row)->hide();
            row = rowViews_.erase(row);
        } else {
            ++row;
        }
    }
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const ChannelDownloadRow::Identity& id = visible[i];
        DownloadActivityRowView* row = rowViews_.value(id);
        if (row == nullptr) {
            QPointer<DownloadActivityViewController> controller(this);
            // The window is looked up when the row asks for it, so a destinationWindow set after
            // the row was made still counts. The weak pointer covers a row that asks once the list
            // is gone.
            row = new DownloadActivityRowView(service_.data(), id, [controller] {
                return controller.isNull() ? QPointer<QWidget>() : controller->windowForRetry();
            });
            rowViews_.insert(id, row);
            // Earlier rows are in place by now, so the index fits: with A and C kept and the order
            // A, B, C, row B goes in at 1 and pushes C to 2.
            list_->insertWidget(int(i), row);
        }
        row->updateTransferRow(*service_->transfer(id));
    }
    displayedIDs_ = visible;
    empty_->setVisible(visible.isEmpty());
    // The message lies over the list, which takes the focus: a screen reader says it with the
    // list.
    changeAccessibleDescription(*scrollView_, visible.isEmpty() ? empty_->text() : QString());
    placeEmptyMessage();
}

void DownloadActivityViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEmptyMessage();
}

void DownloadActivityViewController::placeEmptyMessage() {
    // The list is sized by its window only after the message was first placed.
    if (layout() != nullptr) {
        layout()->activate();
    }
    // A list 460 wide and a message 100 wide give x = 180; a message wider than the list starts at
    // 0 rather than off the left edge.
    empty_->move(std::max(0, (scrollView_->width() - empty_->width()) / 2), 32);
}

QPointer<QWidget> DownloadActivityViewController::windowForRetry() {
    if (destinationWindow) {
        if (QPointer<QWidget> window = destinationWindow()) {
            return window;
        }
    }
    return QPointer<QWidget>(window());
}

} // namespace orrisweave
