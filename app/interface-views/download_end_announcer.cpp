/*
 * Compares the service's transfers at each change with those that were running at the change
 * before, and announces the ones that have since completed or failed. The constructor runs the
 * same pass once, which records what is already running.
 */
#include "app/interface-views/download_end_announcer.h"

#include "app/interface-views/download_activity_row_view.h"
#include "app/shell/reader_announcement.h"
#include "core/model/notification_center.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

bool endIsNews(const ReaderDownloadService::State& state) {
    return std::holds_alternative<ReaderDownloadService::Completed>(state) ||
           std::holds_alternative<ReaderDownloadService::Failed>(state);
}

} // namespace

DownloadEndAnnouncer::DownloadEndAnnouncer(ReaderDownloadService* service, QWidget* window)
    : QObject(window), service_(service), announcement_(new ReaderAnnouncement(window)) {
    announcement_->setObjectName(u"downloads-announcement"_s);
    NotificationCenter::defaultCenter().observe(
        ReaderDownloadService::didChange, service, this,
        [this](const Notification&) { transfersChanged(); });
    transfersChanged();
}

QString DownloadEndAnnouncer::lastAnnouncement() const {
    return announcement_->text();
}

void DownloadEndAnnouncer::transfersChanged() {
    if (service_.isNull()) {
        return;
    }
    QHash<ChannelDownloadRow::Identity, QUuid> running;
    for (const ChannelDownloadRow::Identity& id : service_->order()) {
        const ReaderDownloadService::Transfer* transfer = service_->transfer(id);
        if (transfer == nullptr) {
            continue;
        }
        if (transfer->isActive()) {
            // The attempt is kept, not just the identity, so the end of a later attempt is not
            // mistaken for the end of the one seen running.
            running.insert(id, transfer->attempt);
        } else if (running_.value(id) == transfer->attempt && endIsNews(transfer->state)) {
            // As the list words it: the file, then its state.
            announcement_->announce(transfer->row.fileName + u", "_s +
                                    transferStatusText(transfer->state));
        }
    }
    // Replacing the whole table forgets transfers that have ended or gone, so a further
    // notification about the same end finds no match and says nothing.
    running_ = std::move(running);
}

} // namespace orrisweave
