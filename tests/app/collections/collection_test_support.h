#pragma once

// A small Channel to browse, a Channel manager that records what the collection interfaces ask of
// it (and carries the requests out with the real navigation coordinator over an in-memory
// library, handing the new presentation back as the content area would), and a link opener
// whose openings wait until the test answers them.

#include "app/collections/reader_collection_navigating.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/shell/reader_url_opener.h"
#include "core/network/cancellation.h"
#include "core/reading/navigation_coordinator.h"
#include "tests/core/reading/navigation_test_library.h"
#include "tests/core/reading/snapshot_fixtures.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave::collections_test {

using reading_test::uuid;

// The ids of the test Channel. Collections: root → shelf → box, and an empty one; the root also
// holds a record with a link, an external link and a record without one.
namespace ids {
inline const QUuid channel = uuid(1);
inline const QUuid publication = uuid(2);
inline const QUuid browseView = uuid(10);
inline const QUuid bookmarksView = uuid(11);
inline const QUuid articleType = uuid(100);
inline const QUuid linkedRecord = uuid(201);
inline const QUuid plainRecord = uuid(202);
inline const QUuid bareRecord = uuid(203);
inline const QUuid root = uuid(301);
inline const QUuid shelf = uuid(302);
inline const QUuid box = uuid(303);
inline const QUuid empty = uuid(304);
inline const QUuid big = uuid(305);
inline const QUuid single = uuid(306);
// Placements of the root.
inline const QUuid toShelf = uuid(401);
inline const QUuid linkedInRoot = uuid(402);
inline const QUuid externalInRoot = uuid(403);
inline const QUuid plainInRoot = uuid(404);
inline const QUuid toEmpty = uuid(405);
inline const QUuid toBig = uuid(406);
inline const QUuid toSingle = uuid(407);
// Placements of the shelf: two open the box.
inline const QUuid toBox = uuid(411);
inline const QUuid bareInShelf = uuid(412);
inline const QUuid toBoxAgain = uuid(413);
// Placements of the box.
inline const QUuid linkedInBox = uuid(421);
inline const QUuid plainInBox = uuid(422);
inline const QUuid bareInSingle = uuid(431);
// The big collection's placements are uuid(100000 + n).
inline QUuid bigPlacement(int n) {
    return uuid(100000 + static_cast<uint>(n));
}
} // namespace ids

inline ChannelURL testURL(const QString& text) {
    return *ChannelURL::parse(text);
}

// The test Channel; `bigRows` placements of records in the big collection.
ChannelSnapshotPtr collectionSnapshot(int bigRows = 300,
                                      const QUuid& publication = ids::publication);

// A location of the browse (or bookmarks) view.
ChannelNavigationLocation location(const QUuid& view, std::vector<QUuid> path,
                                   std::optional<QUuid> selectedPlacement = std::nullopt);

// The Channel manager as the collection interfaces see it, recording every request.
class RecordingNavigator final : public ReaderCollectionNavigating {
public:
    struct Request {
        QString operation;
        std::optional<QUuid> placement;
        std::vector<QUuid> path;
        friend bool operator==(const Request&, const Request&) = default;
    };

    explicit RecordingNavigator(ChannelSnapshotPtr snapshot);

    // Where presentations go after a change, as the content area would send them.
    QPointer<ReaderCollectionViewController> controller;
    // Answer every request with false and change nothing.
    bool refuse = false;
    std::vector<Request> requests;
    int refusedCount = 0;

    // Stores the location as the active one and presents it.
    void moveTo(const ChannelNavigationLocation& location);
    ChannelReadingPresentation currentPresentation();
    reading_test::TestNavigationLibrary& library() { return library_; }

    ChannelSnapshotPtr readingSnapshot() override;
    bool selectPlacement(const std::optional<QUuid>& placementID) override;
    bool selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                 const std::vector<QUuid>& collectionPath) override;
    bool descendIntoCollection(const QUuid& placementID) override;

private:
    bool carryOut(Request request, const std::function<bool()>& move);

    reading_test::TestNavigationLibrary library_;
    ChannelNavigationCoordinator coordinator_;
    QUuid channelID_;
};

// A link opener whose openings wait until the test answers them, in the order they began.
class ScriptedURLOpener final : public ReaderURLOpener {
public:
    struct Opening {
        ChannelURL url;
        TaskWakeup answered;
        std::exception_ptr failure;
    };

    // Ends the openings not answered yet as cancelled, so that no waiting task outlives the
    // test (each holds the opener).
    void cancelUnanswered();

    QCoro::Task<void> open(ChannelURL url) override;
    void succeed(qsizetype index) { openings.at(index)->answered.wake(); }
    void fail(qsizetype index, std::exception_ptr failure) {
        openings.at(index)->failure = std::move(failure);
        openings.at(index)->answered.wake();
    }

    QList<std::shared_ptr<Opening>> openings;
};

} // namespace orrisweave::collections_test
