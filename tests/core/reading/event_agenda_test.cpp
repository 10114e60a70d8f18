/*
 * Checks how buildAgenda turns event placements and a clock into rows split between upcoming and
 * past, together with the next moment at which that split changes. Placements are made from small
 * numbers, passed with a fixed time through build, and the resulting rows are compared as short
 * texts, such as 10/100 for record 10 at placement 100. The expected order rests on start instants
 * first and on id texts where starts are equal. The agenda also holds its events as a flat list,
 * which has to agree with the rows, and it can find a selected event again after a rebuild.
 */
#include "core/model/uuid_text.h"
#include "core/reading/event_agenda.h"
#include "core/reading/event_resolver.h"
#include "tests/support/event_builders.h"
#include "tests/support/snapshot_fixtures.h"

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using reading_test::uuid;
using testing::at;
using testing::day;
using testing::instant;
using testing::zone;

const QUuid channelID = uuid(1);
const QUuid viewID = uuid(2);

// Uses the record number for the event id, the record id of the placement and the name, so placing
// a record twice takes two calls with the same first number. The schedule's all-day dates are read
// in zoneID, which is UTC unless a case needs a day that starts at another instant.
ChannelEventPlacement placed(uint record, uint placement, ChannelEventSchedule schedule,
                             const char16_t* zoneID = u"UTC") {
    // The members are filled by position. The false is the canceled flag, and the seven empty
    // braces after it are the optional texts and addresses, which play no part in the order.
    ChannelEvent event{uuid(record),
                       u"Event "_s + QString::number(record),
                       std::move(schedule),
                       zone(zoneID),
                       QString::fromUtf16(zoneID),
                       false,
                       {},
                       {},
                       {},
                       {},
                       {},
                       {},
                       {}};
    // The identity is written as channel, view, record, placement. The last two are both ids of
    // the same type, so swapping them would still compile.
    return {{channelID, viewID, uuid(record), uuid(placement)}, std::move(event)};
}

// A null end gives an event without an end, which the agenda treats as over once its start is
// reached.
ChannelEventSchedule timed(const char16_t* start, const char16_t* end = nullptr) {
    return ChannelEventSchedule::timed(instant(start),
                                       end ? std::optional(instant(end)) : std::nullopt);
}

// Runs buildAgenda with a clock that stands still and counts its readings. Tests that go through
// here therefore also check the single reading, even when there are no placements.
ChannelEventAgenda build(const std::vector<ChannelEventPlacement>& placements,
                         const char16_t* now) {
    int calls = 0;
    const Instant moment = at(now);
    ChannelEventAgenda agenda = ChannelEventResolver::buildAgenda(placements, [&] {
        ++calls;
        return moment;
    });
    // One reading has to serve both the split and the next boundary. With two readings, an event
    // ending between them could be listed as upcoming while the boundary is worked out for a later
    // time.
    EXPECT_EQ(calls, 1);
    return agenda;
}

// The rows as "#Header" and "record/placement" texts, for compact expectations.
std::vector<QString> layout(const ChannelEventAgenda& agenda) {
    std::vector<QString> result;
    for (const ChannelAgendaRow& row : agenda.rows) {
        if (const ChannelEventPlacement* placement = row.event()) {
            // The first id group is printed in decimal, so a record made with 0xA0 shows as 160.
            result.push_back(QString::number(placement->id.recordID.data1) + u'/' +
                             QString::number(placement->id.placementID.data1));
        } else {
            // A row that has neither an event nor a title shows as #? and so fails the comparison
            // visibly instead of breaking the helper.
            result.push_back(u'#' + row.sectionTitle().value_or(u"?"_s));
        }
    }
    return result;
}

std::vector<QString> rows(std::initializer_list<const char16_t*> texts) {
    std::vector<QString> result;
    for (const char16_t* text : texts) {
        result.push_back(QString::fromUtf16(text));
    }
    return result;
}

// The flat list must hold the same placements as the event rows, in the same order and with the
// headers left out. Whole placements are compared, so an equal count with a different order fails
// too.
void expectEventsMatchRows(const ChannelEventAgenda& agenda) {
    std::vector<ChannelEventPlacement> fromRows;
    for (const ChannelAgendaRow& row : agenda.rows) {
        if (row.event()) {
            fromRows.push_back(*row.event());
        }
    }
    EXPECT_EQ(fromRows, agenda.events);
}

TEST(ChannelEventAgendaTest, NoPlacementsGiveAnEmptyAgenda) {
    const ChannelEventAgenda agenda = build({}, u"2024-03-10T11:00:00Z");
    EXPECT_TRUE(agenda.rows.empty());
    EXPECT_TRUE(agenda.events.empty());
    EXPECT_FALSE(agenda.nextBoundary.has_value());
    // Without a selection the agenda normally falls back to its first event, but an empty one has
    // nothing to fall back to and must give null.
    EXPECT_EQ(agenda.event(std::nullopt), nullptr);
    EXPECT_EQ(agenda.event(ChannelEventPlacement::Identity{channelID, viewID, uuid(3), uuid(4)}),
              nullptr);
}

