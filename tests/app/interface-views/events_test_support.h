#pragma once

// Snapshots of Events views, a manual clock, a recording channel manager and a URL opener whose
// opens wait for the test, for the Events interface tests.

#include "app/interface-views/events_channel_manager.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/channel_snapshot.h"
#include "core/model/uuid_text.h"
#include "core/network/cancellation.h"
#include "tests/support/event_builders.h"
#include "tests/support/snapshot_fixtures.h"
#include "tests/support/widgets/scripted_url_opener.h"

#include <QList>
#include <QLocale>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace orrisweave::events_test {

using namespace Qt::StringLiterals;
using reading_test::uuid;

const QUuid channelID = uuid(1);
const QUuid eventTypeID = uuid(10);
const QUuid viewA = uuid(50);
const QUuid viewB = uuid(51);
const QUuid brokenView = uuid(52);
const QUuid collectionA = uuid(30);
const QUuid collectionB = uuid(31);

// The locale every Events test writes its texts in.
inline QLocale americanEnglish() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

inline ChannelObjectType eventType() {
    return reading_test::eventSchema(eventTypeID, 1);
}

// One Event record as a publisher writes it; optional texts are left out when absent.
struct TestEvent {
    QUuid recordID;
    QString title;
    QString zone = u"UTC"_s;
    // Timed: UTC instants. All-day: "YYYY-MM-DD" days.
    QString start;
    std::optional<QString> end{};
    bool allDay = false;
    bool canceled = false;
    std::optional<QString> location{};
    std::optional<QString> eventType{};
    std::optional<QString> description{};
    std::optional<QString> url{};
    std::optional<QString> linkLabel{};
    std::optional<QString> recap{};
    std::optional<QString> image{};
};

// The record with every part an event can show: cancelled, a location with spaces around it, a
// type, a description, a web site, a recap and a cover.
inline TestEvent withEveryPart(TestEvent record) {
    record.canceled = true;
    record.location = u"  Quay 4  "_s;
    record.eventType = u"talk"_s;
    record.description = u"Lanterns along the harbour."_s;
    record.url = u"https://events.example/lights"_s;
    record.recap = u"Two thousand came."_s;
    record.image = u"https://images.example/lights.png"_s;
    return record;
}

inline reading_test::Values eventValues(const TestEvent& record) {
    reading_test::Values values = {
        {u"title"_s, JSONValue::string(record.title)},
        {u"allDay"_s, JSONValue::boolean(record.allDay)},
        {u"canceled"_s, JSONValue::boolean(record.canceled)},
        {u"hidden"_s, JSONValue::boolean(false)},
        {u"timeZone"_s, JSONValue::string(record.zone)},
        {record.allDay ? u"startDate"_s : u"startAt"_s, JSONValue::string(record.start)},
    };
    const std::pair<QString, const std::optional<QString>*> optional[] = {
        {record.allDay ? u"endDate"_s : u"endAt"_s, &record.end},
        {u"location"_s, &record.location},
        {u"eventType"_s, &record.eventType},
        {u"description"_s, &record.description},
        {u"url"_s, &record.url},
        {u"linkLabel"_s, &record.linkLabel},
        {u"recap"_s, &record.recap},
        {u"image"_s, &record.image},
    };
    for (const auto& [key, value] : optional) {
        if (*value) {
            values.emplace_back(key, JSONValue::string(**value));
        }
    }
    return values;
}

// One placement of an event record in a view.
struct Placed {
    QUuid placementID;
    TestEvent record;
};

// A Channel with two Events views over their own collections, and one whose bindings are
// missing (it shows no events).
inline ChannelSnapshotPtr eventsSnapshot(const std::vector<Placed>& inA,
                                         const std::vector<Placed>& inB = {}) {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = channelID;
    snapshot->channel.name = u"Coastal Almanac"_s;
    snapshot->objectTypes = {eventType()};
    std::vector<ChannelPlacement> placementsA;
    std::vector<ChannelPlacement> placementsB;
    // Benchmarks place tens of thousands of records: no scan of the records for each one.
    std::unordered_set<QUuid, UUIDHash> recorded;
    for (const auto* placed : {&inA, &inB}) {
        for (const Placed& entry : *placed) {
            if (recorded.insert(entry.record.recordID).second) {
                snapshot->records.push_back(reading_test::record(entry.record.recordID, eventType(),
                                                                 eventValues(entry.record)));
            }
            (placed == &inA ? placementsA : placementsB)
                .push_back(ChannelPlacement::record(entry.placementID, entry.record.recordID));
        }
    }
    snapshot->collections = {reading_test::collection(collectionA, std::move(placementsA)),
                             reading_test::collection(collectionB, std::move(placementsB))};
    ChannelView a = reading_test::view(viewA, ChannelViewKind::events, collectionA);
    a.eventFields = ChannelEventFields{};
    ChannelView b = reading_test::view(viewB, ChannelViewKind::events, collectionB);
    b.eventFields = ChannelEventFields{};
    ChannelView broken = reading_test::view(brokenView, ChannelViewKind::events, collectionA);
    snapshot->views = {a, b, broken};
    return snapshot;
}

inline const ChannelView& viewOf(const ChannelSnapshotPtr& snapshot, const QUuid& id) {
    return *snapshot->viewWithID(id);
}

// "Now" as the test sets it.
struct ManualClock {
    Instant now;
    std::function<Instant()> function() {
        return [this] { return now; };
    }
};

// Answers with the location the test gives, and records every report; accepting moves the
// location's selection and then runs `onAccepted`, as the manager announces the change.
class RecordingEventsManager final : public EventsChannelManager {
public:
    std::optional<ChannelNavigationLocation> activeLocation() const override { return location; }

    bool setSelectedPlacement(const std::optional<QUuid>& placementID) override {
        reported.push_back(placementID);
        if (!accepts) {
            return false;
        }
        if (location) {
            location->selection =
                placementID ? std::optional(ChannelNavigationSelection::placement(*placementID))
                            : std::nullopt;
        }
        if (onAccepted) {
            onAccepted();
        }
        return true;
    }

    std::optional<ChannelNavigationLocation> location;
    bool accepts = true;
    std::vector<std::optional<QUuid>> reported;
    std::function<void()> onAccepted;
};

using test_support::ScriptedURLOpener;

} // namespace orrisweave::events_test
