/*
 * Builds one fixed Channel in memory and lets widgets navigate it without the application's own
 * manager. A request to the navigator is recorded, run by the real coordinator against the
 * in-memory library, and, when it changes something, handed back to the controller as a new
 * presentation. The snapshot is installed on construction, and moveTo then sets the starting
 * place. Link openings are coroutines that stay suspended until a test wakes or interrupts them.
 */
#include "tests/app/collections/collection_test_support.h"

#include "core/model/json_value.h"

using namespace Qt::StringLiterals;

namespace orrisweave::collections_test {

using reading_test::field;
using reading_test::text;

namespace {

// The display roles name four of the eight fields. The note, body, homepage and count have no
// role, so a view that shows them has to take them from the record's values.
ChannelObjectType articleType() {
    ChannelObjectType type;
    type.id = ids::articleType;
    type.key = u"article"_s;
    type.name = u"Article"_s;
    type.version = 1;
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"summary"_s;
    type.display.imageField = u"image"_s;
    type.display.primaryActionURLField = u"link"_s;
    type.fields = {field(u"title"_s, ChannelFieldKind::text, true),
                   field(u"summary"_s, ChannelFieldKind::longText, false),
                   field(u"image"_s, ChannelFieldKind::image, false),
                   field(u"link"_s, ChannelFieldKind::url, false),
                   field(u"note"_s, ChannelFieldKind::text, false),
                   field(u"body"_s, ChannelFieldKind::longText, false),
                   field(u"homepage"_s, ChannelFieldKind::url, false),
                   field(u"count"_s, ChannelFieldKind::integer, false)};
    return type;
}

ChannelCollection named(const QUuid& id, const QString& name,
                        std::vector<ChannelPlacement> placements) {
    ChannelCollection collection = reading_test::collection(id, std::move(placements));
    collection.name = name;
    return collection;
}

} // namespace

ChannelSnapshotPtr collectionSnapshot(int bigRows, const QUuid& publication) {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->schemaVersion = 9;
    snapshot->channel.id = ids::channel;
    snapshot->channel.name = u"Test Channel"_s;
    snapshot->publication.id = publication;
    snapshot->views = {
        reading_test::view(ids::browseView, ChannelViewKind::browse, ids::root),
        reading_test::view(ids::bookmarksView, ChannelViewKind::bookmarks, ids::root)};
    const ChannelObjectType type = articleType();
    snapshot->objectTypes = {type};
    // The records thin out step by step: the first fills everything but the image, the second has
    // a two-line summary and no link, the third has a title alone.
    snapshot->records = {
        reading_test::record(ids::linkedRecord, type,
                             {{u"title"_s, text(u"First record"_s)},
                              {u"summary"_s, text(u"A short summary"_s)},
                              {u"link"_s, text(u"https://example.com/first"_s)},
                              {u"note"_s, text(u"Kept for later"_s)},
                              {u"body"_s, text(u"A longer body of text"_s)},
                              {u"homepage"_s, text(u"https://example.org/home"_s)},
                              {u"count"_s, reading_test::number(u"7"_s)}}),
        reading_test::record(ids::plainRecord, type,
                             {{u"title"_s, text(u"Second record"_s)},
                              {u"summary"_s, text(u"Line one\nLine two"_s)}}),
        reading_test::record(ids::bareRecord, type, {{u"title"_s, text(u"Third record"_s)}}),
    };
    ChannelExternalPlacement external{ids::externalInRoot, u"Example site"_s,
                                      u"An external summary"_s, std::nullopt,
                                      testURL(u"https://example.com/site"_s)};
    std::vector<ChannelPlacement> bigPlacements;
    // Rows alternate between two records. With bigRows at 3, rows 0 and 2 show the plain record
    // and row 1 the bare one, so the placement ID is what tells repeated rows apart. Zero leaves
    // the collection empty.
    for (int n = 0; n < bigRows; ++n) {
        bigPlacements.push_back(ChannelPlacement::record(
            ids::bigPlacement(n), n % 2 == 0 ? ids::plainRecord : ids::bareRecord));
    }
    // The shelf opens the box through two placements, and the linked record sits in both the root
    // and the box. Code that identifies a row by its collection or record instead of its placement
    // would confuse them.
    snapshot->collections = {
        named(ids::root, u"Library"_s,
              {ChannelPlacement::collection(ids::toShelf, ids::shelf),
               ChannelPlacement::record(ids::linkedInRoot, ids::linkedRecord), std::move(external),
               ChannelPlacement::record(ids::plainInRoot, ids::plainRecord),
               ChannelPlacement::collection(ids::toEmpty, ids::empty),
               ChannelPlacement::collection(ids::toBig, ids::big),
               ChannelPlacement::collection(ids::toSingle, ids::single)}),
        named(ids::shelf, u"Shelf"_s,
              {ChannelPlacement::collection(ids::toBox, ids::box),
               ChannelPlacement::record(ids::bareInShelf, ids::bareRecord),
               ChannelPlacement::collection(ids::toBoxAgain, ids::box)}),
        named(ids::box, u"Box"_s,
              {ChannelPlacement::record(ids::linkedInBox, ids::linkedRecord),
               ChannelPlacement::record(ids::plainInBox, ids::plainRecord)}),
        named(ids::empty, u"Nothing here"_s, {}),
        named(ids::big, u"Big"_s, std::move(bigPlacements)),
        named(ids::single, u"Single"_s,
              {ChannelPlacement::record(ids::bareInSingle, ids::bareRecord)}),
    };
    return snapshot;
}

// The path holds collection IDs while the selection is a placement ID. Without a placement the
// location has no selection at all.
ChannelNavigationLocation location(const QUuid& view, std::vector<QUuid> path,
                                   std::optional<QUuid> selectedPlacement) {
    std::optional<ChannelNavigationSelection> selection;
    if (selectedPlacement) {
        selection = ChannelNavigationSelection::placement(*selectedPlacement);
    }
    return {ids::channel, view, std::move(path), selection};
}

// The Channel's ID is read in the initialiser list because the body then moves the snapshot
// pointer away. The snapshot must not be null.
RecordingNavigator::RecordingNavigator(ChannelSnapshotPtr snapshot)
    : coordinator_(library_), channelID_(snapshot->channel.id) {
    library_.install(std::move(snapshot));
}

// This goes around carryOut: nothing is recorded, refuse has no effect, and the controller is
// presented to even if the place is unchanged. The location is stored first because the
// presentation is made from it.
void RecordingNavigator::moveTo(const ChannelNavigationLocation& target) {
    library_.saveLocation(target);
    library_.setActiveLocation(target);
    if (controller) {
        controller->present(currentPresentation());
    }
}

// The result is dereferenced unchecked, so the coordinator must have a presentation to give, as
// after moveTo to a place in the snapshot.
ChannelReadingPresentation RecordingNavigator::currentPresentation() {
    return *coordinator_.readingPresentation();
}

ChannelSnapshotPtr RecordingNavigator::readingSnapshot() {
    return library_.displayedSnapshot(channelID_);
}

// The request is recorded before anything can stop it, so refused and throwing requests appear in
// the list too. With refuse set, two calls leave two requests and a refusedCount of 2. A move that
// merely returns false is not counted as refused.
bool RecordingNavigator::carryOut(Request request, const std::function<bool()>& move) {
    requests.push_back(std::move(request));
    if (refuse) {
        ++refusedCount;
        return false;
    }
    bool changed = false;
    try {
        changed = move();
    } catch (const std::exception&) {
        // The manager would show an alert.
        ++refusedCount;
        return false;
    }
    // The controller hears of the change before the caller gets its answer. It is a QPointer, so
    // it reads as null once the widget is destroyed.
    if (changed && controller) {
        controller->present(currentPresentation());
    }
    return changed;
}

bool RecordingNavigator::selectPlacement(const std::optional<QUuid>& placementID) {
    return carryOut({u"selectPlacement"_s, placementID, {}},
                    [&]() { return coordinator_.selectPlacement(placementID); });
}

bool RecordingNavigator::selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                                 const std::vector<QUuid>& collectionPath) {
    return carryOut({u"selectPlacementInColumn"_s, placementID, collectionPath}, [&]() {
        return coordinator_.selectPlacementInColumn(placementID, collectionPath);
    });
}

bool RecordingNavigator::descendIntoCollection(const QUuid& placementID) {
    return carryOut({u"descendIntoCollection"_s, placementID, {}},
                    [&]() { return coordinator_.descendIntoCollection(placementID); });
}

void ScriptedURLOpener::cancelUnanswered() {
    // Interrupted openings stay in the list, so the indexes that succeed and fail use do not
    // shift.
    for (const std::shared_ptr<Opening>& opening : std::as_const(openings)) {
        if (!opening->answered.hasEnded()) {
            opening->answered.interrupt();
        }
    }
}

// A QCoro task runs at once up to its first suspension, so the opening is in the list when the
// call returns. The coroutine and the list share it, which keeps it alive if either lets go.
QCoro::Task<void> ScriptedURLOpener::open(ChannelURL url) {
    auto opening = std::make_shared<Opening>(Opening{url, {}, {}});
    openings.append(opening);
    co_await opening->answered.wait(nullptr);
    // The failure is read after the wait because fail stores it just before waking; succeed leaves
    // it null and the task ends normally.
    if (opening->failure) {
        std::rethrow_exception(opening->failure);
    }
}

} // namespace orrisweave::collections_test