// An event moves to the past when now equals its end: the one ending at 12:00 is upcoming at 11:00
// and past at 12:00. It is then no longer a source for the next boundary, which becomes empty.
TEST(ChannelEventAgendaTest, SplitsAtTheEndBoundary) {
    const std::vector<ChannelEventPlacement> placements = {
        placed(10, 100, timed(u"2024-03-10T10:00:00Z", u"2024-03-10T12:00:00Z")),
    };
    struct Case {
        const char16_t* now;
        std::vector<QString> rows;
        std::optional<const char16_t*> nextBoundary;
    };
    const Case cases[] = {
        {u"2024-03-10T09:00:00Z", rows({u"#Upcoming", u"10/100"}), u"2024-03-10T12:00:00Z"},
        // Started but not over: still upcoming.
        {u"2024-03-10T11:00:00Z", rows({u"#Upcoming", u"10/100"}), u"2024-03-10T12:00:00Z"},
        {u"2024-03-10T12:00:00Z", rows({u"#Past", u"10/100"}), std::nullopt},
    };
    for (const Case& c : cases) {
        const ChannelEventAgenda agenda = build(placements, c.now);
        EXPECT_EQ(layout(agenda), c.rows) << QString::fromUtf16(c.now).toStdString();
        // Has to stop the test on a mismatch, because the comparison below dereferences the
        // agenda's boundary whenever one is expected.
        ASSERT_EQ(agenda.nextBoundary.has_value(), c.nextBoundary.has_value());
        if (c.nextBoundary) {
            EXPECT_EQ(agenda.nextBoundary->secondsSince1970, at(*c.nextBoundary).secondsSince1970);
        }
        expectEventsMatchRows(agenda);
    }
}

// The boundary is the end of an event, or its start if it has no end. An all-day event ends at
// local midnight after its last day: 1 June in Brisbane ends at 14:00 UTC on 1 June, and 1 to 2
// June in New York ends at 04:00 UTC on 3 June. In the last case record 12 ended at 09:00, before
// now, so the choice is between 18:00 and 13:00, and 13:00 wins although that event has not
// started.
TEST(ChannelEventAgendaTest, NextBoundaryIsTheEarliestEndOfAnUpcomingEvent) {
    struct Case {
        const char* what;
        std::vector<ChannelEventPlacement> placements;
        const char16_t* now;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"a moment tomorrow",
         {placed(10, 100, timed(u"2024-03-11T09:00:00Z"))},
         u"2024-03-10T11:00:00Z",
         u"2024-03-11T09:00:00Z"},
        {"all-day today in a zone ten hours ahead",
         {placed(10, 100, ChannelEventSchedule::allDay(day(u"2024-06-01")), u"Australia/Brisbane")},
         u"2024-06-01T05:00:00Z",
         u"2024-06-01T14:00:00Z"},
        {"all-day range ending before the next day in New York",
         {placed(10, 100, ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-02")),
                 u"America/New_York")},
         u"2024-06-01T05:00:00Z",
         u"2024-06-03T04:00:00Z"},
        {"earliest of several, whatever the input order",
         {placed(10, 100, timed(u"2024-03-10T10:00:00Z", u"2024-03-10T18:00:00Z")),
          placed(11, 101, timed(u"2024-03-10T12:00:00Z", u"2024-03-10T13:00:00Z")),
          placed(12, 102, timed(u"2024-03-10T08:00:00Z", u"2024-03-10T09:00:00Z"))},
         u"2024-03-10T11:00:00Z",
         u"2024-03-10T13:00:00Z"},
    };
    for (const Case& c : cases) {
        const ChannelEventAgenda agenda = build(c.placements, c.now);
        ASSERT_TRUE(agenda.nextBoundary.has_value()) << c.what;
        EXPECT_EQ(agenda.nextBoundary->secondsSince1970, at(c.expected).secondsSince1970) << c.what;
    }
}

TEST(ChannelEventAgendaTest, ABoundaryNotAfterNowBecomesNowPlusAMillisecond) {
    // The end is one nanosecond after a moment that a double shows exactly, so the event is not
    // yet past although its end as a moment equals now.
    const std::vector<ChannelEventPlacement> placements = {
        placed(10, 100, timed(u"2024-03-10T09:30:00Z", u"2024-03-10T09:30:00.000000001Z"))};
    const ChannelEventAgenda agenda = build(placements, u"2024-03-10T09:30:00Z");
    EXPECT_EQ(layout(agenda), rows({u"#Upcoming", u"10/100"}));
    ASSERT_TRUE(agenda.nextBoundary.has_value());
    // Near this date neighbouring doubles lie about 0.24 microseconds apart, so a nanosecond is
    // lost but a millisecond is kept. The boundary therefore really lies after now, and something
    // waiting for it does not wake at the same moment again.
    EXPECT_EQ(agenda.nextBoundary->secondsSince1970,
              at(u"2024-03-10T09:30:00Z").secondsSince1970 + 0.001);
}

