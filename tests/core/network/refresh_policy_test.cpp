/*
 * Checks the numbers that decide when a channel is refreshed next and the state that carries that
 * decision between runs. The policy tests cover tuning values, back-off and the upper bounds on
 * waits a server asks for. The schedule state tests then follow a plan through its life: setting
 * the next attempt, holding it back for a host, writing it to a variant map, reading it back and
 * judging it against the present clock. Instants are plain seconds supplied by each test, so no
 * result depends on the real time.
 */
#include "core/network/refresh_guidance.h"
#include "core/network/refresh_policy.h"
#include "core/network/refresh_schedule_state.h"

#include <QDateTime>
#include <QSet>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

// NaN fails every ordered comparison, so a check such as "value < 0 is bad" would accept it. The
// tables include it to make sure that both validation and capping deal with it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(ChannelRefreshPolicyTest, DefaultsAreTheApplicationsTuning) {
    // Values are in seconds: a 15-minute interval and a longest back-off of six hours. Other tests
    // here rely on retryBase 60 and maximumBackoff 21'600, so changing a default means revisiting
    // their rows as well.
    const ChannelRefreshPolicy policy;
    EXPECT_EQ(policy.interval, 900);
    EXPECT_EQ(policy.initialDelay, 15);
    EXPECT_EQ(policy.channelStagger, 5);
    EXPECT_EQ(policy.initialJitter, 15);
    EXPECT_EQ(policy.intervalJitter, 90);
    EXPECT_EQ(policy.retryBase, 60);
    EXPECT_EQ(policy.maximumBackoff, 21'600);
    EXPECT_TRUE(policy.isAcceptable());
}

