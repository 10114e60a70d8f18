#pragma once

#include "app/interface-views/reader_download_service.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

class QWidget;

namespace orrisweave {

class ReaderAnnouncement;

// Has a screen reader say how each download of the window ended, wherever the focus is: the file
// that arrived, or the one that failed with the reason. The list of transfers is closed most of
// the time, and its rows change without a word. Only ends it sees happen are said, each once; a
// cancellation, which the user made, is not. Main thread only.
class DownloadEndAnnouncer final : public QObject {
    Q_OBJECT
public:
    // Said in `window` (its child), while it is shown.
    DownloadEndAnnouncer(ReaderDownloadService* service, QWidget* window);

    // What was said last; empty before anything was.
    QString lastAnnouncement() const;

private:
    void transfersChanged();

    QPointer<ReaderDownloadService> service_;
    ReaderAnnouncement* announcement_;
    // The attempt of each transfer last seen choosing a destination or downloading.
    QHash<ChannelDownloadRow::Identity, QUuid> running_;
};

} // namespace orrisweave