// Input order is Monday, Wednesday, Tuesday with rising record numbers, and the expected order is
// Wednesday, Tuesday, Monday. Neither keeping the input order nor sorting by id would give 11, 12,
// 10.
TEST(ChannelEventAgendaTest, OnlyPastEventsHaveNoUpcomingHeaderAndNoBoundary) {
    const std::vector<ChannelEventPlacement> placements = {
        placed(10, 100, timed(u"2024-03-04T09:00:00Z")), // Monday
        placed(11, 101, timed(u"2024-03-06T09:00:00Z")), // Wednesday
        placed(12, 102, timed(u"2024-03-05T09:00:00Z")), // Tuesday
    };
    const ChannelEventAgenda agenda = build(placements, u"2024-03-10T09:00:00Z");
    EXPECT_EQ(layout(agenda), rows({u"#Past", u"11/101", u"12/102", u"10/100"}));
    EXPECT_FALSE(agenda.nextBoundary.has_value());
    expectEventsMatchRows(agenda);
}

// Both groups are sorted by start, not by end. Record 14 ended on 9 March, later than record 11 on
// 8 March, but it started a day earlier and so comes after it. Record 15 starts one nanosecond
// after record 12, a difference that would vanish if starts were compared as doubles.
TEST(ChannelEventAgendaTest, OrdersUpcomingEarliestFirstAndPastLatestFirst) {
    const std::vector<ChannelEventPlacement> placements = {
        placed(10, 100, timed(u"2024-03-12T09:00:00Z")),
        placed(11, 101, timed(u"2024-03-08T09:00:00Z")),
        // Starts at 2024-03-10T14:00:00Z, the start of its day in Brisbane.
        placed(12, 102, ChannelEventSchedule::allDay(day(u"2024-03-11")), u"Australia/Brisbane"),
        placed(13, 103, timed(u"2024-03-11T09:00:00Z")),
        placed(14, 104, timed(u"2024-03-07T09:00:00Z", u"2024-03-09T09:00:00Z")),
        placed(15, 105, timed(u"2024-03-10T14:00:00.000000001Z")),
    };
    const ChannelEventAgenda agenda = build(placements, u"2024-03-10T09:00:00Z");
    EXPECT_EQ(layout(agenda), rows({u"#Upcoming", u"12/102", u"15/105", u"13/103", u"10/100",
                                    u"#Past", u"11/101", u"14/104"}));
    expectEventsMatchRows(agenda);
}

// The id order is ascending in both groups, even though past starts run backwards. Reversing a
// fully sorted list to get the past group would therefore give 160/7 before 144/9 and fail.
TEST(ChannelEventAgendaTest, EqualStartsGoByRecordThenPlacementIdText) {
    const ChannelEventSchedule upcoming = timed(u"2024-03-11T00:00:00Z");
    const ChannelEventSchedule past = timed(u"2024-03-09T09:00:00Z");
    // uuid(0xA0) writes "000000A0-…", after "00000090-…" in text order.
    const std::vector<ChannelEventPlacement> placements = {
        placed(0xA0, 7, upcoming),
        placed(0x90, 9, upcoming),
        placed(0x90, 8, upcoming),
        placed(0xA0, 7, past),
        placed(0x90, 9, past),
        placed(0x90, 8, past),
        // An all-day event starting at the same instant ties with the timed ones.
        placed(0x95, 5, ChannelEventSchedule::allDay(day(u"2024-03-11"))),
    };
    const ChannelEventAgenda agenda = build(placements, u"2024-03-10T09:00:00Z");
    EXPECT_EQ(layout(agenda), rows({u"#Upcoming", u"144/8", u"144/9", u"149/5", u"160/7", u"#Past",
                                    u"144/8", u"144/9", u"160/7"}));
}