// Interval and retryBase must be above zero, the delays and jitters may be zero but not negative,
// and retryBase may equal maximumBackoff but not exceed it. NaN is refused in each field.
TEST(ChannelRefreshPolicyTest, AcceptsOnlyUsableValues) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop set a different field for each row.
        double ChannelRefreshPolicy::*field;
        double value;
        bool acceptable;
    };
    using P = ChannelRefreshPolicy;
    // The rows on retryBase and maximumBackoff are judged against the other field's default:
    // 21'601 fails against 21'600, and a maximumBackoff of 30 fails against a retryBase of 60.
    const Case cases[] = {
        {"interval 0", &P::interval, 0, false},
        {"interval negative", &P::interval, -1, false},
        {"interval NaN", &P::interval, notANumber, false},
        {"interval tiny", &P::interval, 0.001, true},
        {"initialDelay 0", &P::initialDelay, 0, true},
        {"initialDelay negative", &P::initialDelay, -0.001, false},
        {"initialDelay NaN", &P::initialDelay, notANumber, false},
        {"channelStagger 0", &P::channelStagger, 0, true},
        {"channelStagger negative", &P::channelStagger, -5, false},
        {"channelStagger NaN", &P::channelStagger, notANumber, false},
        {"initialJitter 0", &P::initialJitter, 0, true},
        {"initialJitter negative", &P::initialJitter, -1, false},
        {"initialJitter NaN", &P::initialJitter, notANumber, false},
        {"intervalJitter 0", &P::intervalJitter, 0, true},
        {"intervalJitter negative", &P::intervalJitter, -1, false},
        {"intervalJitter NaN", &P::intervalJitter, notANumber, false},
        {"retryBase 0", &P::retryBase, 0, false},
        {"retryBase negative", &P::retryBase, -60, false},
        {"retryBase NaN", &P::retryBase, notANumber, false},
        {"retryBase equal to maximumBackoff", &P::retryBase, 21'600, true},
        {"retryBase above maximumBackoff", &P::retryBase, 21'601, false},
        {"maximumBackoff below retryBase", &P::maximumBackoff, 30, false},
        {"maximumBackoff NaN", &P::maximumBackoff, notANumber, false},
        {"maximumBackoff equal to retryBase", &P::maximumBackoff, 60, true},
    };
    for (const Case& c : cases) {
        // A fresh policy for each row, so the verdict hangs on the one changed field and not on
        // what an earlier row left behind.
        ChannelRefreshPolicy policy;
        policy.*c.field = c.value;
        EXPECT_EQ(policy.isAcceptable(), c.acceptable) << c.name;
    }
}

TEST(ChannelRefreshPolicyTest, CapsRetryAfterWaitsAtOneDay) {
    struct Case {
        double seconds;
        double expected;
    };
    // Infinity becomes the one-day limit, but NaN becomes zero: a wait that is not a number must
    // not hold a host back. The row with 86'400.5 shows that the limit cuts fractions as well.
    const Case cases[] = {
        {120, 120},
        {86'400, 86'400},
        {86'400.5, 86'400},
        {32'046'105'600, 86'400},
        {infinity, 86'400},
        {0, 0},
        {-5, 0},
        {-infinity, 0},
        {notANumber, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cappedRetryAfterWait(c.seconds), c.expected) << c.seconds;
    }
    EXPECT_EQ(maximumRetryAfterWait, 24 * 60 * 60);

    // A header asking for a thousand years holds a host back for one day.
    const Instant now = Instant::fromSecondsSince1970(1'700'000'000);
    // Two limits act in turn: the header's number is first lowered to maximumDeltaSeconds, and
    // only the separate cap then brings it down to 86'400.
    const double asked = ChannelRefreshGuidance::retryAfterDelay(u"99999999999999"_s, now);
    EXPECT_EQ(asked, ChannelRefreshGuidance::maximumDeltaSeconds);
    EXPECT_EQ(cappedRetryAfterWait(asked), 86'400);
    // The same cap must hold when the wait is given as a date, here nearly eight thousand years
    // after now.
    const double askedByDate =
        ChannelRefreshGuidance::retryAfterDelay(u"Fri, 31 Dec 9999 23:59:59 GMT"_s, now);
    EXPECT_EQ(cappedRetryAfterWait(askedByDate), 86'400);
}

// A server's freshness is honoured in full; only what no max-age could state is bounded.
TEST(ChannelRefreshPolicyTest, BoundsFreshnessWaitsOnlyWhereAMaxAgeEnds) {
    // The bound is the largest value a delta-seconds header can yield, so 259'200 (three days)
    // passes untouched although a Retry-After of that length would be cut to one day. 1e12 and
    // infinity come down to the bound; negative values and NaN become zero.
    const double most = ChannelRefreshGuidance::maximumDeltaSeconds;
    const double cases[][2] = {
        {600, 600},   {86'400, 86'400}, {259'200, 259'200}, {9'999'999'999, 9'999'999'999},
        {most, most}, {1e12, most},     {infinity, most},   {0, 0},
        {-5, 0},      {notANumber, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cappedFreshnessWait(c[0]), c[1]) << c[0];
    }
}

// The base delays of the back-off, doubling up to the longest.
TEST(ChannelRefreshPolicyTest, DoublesTheBaseDelayUpToTheLongestBackOff) {
    ChannelRefreshPolicy policy;
    // Zero failures give the normal interval of 900. From the first failure on, the delay is 60
    // doubled once for each further failure: the ninth gives 60 * 256 = 15'360, and the tenth
    // would give 30'720 but is held at 21'600. At twenty failures it is still the same.
    const double baseDelays[][2] = {{0, 900},    {1, 60},      {2, 120},
                                    {9, 15'360}, {10, 21'600}, {20, 21'600}};
    for (const auto& c : baseDelays) {
        // The table holds doubles so that counts and delays can share an array; the count is
        // turned back into an integer for the call.
        EXPECT_EQ(policy.baseDelay(static_cast<qint64>(c[0])), c[1]) << c[0];
    }
}

TEST(ChannelRefreshResultTest, HashesEachCaseApart) {
    // Four entries with one repeated must leave three. This goes through Qt's hashing, while the
    // second set below goes through std::hash, so both need to agree with equality.
    const QSet<ChannelRefreshResult> set{
        ChannelRefreshResult::updated, ChannelRefreshResult::notModified,
        ChannelRefreshResult::superseded, ChannelRefreshResult::updated};
    EXPECT_EQ(set.size(), 3);
    EXPECT_TRUE(set.contains(ChannelRefreshResult::notModified));
    const std::unordered_set<ChannelRefreshResult> standardSet{ChannelRefreshResult::updated,
                                                               ChannelRefreshResult::superseded,
                                                               ChannelRefreshResult::superseded};
    EXPECT_EQ(standardSet.size(), 2u);
}

// Shorthand for an instant given in seconds since 1970, which keeps the tables readable.
Instant at(double seconds) {
    return Instant::fromSecondsSince1970(seconds);
}

TEST(ChannelRefreshScheduleStateTest, ComparesHostRetryAtAsOptional) {
    using S = ChannelRefreshScheduleState;
    struct Case {
        S a;
        S b;
        bool equal;
    };
    // The fields in order are the next attempt, the failure count and the host's retry time. An
    // absent retry time differs from a present one, and half a second in the next attempt is
    // enough to make two states unequal.
    const Case cases[] = {
        {S{at(100), 2, std::nullopt}, S{at(100), 2, std::nullopt}, true},
        {S{at(100), 2, at(500)}, S{at(100), 2, at(500)}, true},
        {S{at(100), 2, std::nullopt}, S{at(100), 2, at(500)}, false},
        {S{at(100), 2, at(500)}, S{at(100), 2, at(501)}, false},
        {S{at(100), 2, at(500)}, S{at(100), 3, at(500)}, false},
        {S{at(100), 2, at(500)}, S{at(100.5), 2, at(500)}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Compared both ways round, so that equality also holds with the operands swapped when
        // just one side has a host retry time.
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
    }
}

// Optional instants that are absent get no key at all instead of a null value. That matters on
// reading, where a key with the wrong type makes the whole map unusable.
TEST(ChannelRefreshScheduleStateTest, WritesHostRetryAtOnlyWhenPresent) {
    const ChannelRefreshScheduleState withoutHost{at(1'700'000'123.456789), 3, std::nullopt};
    const QVariantMap two = withoutHost.toVariantMap();
    // QVariantMap keeps its keys sorted, so the lists here are alphabetical and not in the order
    // of the fields.
    EXPECT_EQ(two.keys(), (QStringList{u"failureCount"_s, u"nextAttemptAt"_s}));
    // The stored types are part of the format: reading refuses a plain double for an instant and a
    // double for the count, even when the number itself would fit.
    EXPECT_EQ(two.value(u"nextAttemptAt"_s).metaType(), QMetaType::fromType<Instant>());
    EXPECT_EQ(two.value(u"failureCount"_s).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(two.value(u"nextAttemptAt"_s).value<Instant>(), at(1'700'000'123.456789));
    EXPECT_EQ(two.value(u"failureCount"_s).toLongLong(), 3);

    // A failure count of zero is still written, because reading requires the key.
    const ChannelRefreshScheduleState withHost{at(10), 0, at(7'210)};
    const QVariantMap three = withHost.toVariantMap();
    EXPECT_EQ(three.keys(), (QStringList{u"failureCount"_s, u"hostRetryAt"_s, u"nextAttemptAt"_s}));
    EXPECT_EQ(three.value(u"hostRetryAt"_s).value<Instant>(), at(7'210));

    // The last two fields are when the attempt was planned and when the host asked for its wait.
    // The values 10 and 11 differ so that swapping the two would show.
    const ChannelRefreshScheduleState planned{at(70), 1, at(12), at(10), at(11)};
    const QVariantMap five = planned.toVariantMap();
    EXPECT_EQ(five.keys(), (QStringList{u"failureCount"_s, u"hostRetryAskedAt"_s, u"hostRetryAt"_s,
                                        u"nextAttemptAt"_s, u"nextAttemptPlannedAt"_s}));
    EXPECT_EQ(five.value(u"nextAttemptPlannedAt"_s).value<Instant>(), at(10));
    EXPECT_EQ(five.value(u"hostRetryAskedAt"_s).value<Instant>(), at(11));
}

// A stored plan judged under the clock that reads it: one made at or before that clock stands
// however far ahead it lies; one made after it (the clock went back since, or ran ahead when it
// was made) is the same wait from now. A host's wait is at most the longest a server may ask,
// from when it asked.
TEST(ChannelRefreshScheduleStateTest, JudgesAStoredPlanUnderThePresentClock) {
    const Instant now = at(1'800'000'000);
    // Stands for a clock that once ran far ahead: states planned at this instant lie in the future
    // as seen from now.
    const Instant in2046 = at(2'400'000'000);
    const double aDay = 86'400;
    // A plan made in the future is moved back as a whole by the distance from its planning time to
    // now. Planned one day ahead for 60 seconds later, it becomes now + 60, with now as its
    // planning time. A host's wait ends at most one day after it was asked: asked 10 seconds ago
    // for three days, it ends at now + 86'390, and the attempt it held back moves with it.
    const struct {
        const char* name;
        ChannelRefreshScheduleState stored;
        ChannelRefreshScheduleState judged;
    } cases[] = {
        {"a day's freshness planned before now stands",
         {now.addingSeconds(aDay - 60), 0, std::nullopt, now.addingSeconds(-60)},
         {now.addingSeconds(aDay - 60), 0, std::nullopt, now.addingSeconds(-60)}},
        {"a year's freshness planned before now stands",
         {now.addingSeconds(3e7), 0, std::nullopt, now.addingSeconds(-1)},
         {now.addingSeconds(3e7), 0, std::nullopt, now.addingSeconds(-1)}},
        {"an overdue plan stands",
         {now.addingSeconds(-5), 2, std::nullopt, now.addingSeconds(-65)},
         {now.addingSeconds(-5), 2, std::nullopt, now.addingSeconds(-65)}},
        {"planned in 2046: the same wait from now",
         {in2046.addingSeconds(900), 0, std::nullopt, in2046},
         {now.addingSeconds(900), 0, std::nullopt, now}},
        {"planned a day ahead of now (the clock went back)",
         {now.addingSeconds(aDay + 60), 1, std::nullopt, now.addingSeconds(aDay)},
         {now.addingSeconds(60), 1, std::nullopt, now}},
        {"a Retry-After asked in 2046",
         {in2046.addingSeconds(120), 1, in2046.addingSeconds(120), in2046, in2046},
         {now.addingSeconds(120), 1, now.addingSeconds(120), now, now}},
        {"a Retry-After asked before now stands",
         {now.addingSeconds(100), 1, now.addingSeconds(100), now.addingSeconds(-20),
          now.addingSeconds(-20)},
         {now.addingSeconds(100), 1, now.addingSeconds(100), now.addingSeconds(-20),
          now.addingSeconds(-20)}},
        {"a Retry-After beyond the longest wait from its asking",
         {now.addingSeconds(3 * aDay), 1, now.addingSeconds(3 * aDay), now.addingSeconds(-10),
          now.addingSeconds(-10)},
         {now.addingSeconds(aDay - 10), 1, now.addingSeconds(aDay - 10), now.addingSeconds(-10),
          now.addingSeconds(-10)}},
        {"without planned instants the plan stands", {in2046, 3}, {in2046, 3}},
        {"without planned instants a host's wait counts from now, with what it held back",
         {in2046, 3, in2046},
         {now.addingSeconds(aDay), 3, now.addingSeconds(aDay)}},
        {"an attempt before a host's wait keeps its place",
         {now.addingSeconds(600), 3, in2046},
         {now.addingSeconds(600), 3, now.addingSeconds(aDay)}},
    };
    for (const auto& c : cases) {
        // The second argument is the longest wait granted to a host. Equality covers the planning
        // and asking times too, so a judged state must carry the corrected ones.
        EXPECT_EQ(c.stored.judgedAt(now, aDay), c.judged) << c.name;
    }
}

// The steps build on one another: each call starts from the state the previous one left, so their
// order matters.
TEST(ChannelRefreshScheduleStateTest, PlansAndHoldsBack) {
    ChannelRefreshScheduleState state{at(5), 2, at(100), at(1), at(50)};
    // Sets the next attempt to 10 + 60 = 70 and records 10 as its planning time. The failure count
    // and both host fields stay as they were.
    state.planNextAttempt(at(10), 60);
    EXPECT_EQ(state, (ChannelRefreshScheduleState{at(70), 2, at(100), at(10), at(50)}));
    // 90 is earlier than the 100 already held, so nothing changes, not even the time of asking;
    // otherwise the stored wait would be measured from the wrong moment.
    state.holdBackUntil(at(90), at(60));
    EXPECT_EQ(state.hostRetryAt, at(100)) << "a shorter wait holds back no longer";
    EXPECT_EQ(state.hostRetryAskedAt, at(50));
    // A later end replaces both host fields together. The next attempt stays at 70, so holding
    // back does not itself move the plan.
    state.holdBackUntil(at(200), at(60));
    EXPECT_EQ(state, (ChannelRefreshScheduleState{at(70), 2, at(200), at(10), at(60)}));
    // Shifting moves all four instants by the same amount, here 70 to 60, 200 to 190, 10 to 0 and
    // 60 to 50, and leaves the failure count alone. The waits between the instants are therefore
    // preserved.
    EXPECT_EQ(state.shifted(-10), (ChannelRefreshScheduleState{at(60), 2, at(190), at(0), at(50)}));
}

TEST(ChannelRefreshScheduleStateTest, RoundTripsThroughItsStoredForm) {
    // The fractions used are halves and quarters, which a double holds exactly, so strict equality
    // is fair. The largest qint64 would not survive a detour through a double, which is exact only
    // up to 2^53 for consecutive integers. Times before 1970 and states with and without the
    // optional instants must come back unchanged too.
    const ChannelRefreshScheduleState states[] = {
        {at(0), 0, std::nullopt},
        {at(1'700'000'000.25), 20, at(1'700'086'400.5)},
        {at(-62'135'596'800), 1, at(32'046'105'600)},
        {at(1'700'000'000), std::numeric_limits<qint64>::max(), std::nullopt},
        {at(1'700'000'900), 0, std::nullopt, at(1'700'000'000)},
        {at(1'700'000'060), 1, at(1'700'000'001), at(1'700'000'000), at(1'700'000'000.5)},
    };
    for (const ChannelRefreshScheduleState& state : states) {
        EXPECT_EQ(ChannelRefreshScheduleState::fromVariantMap(state.toVariantMap()), state)
            << state.nextAttemptAt.secondsSince1970;
    }
}

// One unusable value refuses the whole map, even if it belongs to an optional key. An absent
// optional key is fine, but nextAttemptAt and failureCount must both be there.
TEST(ChannelRefreshScheduleStateTest, RefusesMissingOrMistypedValues) {
    const QVariant instant = QVariant::fromValue(at(1'000));
    const QVariant count = QVariant::fromValue(qint64{4});
    struct Case {
        const char* name;
        QVariantMap map;
        std::optional<ChannelRefreshScheduleState> expected;
    };
    // The count may be any of the integer types shown as long as it fits a signed 64-bit value, so
    // the largest quint64 is refused. A bool, a text "4" and 4.0 are refused although QVariant
    // could convert them, so the check must look at the stored type and not at whether a
    // conversion succeeds. Instants must be stored as Instant; a QDateTime or a number of seconds
    // is no substitute.
    const Case cases[] = {
        {"both required values",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, count}},
         ChannelRefreshScheduleState{at(1'000), 4, std::nullopt}},
        {"unknown keys ignored",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, count}, {u"extra"_s, u"x"_s}},
         ChannelRefreshScheduleState{at(1'000), 4, std::nullopt}},
        {"host retry",
         {{u"nextAttemptAt"_s, instant},
          {u"failureCount"_s, count},
          {u"hostRetryAt"_s, QVariant::fromValue(at(2'000))}},
         ChannelRefreshScheduleState{at(1'000), 4, at(2'000)}},
        {"count as int",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, QVariant(7)}},
         ChannelRefreshScheduleState{at(1'000), 7, std::nullopt}},
        {"count as unsigned",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, QVariant::fromValue(quint64{9})}},
         ChannelRefreshScheduleState{at(1'000), 9, std::nullopt}},
        {"empty", {}, std::nullopt},
        {"no failureCount", {{u"nextAttemptAt"_s, instant}}, std::nullopt},
        {"no nextAttemptAt", {{u"failureCount"_s, count}}, std::nullopt},
        {"keys in another case",
         {{u"NextAttemptAt"_s, instant}, {u"failureCount"_s, count}},
         std::nullopt},
        {"count as text",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, u"4"_s}},
         std::nullopt},
        {"count as double",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, QVariant(4.0)}},
         std::nullopt},
        {"count as bool",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, QVariant(true)}},
         std::nullopt},
        {"count beyond 64-bit signed",
         {{u"nextAttemptAt"_s, instant},
          {u"failureCount"_s, QVariant::fromValue(std::numeric_limits<quint64>::max())}},
         std::nullopt},
        {"count null",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, QVariant()}},
         std::nullopt},
        {"date as double",
         {{u"nextAttemptAt"_s, QVariant(1'000.0)}, {u"failureCount"_s, count}},
         std::nullopt},
        {"date as QDateTime",
         {{u"nextAttemptAt"_s, QDateTime::fromSecsSinceEpoch(1'000)}, {u"failureCount"_s, count}},
         std::nullopt},
        {"host retry mistyped",
         {{u"nextAttemptAt"_s, instant}, {u"failureCount"_s, count}, {u"hostRetryAt"_s, 5}},
         std::nullopt},
        {"planned instants",
         {{u"nextAttemptAt"_s, instant},
          {u"failureCount"_s, count},
          {u"nextAttemptPlannedAt"_s, QVariant::fromValue(at(400))},
          {u"hostRetryAskedAt"_s, QVariant::fromValue(at(300))}},
         ChannelRefreshScheduleState{at(1'000), 4, std::nullopt, at(400), at(300)}},
        {"planned instant mistyped",
         {{u"nextAttemptAt"_s, instant},
          {u"failureCount"_s, count},
          {u"nextAttemptPlannedAt"_s, QVariant(400.0)}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Comparing optionals covers both outcomes at once: a refused map must give nullopt, and
        // an accepted one must match in every field, including optional instants that stay absent.
        EXPECT_EQ(ChannelRefreshScheduleState::fromVariantMap(c.map), c.expected) << c.name;
    }
}

} // namespace
} // namespace orrisweave
