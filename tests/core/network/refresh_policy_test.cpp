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

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(ChannelRefreshPolicyTest, DefaultsAreTheApplicationsTuning) {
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

TEST(ChannelRefreshPolicyTest, AcceptsOnlyUsableValues) {
    struct Case {
        const char* name;
        double ChannelRefreshPolicy::*field;
        double value;
        bool acceptable;
    };
    using P = ChannelRefreshPolicy;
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
    const double asked = ChannelRefreshGuidance::retryAfterDelay(u"99999999999999"_s, now);
    EXPECT_EQ(asked, ChannelRefreshGuidance::maximumDeltaSeconds);
    EXPECT_EQ(cappedRetryAfterWait(asked), 86'400);
    const double askedByDate =
        ChannelRefreshGuidance::retryAfterDelay(u"Fri, 31 Dec 9999 23:59:59 GMT"_s, now);
    EXPECT_EQ(cappedRetryAfterWait(askedByDate), 86'400);
}

// A server's freshness is honoured in full; only what no max-age could state is bounded.
TEST(ChannelRefreshPolicyTest, BoundsFreshnessWaitsOnlyWhereAMaxAgeEnds) {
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

// The delays the scheduler plans from the policy alone, with their largest random additions:
// what a Channel's own longest wait is made of before its response has a say.
TEST(ChannelRefreshPolicyTest, NamesTheLongestDelaysItPlans) {
    ChannelRefreshPolicy policy;
    const double baseDelays[][2] = {{0, 900},    {1, 60},      {2, 120},
                                    {9, 15'360}, {10, 21'600}, {20, 21'600}};
    for (const auto& c : baseDelays) {
        EXPECT_EQ(policy.baseDelay(static_cast<qint64>(c[0])), c[1]) << c[0];
    }
    EXPECT_EQ(policy.longestDelayAfterAttempt(), 21'600);
    EXPECT_EQ(policy.longestFirstDelay(0), 30);
    EXPECT_EQ(policy.longestFirstDelay(3), 45);

    const struct {
        const char* name;
        double ChannelRefreshPolicy::*field;
        double value;
        double expected;
    } cases[] = {
        {"a long interval with its jitter", &ChannelRefreshPolicy::interval, 100'000, 100'090},
        {"a long back-off", &ChannelRefreshPolicy::maximumBackoff, 200'000, 200'000},
    };
    for (const auto& c : cases) {
        ChannelRefreshPolicy changed;
        changed.*c.field = c.value;
        EXPECT_EQ(changed.longestDelayAfterAttempt(), c.expected) << c.name;
    }
    ChannelRefreshPolicy both;
    both.interval = 100'000;
    both.intervalJitter = 1e9;
    EXPECT_EQ(both.longestDelayAfterAttempt(), 110'000);
}

TEST(ChannelRefreshResultTest, HashesEachCaseApart) {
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
    const Case cases[] = {
        {S{at(100), 2, std::nullopt}, S{at(100), 2, std::nullopt}, true},
        {S{at(100), 2, at(500)}, S{at(100), 2, at(500)}, true},
        {S{at(100), 2, std::nullopt}, S{at(100), 2, at(500)}, false},
        {S{at(100), 2, at(500)}, S{at(100), 2, at(501)}, false},
        {S{at(100), 2, at(500)}, S{at(100), 3, at(500)}, false},
        {S{at(100), 2, at(500)}, S{at(100.5), 2, at(500)}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
    }
}

TEST(ChannelRefreshScheduleStateTest, WritesHostRetryAtOnlyWhenPresent) {
    const ChannelRefreshScheduleState withoutHost{at(1'700'000'123.456789), 3, std::nullopt};
    const QVariantMap two = withoutHost.toVariantMap();
    EXPECT_EQ(two.keys(), (QStringList{u"failureCount"_s, u"nextAttemptAt"_s}));
    EXPECT_EQ(two.value(u"nextAttemptAt"_s).metaType(), QMetaType::fromType<Instant>());
    EXPECT_EQ(two.value(u"failureCount"_s).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(two.value(u"nextAttemptAt"_s).value<Instant>(), at(1'700'000'123.456789));
    EXPECT_EQ(two.value(u"failureCount"_s).toLongLong(), 3);

    const ChannelRefreshScheduleState withHost{at(10), 0, at(7'210)};
    const QVariantMap three = withHost.toVariantMap();
    EXPECT_EQ(three.keys(), (QStringList{u"failureCount"_s, u"hostRetryAt"_s, u"nextAttemptAt"_s}));
    EXPECT_EQ(three.value(u"hostRetryAt"_s).value<Instant>(), at(7'210));
}

TEST(ChannelRefreshScheduleStateTest, RoundTripsThroughItsStoredForm) {
    const ChannelRefreshScheduleState states[] = {
        {at(0), 0, std::nullopt},
        {at(1'700'000'000.25), 20, at(1'700'086'400.5)},
        {at(-62'135'596'800), 1, at(32'046'105'600)},
        {at(1'700'000'000), std::numeric_limits<qint64>::max(), std::nullopt},
    };
    for (const ChannelRefreshScheduleState& state : states) {
        EXPECT_EQ(ChannelRefreshScheduleState::fromVariantMap(state.toVariantMap()), state)
            << state.nextAttemptAt.secondsSince1970;
    }
}

TEST(ChannelRefreshScheduleStateTest, RefusesMissingOrMistypedValues) {
    const QVariant instant = QVariant::fromValue(at(1'000));
    const QVariant count = QVariant::fromValue(qint64{4});
    struct Case {
        const char* name;
        QVariantMap map;
        std::optional<ChannelRefreshScheduleState> expected;
    };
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelRefreshScheduleState::fromVariantMap(c.map), c.expected) << c.name;
    }
}

} // namespace
} // namespace orrisweave
