#pragma once

#include "app/interface-views/download_activity_row_view.h"
#include "app/interface-views/reader_download_service.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orrisweave {

// The window's list of transfers: one row per transfer of the service, in its order. Rows are
// kept by identity, so a change updates them in place.
class DownloadActivityViewController final : public QWidget {
    Q_OBJECT
public:
    explicit DownloadActivityViewController(ReaderDownloadService* service,
                                            QWidget* parent = nullptr);

    // Where a retried transfer's save dialog opens; this list's window when unset or empty.
    std::function<QPointer<QWidget>()> destinationWindow;

    // The detached form hides the inline heading: its window's title names the list.
    void setDetachedPresentation(bool detached);
    bool isDetachedPresentation() const { return detached_; }

    void reloadTransfers();
    const QList<ChannelDownloadRow::Identity>& displayedIDs() const { return displayedIDs_; }
    DownloadActivityRowView* rowView(const ChannelDownloadRow::Identity& id) const {
        return rowViews_.value(id);
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> windowForRetry();
    // Keeps the empty list's message centred in the list's width.
    void placeEmptyMessage();

    QPointer<ReaderDownloadService> service_;
    QLabel* heading_;
    QFrame* separator_;
    QScrollArea* scrollView_;
    QWidget* listHolder_;
    QVBoxLayout* list_;
    QLabel* empty_;
    bool detached_ = false;
    QHash<ChannelDownloadRow::Identity, DownloadActivityRowView*> rowViews_;
    QList<ChannelDownloadRow::Identity> displayedIDs_;
};

} // namespace orrisweave