TEST(ChannelEventAgendaTest, EqualStartsCompareEveryDigitOfTheIdText) {
    // Ids that differ past their first group, listed in text order.
    const std::vector<QString> ordered = {
        u"00000001-0000-0000-0000-0000000000FF"_s, u"00000001-0000-0000-0001-000000000000"_s,
        u"00000001-0000-0000-0100-000000000000"_s, u"00000001-0000-0001-0000-000000000000"_s,
        u"00000001-0000-000A-0000-000000000000"_s, u"00000001-0001-0000-0000-000000000000"_s,
        u"00000001-FFFF-0000-0000-000000000000"_s, u"0000000A-0000-0000-0000-000000000000"_s,
    };
    std::vector<ChannelEventPlacement> placements;
    // The ids go in backwards, so a comparison that misses a difference in some group leaves at
    // least two of them in the wrong order.
    for (auto text = ordered.rbegin(); text != ordered.rend(); ++text) {
        ChannelEventPlacement placement = placed(1, 1, timed(u"2024-03-11T00:00:00Z"));
        // Changes the record id in the identity alone. The id inside the event stays the same for
        // the whole batch, so the order has to come from the identity.
        placement.id.recordID = QUuid::fromString(*text);
        placements.push_back(placement);
    }
    // The same record with placements in reverse text order.
    for (auto text = ordered.rbegin(); text != ordered.rend(); ++text) {
        // Starts a day after the first batch, which puts these events in the second half of the
        // sorted list. That is why the checks below add ordered.size() to reach them.
        ChannelEventPlacement placement = placed(2, 1, timed(u"2024-03-12T00:00:00Z"));
        placement.id.placementID = QUuid::fromString(*text);
        placements.push_back(placement);
    }
    const ChannelEventAgenda agenda = build(placements, u"2024-03-10T09:00:00Z");
    ASSERT_EQ(agenda.events.size(), 2 * ordered.size());
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        EXPECT_EQ(upperCaseUUIDText(agenda.events[index].id.recordID), ordered[index]);
        EXPECT_EQ(upperCaseUUIDText(agenda.events[ordered.size() + index].id.placementID),
                  ordered[index]);
    }
}

// A selection is looked up in steps: the exact placement, then the first placement of the same
// record in the same view, then the first event. After sorting, the events are 10/100, 11/160
// twice and 11/176, so the lost placement 0xC0 of record 11 leads to index 1. In another view the
// record does not count as the same, and the result is index 0.
TEST(ChannelEventAgendaTest, SelectionSurvivesARebuild) {
    const ChannelEventSchedule schedule = timed(u"2024-03-11T09:00:00Z");
    const ChannelEventAgenda agenda =
        build({placed(10, 100, schedule), placed(11, 0xB0, schedule), placed(11, 0xA0, schedule),
               placed(11, 0xA0, schedule)},
              u"2024-03-10T09:00:00Z");
    using Identity = ChannelEventPlacement::Identity;
    struct Case {
        const char* what;
        std::optional<Identity> matching;
        // Points into agenda.events, because the lookup is checked by address. This also tells the
        // two identical 11/160 placements apart: the first one has to be returned.
        const ChannelEventPlacement* expected;
    };
    const Case cases[] = {
        {"no identity", std::nullopt, &agenda.events[0]},
        {"exact", Identity{channelID, viewID, uuid(11), uuid(0xB0)}, &agenda.events[3]},
        {"placement gone, record placed twice", Identity{channelID, viewID, uuid(11), uuid(0xC0)},
         &agenda.events[1]},
        {"record gone", Identity{channelID, viewID, uuid(12), uuid(100)}, &agenda.events[0]},
        {"other view", Identity{channelID, uuid(3), uuid(11), uuid(0xC0)}, &agenda.events[0]},
    };
    // The repeated placement stays in the list twice, since the agenda does not merge duplicates.
    // The indexes used in the cases depend on this layout.
    ASSERT_EQ(layout(agenda), rows({u"#Upcoming", u"10/100", u"11/160", u"11/160", u"11/176"}));
    for (const Case& c : cases) {
        EXPECT_EQ(agenda.event(c.matching), c.expected) << c.what;
    }
}

// A row is either a section or an event, and asking for the other kind gives an empty optional or
// a null pointer. The layout helper relies on this to tell headers from events.
TEST(ChannelEventAgendaTest, RowsCompareByCaseAndPayload) {
    const ChannelEventPlacement placement = placed(10, 100, timed(u"2024-03-11T09:00:00Z"));
    EXPECT_EQ(ChannelAgendaRow::section(u"Past"_s), ChannelAgendaRow::section(u"Past"_s));
    EXPECT_NE(ChannelAgendaRow::section(u"Past"_s), ChannelAgendaRow::section(u"Upcoming"_s));
    EXPECT_NE(ChannelAgendaRow::section(u"Past"_s), ChannelAgendaRow::event(placement));
    EXPECT_EQ(ChannelAgendaRow::event(placement), ChannelAgendaRow::event(placement));
    EXPECT_EQ(ChannelAgendaRow::event(placement).sectionTitle(), std::nullopt);
    EXPECT_EQ(ChannelAgendaRow::section(u"Past"_s).event(), nullptr);
}

} // namespace
} // namespace orrisweave
