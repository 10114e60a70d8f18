/*
 * Drives a Channel refresh scheduler with an in-memory library, a hand-moved clock and a scripted
 * refresh operation, and checks when it asks for which Channel, what it plans, what it stores and
 * what it reports. A case fills the library, starts the scheduler, moves the clock and turns the
 * event loop, then answers the call the scheduler made and reads the new plan. The library has to
 * be filled before the start, since stored schedules and response headers are read there. The
 * fixture owns the library, the clock, the random source and the recorded outcomes, and the
 * scheduler's callbacks reach them through it. One case runs on the system clock with real waits
 * instead.
 */
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"
#include "core/network/refresh_scheduler.h"
#include "tests/core/network/in_memory_refresh_library.h"
#include "tests/support/manual_channel_refresh_clock.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

// Googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Instant. Without std::fixed the default six significant digits would print instants that are
// seconds apart as the same 1.7e+09.
static void PrintTo(Instant instant, std::ostream* out) {
    *out << std::fixed << instant.secondsSince1970;
}

// Leaves out the instants the plans were made at: two states that differ just in those compare
// unequal but print alike in a failure message.
static void PrintTo(const ChannelRefreshScheduleState& state, std::ostream* out) {
    *out << "{next " << std::fixed << state.nextAttemptAt.secondsSince1970 << ", failures "
         << state.failureCount << ", host ";
    // The stream keeps std::fixed from the line above, so the host's instant is written in full
    // too.
    if (state.hostRetryAt) {
        *out << state.hostRetryAt->secondsSince1970;
    } else {
        *out << "none";
    }
    *out << '}';
}

namespace {

using test_support::InMemoryRefreshLibrary;
using test_support::ManualChannelRefreshClock;
using test_support::runTask;
using Suspension = ChannelRefreshScheduler::Suspension;

// The zero of the cases' time scale: at(15) is fifteen seconds after this, at(-600) ten minutes
// before it.
const Instant start = Instant::fromSecondsSince1970(1'700'000'000);
const QUuid alpha(u"a1000000-0000-4000-8000-000000000001"_s);
const QUuid beta(u"b2000000-0000-4000-8000-000000000002"_s);
const QUuid gamma(u"c3000000-0000-4000-8000-000000000003"_s);
// No case follows this one; it stands for a Channel the scheduler does not know.
const QUuid delta(u"d4000000-0000-4000-8000-000000000004"_s);

Instant at(double secondsFromStart) {
    return start.addingSeconds(secondsFromStart);
}

// A schedule without the instants its plans were made at, which most cases need not spell out.
std::optional<ChannelRefreshScheduleState> plan(std::optional<ChannelRefreshScheduleState> state) {
    // A missing schedule stays missing, so comparing it with an expected state fails the
    // expectation instead of dereferencing nothing.
    if (state) {
        state->nextAttemptPlannedAt.reset();
        state->hostRetryAskedAt.reset();
    }
    return state;
}

ChannelRefreshScheduleMap plans(const ChannelRefreshScheduleMap& schedules) {
    ChannelRefreshScheduleMap stripped;
    for (const auto& [channelID, state] : schedules) {
        // The dereference cannot hit an empty value: a state passed in makes an engaged optional,
        // and plan() hands back an engaged one for it.
        stripped.insert_or_assign(channelID, *plan(state));
    }
    return stripped;
}

// Keeps the store calls apart and in order, so a case can tell one call with two Channels from two
// calls with one each.
std::vector<ChannelRefreshScheduleMap> plans(const std::vector<ChannelRefreshScheduleMap>& calls) {
    std::vector<ChannelRefreshScheduleMap> stripped;
    for (const ChannelRefreshScheduleMap& call : calls) {
        stripped.push_back(plans(call));
    }
    return stripped;
}

// One call of the refresh operation, answered when the test says so.
struct PendingRefresh {
    QUuid channelID;
    TaskCancellationHandle cancellation;
    TaskWakeup answered;
    // Empty until succeed() is called; after fail() it stays empty and the error is what ends the
    // call.
    std::optional<ChannelRefreshResult> result;
    std::exception_ptr error;

    // The result is set before the wake because waking may resume the waiting coroutine at once:
    // cases read the new schedule right after this without turning the event loop.
    void succeed(ChannelRefreshResult outcome) {
        result = outcome;
        answered.wake();
    }
    // Keeps the concrete type of the failure, so the scheduler can tell a TaskCancelledError from
    // other errors when it is rethrown. As in succeed(), the outcome is in place before the wake.
    template <typename Error> void fail(Error failure) {
        error = std::make_exception_ptr(std::move(failure));
        answered.wake();
    }
};

// The application's refresh operation, scripted: every call waits for the test's answer, and
// ends with TaskCancelledError when cancelled unless it is told to ignore cancellation (as a
// refresh whose result arrives after it was cancelled does).
class ScriptedRefresh {
public:
    ChannelRefreshScheduler::RefreshOperation operation() {
        // The lambda is not a coroutine itself. It passes its values as arguments to a static
        // coroutine, which copies them into its frame, so the running call does not depend on the
        // lambda's captures staying alive.
        return [this](QUuid channelID, TaskCancellationHandle cancellation) {
            return run(this, channelID, std::move(cancellation));
        };
    }

    // Answered calls stay in the list, so its size counts the calls made since it was last cleared
    // and the last element is the newest.
    std::vector<std::shared_ptr<PendingRefresh>> calls;
    // Read when a call begins, so it has to be set before the scheduler makes the call it is meant
    // for.
    bool ignoresCancellation = false;

    // Ends every call still waiting, so that no task outlives the test.
    void interruptAll() {
        for (const auto& call : calls) {
            call->answered.interrupt();
        }
    }

private:
    static QCoro::Task<ChannelRefreshResult> run(ScriptedRefresh* self, QUuid channelID,
                                                 TaskCancellationHandle cancellation) {
        // Shared between this coroutine and the list, so a case can hold and answer a call even
        // after the list has been cleared.
        auto call = std::make_shared<PendingRefresh>();
        call->channelID = channelID;
        call->cancellation = cancellation;
        // Listed before the wait begins, so the case can find the call and answer it.
        self->calls.push_back(call);
        // An empty handle leaves the wait deaf to cancellation. The call still carries the real
        // handle, through which a case can check that the scheduler did cancel it.
        TaskCancellationHandle waitCancellation;
        if (!self->ignoresCancellation) {
            waitCancellation = cancellation;
        }
        co_await call->answered.wait(std::move(waitCancellation));
        // The error goes first, since a failed call has no result to return.
        if (call->error) {
            std::rethrow_exception(call->error);
        }
        co_return *call->result;
    }
};

class RefreshSchedulerTest : public ::testing::Test {
protected:
    // The order matters: stopping first keeps the scheduler from asking again when its call ends,
    // interrupting then ends calls that ignore cancellation, and the last turns of the loop let
    // the tasks finish while the members they use still exist.
    void TearDown() override {
        if (scheduler) {
            scheduler->stop();
        }
        refresh.interruptAll();
        settle();
    }

    // Creates without starting. The scheduler gets the library and clock as they are now, so a
    // case that replaces the library also needs a new scheduler. Without a clock given, the
    // hand-moved one is used.
    std::shared_ptr<ChannelRefreshScheduler>
    makeScheduler(ChannelRefreshPolicy policy = {},
                  std::shared_ptr<ChannelRefreshClock> schedulerClock = nullptr) {
        return ChannelRefreshScheduler::create(
            library, schedulerClock ? schedulerClock : clock, policy,
            [this] {
                // Queued numbers go first, one for each draw, for cases where Channels must get
                // different random parts. With the queue empty every draw gives the same
                // jitterValue.
                if (jitterQueue.empty()) {
                    return jitterValue;
                }
                const double next = jitterQueue.front();
                jitterQueue.pop_front();
                return next;
            },
            refresh.operation(),
            [this](const QUuid& channelID, const DescribedError& error) {
                persistenceErrors.emplace_back(channelID, error.errorDescription());
            },
            [this](const QUuid& channelID) { persistenceSuccesses.insert(channelID); });
    }

    // A scheduler over three Channels: two on one host (written in different letter cases) and
    // one on another.
    void followThree() {
        // The order of following gives the positions 0, 1 and 2, which space the first attempts
        // five seconds apart: 15, 20 and 25 seconds with no jitter.
        library->follow(alpha, u"https://Feeds.Example.com/alpha.json"_s);
        library->follow(beta, u"https://feeds.example.com/beta.json"_s);
        library->follow(gamma, u"https://other.example.org/gamma.json"_s);
    }

    // The loop is turned after the start so that the wake task reaches its sleep; time advanced
    // before that would pass without the sleep noticing.
    void startScheduler() {
        scheduler = makeScheduler();
        scheduler->start();
        settle();
    }

    // A case of its own: a new library following the three Channels, alpha's last response
    // carrying `alphaGuidance`, and a new scheduler started over it.
    void startOver(std::optional<ChannelRefreshGuidance> alphaGuidance = std::nullopt) {
        // A new library drops the stored schedules and the recorded store calls of the previous
        // turn. The clock, the refresh calls and the reported errors and successes are not reset
        // here, so cases that need them fresh do that themselves.
        library = std::make_shared<InMemoryRefreshLibrary>();
        followThree();
        if (alphaGuidance) {
            library->setResponseGuidance(alpha, *alphaGuidance);
        }
        startScheduler();
    }

    // A case of its own over alpha alone: the clock back at the start, no refresh asked yet.
    void followAlphaAloneFromStart() {
        // Sets the wall clock back after a previous turn moved it. With the calls cleared as well,
        // lastCall() is null until the new scheduler asks for something.
        clock->setNow(start);
        refresh.calls.clear();
        library = std::make_shared<InMemoryRefreshLibrary>();
        library->follow(alpha, u"https://feeds.example.com/alpha.json"_s);
    }

    // Lets tasks that are due run: they begin, and resume after a sleep, on the event loop.
    static void settle() {
        // One pass is not enough when a resumed task posts further work to the loop. A fixed
        // number of passes follows such chains without hanging when nothing is left to do.
        for (int turn = 0; turn < 20; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // Lets time pass until the clock reads the instant.
    void advanceTo(double secondsFromStart) {
        // Takes a point on the case's scale and not a duration: advanceTo(15) followed by
        // advanceTo(20) lets 15 and then 5 seconds pass.
        clock->advance(at(secondsFromStart).secondsSince(clock->now()));
        settle();
    }

    // Seconds from now to the Channel's planned attempt.
    double plannedIn(const QUuid& channelID) const {
        // Needs a Channel the scheduler has taken on, since the entry is dereferenced unchecked.
        // The result is negative for an overdue attempt.
        return scheduler->entry(channelID)->nextAttemptAt.secondsSince(clock->now());
    }

    std::shared_ptr<PendingRefresh> lastCall() const {
        return refresh.calls.empty() ? nullptr : refresh.calls.back();
    }

    std::shared_ptr<InMemoryRefreshLibrary> library = std::make_shared<InMemoryRefreshLibrary>();
    std::shared_ptr<ManualChannelRefreshClock> clock =
        std::make_shared<ManualChannelRefreshClock>(start);
    double jitterValue = 0;
    std::deque<double> jitterQueue;
    ScriptedRefresh refresh;
    // A list, so that a repeated report and the order of the reports show up in a comparison.
    std::vector<std::pair<QUuid, QString>> persistenceErrors;
    // A set, so that several successful stores for one Channel count once.
    std::set<QUuid> persistenceSuccesses;
    // Declared last and so destroyed first, before the library, jitter source and records that its
    // callbacks reach through the fixture.
    std::shared_ptr<ChannelRefreshScheduler> scheduler;
};

// A first attempt falls at 15 seconds, plus up to 15 more by jitter, plus 5 for each position.
// With jitter 0.5 that is 22.5 for alpha, 27.5 for beta and 32.5 for gamma.
TEST_F(RefreshSchedulerTest, PlansFirstAttemptsByPositionWithClampedJitter) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Finite values are clamped to 0 through 1, but infinity and NaN count as 0: an infinite draw
    // gives 15 seconds and not the 30 that clamping alone would give.
    const struct {
        const char* name;
        double jitter;
        double first;
    } cases[] = {
        {"0", 0, 15},
        {"1", 1, 30},
        {"0.5", 0.5, 22.5},
        {"2 counts as 1", 2, 30},
        {"-0.5 counts as 0", -0.5, 15},
        {"infinity counts as 0", infinity, 15},
        {"NaN counts as 0", nan, 15},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        jitterValue = testCase.jitter;
        startOver();

        EXPECT_EQ(plannedIn(alpha), testCase.first);
        EXPECT_EQ(plannedIn(beta), testCase.first + 5);
        EXPECT_EQ(plannedIn(gamma), testCase.first + 10);
        EXPECT_EQ(scheduler->entry(alpha)->failureCount, 0);
        EXPECT_FALSE(scheduler->entry(alpha)->hostRetryAt.has_value());
        EXPECT_EQ(scheduler->nextWakeAt(), at(testCase.first));
        EXPECT_TRUE(scheduler->hasWakeTask());
        // First attempts are planned in memory only; storing starts with an outcome or with a host
        // deadline to keep.
        EXPECT_TRUE(library->storeCalls().empty());
        // The next turn replaces the scheduler, so this one is stopped before it can act on the
        // shared clock again.
        scheduler->stop();
    }
}

// Three sources for a first plan: a stored attempt still ahead stands, an overdue one is staggered
// like a new one, and response headers can put off a Channel that has nothing stored.
TEST_F(RefreshSchedulerTest, TakesOnStoredSchedulesAndResponseGuidance) {
    followThree();
    const ChannelRefreshScheduleState ahead{at(3600), 2, std::nullopt};
    library->setStoredSchedule(alpha, ahead);
    library->setStoredSchedule(beta, {at(-600), 1, std::nullopt});
    library->setResponseGuidance(gamma, {u"max-age=600"_s, {}, {}, {}, {}});

    startScheduler();

    EXPECT_EQ(plan(scheduler->entry(alpha)), ahead);
    // Overdue by ten minutes, beta gets the first attempt of its position, 15 + 5 = 20 seconds,
    // and keeps its failure count of 1, so its next back-off would go on from there.
    EXPECT_EQ(plan(scheduler->entry(beta)), (ChannelRefreshScheduleState{at(20), 1, std::nullopt}));
    // The 600 seconds of freshness outlast the 25 seconds that gamma's position would give.
    EXPECT_EQ(plannedIn(gamma), 600);
    EXPECT_EQ(scheduler->nextWakeAt(), at(20));
}

TEST_F(RefreshSchedulerTest, RefreshesTheChannelDueFirstAndTheEarlierMemberOnATie) {
    const struct {
        const char* name;
        double betaDue;
        QUuid first;
    } cases[] = {
        {"tie", 100, alpha},
        {"beta earlier", 99, beta},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        library = std::make_shared<InMemoryRefreshLibrary>();
        // The previous turn left the clock at 100 seconds, where these stored attempts would no
        // longer lie ahead.
        clock->setNow(start);
        followThree();
        library->setStoredSchedule(alpha, {at(100), 0, std::nullopt});
        library->setStoredSchedule(beta, {at(testCase.betaDue), 0, std::nullopt});
        library->setStoredSchedule(gamma, {at(100), 0, std::nullopt});
        startScheduler();
        // Calls of the earlier turn are still in the list, so the case counts from here.
        const std::size_t callsBefore = refresh.calls.size();

        advanceTo(100);

        // One call although two or three Channels are due: the next is not asked before the
        // running one has ended.
        ASSERT_EQ(refresh.calls.size(), callsBefore + 1);
        EXPECT_EQ(lastCall()->channelID, testCase.first);
        EXPECT_EQ(scheduler->inFlightChannelID(), testCase.first);
        EXPECT_FALSE(scheduler->hasWakeTask());
        scheduler->stop();
        // Lets the call that stopping cancelled end before the next turn builds its own scheduler.
        settle();
    }
}

TEST_F(RefreshSchedulerTest, RecordsASuccessfulBackgroundRefreshAndMovesOn) {
    followThree();
    startScheduler();

    advanceTo(15);
    ASSERT_EQ(refresh.calls.size(), 1u);
    EXPECT_TRUE(scheduler->hasRequestTask());
    lastCall()->succeed(ChannelRefreshResult::updated);

    // The 900-second interval counts from the moment of the outcome, 15 seconds in, and not from
    // the start.
    const ChannelRefreshScheduleState expected{at(15 + 900), 0, std::nullopt};
    EXPECT_EQ(plan(scheduler->entry(alpha)), expected);
    ASSERT_EQ(library->storeCalls().size(), 1u);
    // A single store with alpha alone; beta and gamma had no change to keep.
    EXPECT_EQ(plans(library->storeCalls().front()), (ChannelRefreshScheduleMap{{alpha, expected}}));
    EXPECT_EQ(persistenceSuccesses, std::set<QUuid>{alpha});
    EXPECT_FALSE(scheduler->inFlightChannelID().has_value());
    EXPECT_FALSE(scheduler->hasRequestTask());
    // Beta's first attempt was planned at the start and has not moved because of alpha's refresh.
    EXPECT_EQ(scheduler->nextWakeAt(), at(20));

    advanceTo(20);
    ASSERT_EQ(refresh.calls.size(), 2u);
    EXPECT_EQ(lastCall()->channelID, beta);
}

// A success plans the longest of three waits: the interval of 900 seconds with up to a tenth added
// at random, the freshness of the response, and the server's Retry-After. With jitter 1 and
// max-age=950 that is the larger of 990 and 950; the random part is not added to the freshness.
// With no-cache the max-age beside it is ignored.
TEST_F(RefreshSchedulerTest, PlansTheNextAttemptAfterASuccess) {
    const struct {
        const char* name;
        ChannelRefreshGuidance guidance;
        double jitter;
        double delay;
        std::optional<double> hostWait;
    } cases[] = {
        {"no caching headers", {}, 0, 900, std::nullopt},
        {"jitter 1 adds a tenth of the interval", {}, 1, 990, std::nullopt},
        {"max-age 3600", {u"max-age=3600"_s, {}, {}, {}, {}}, 0, 3600, std::nullopt},
        {"freshness shorter than the random addition",
         {u"max-age=950"_s, {}, {}, {}, {}},
         1,
         990,
         std::nullopt},
        {"no-cache", {u"no-cache, max-age=3600"_s, {}, {}, {}, {}}, 0, 900, std::nullopt},
        {"Retry-After 60 keeps the interval", {{}, {}, {}, {}, u"60"_s}, 0, 900, 60.0},
        {"Retry-After 1200 is longer", {{}, {}, {}, {}, u"1200"_s}, 0, 1200, 1200.0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        jitterValue = testCase.jitter;
        startOver(testCase.guidance);

        // Plans at once from the headers the library holds for alpha, with no call of the refresh
        // operation, so each row checks the arithmetic by itself.
        scheduler->recordForegroundRefresh(alpha, true);

        EXPECT_EQ(plannedIn(alpha), testCase.delay);
        EXPECT_EQ(scheduler->entry(alpha)->failureCount, 0);
        if (testCase.hostWait) {
            EXPECT_EQ(scheduler->entry(alpha)->hostRetryAt, at(*testCase.hostWait));
            // Followed under a mixed-case address, alpha's deadline is found under the lower-case
            // host, so letter case does not split a host in two.
            EXPECT_EQ(scheduler->hostRetryDeadline(u"feeds.example.com"_s), at(*testCase.hostWait));
        } else {
            EXPECT_FALSE(scheduler->entry(alpha)->hostRetryAt.has_value());
            EXPECT_FALSE(scheduler->hostRetryDeadline(u"feeds.example.com"_s).has_value());
        }
        scheduler->stop();
    }
}

// The wait doubles from 60 seconds: the ninth failure gives 60 × 256 = 15,360, and the tenth would
// give 30,720 but stops at 21,600. The clock stands still, so each reading is the bare wait.
TEST_F(RefreshSchedulerTest, BacksOffExponentiallyUpToItsCap) {
    followThree();
    startScheduler();
    const double expected[] = {60,   120,    240,    480,    960,    1920,  3840,
                               7680, 15'360, 21'600, 21'600, 21'600, 21'600};
    for (std::size_t failure = 0; failure < std::size(expected); ++failure) {
        scheduler->recordForegroundRefresh(alpha, false);
        EXPECT_EQ(plannedIn(alpha), expected[failure]) << "failure " << failure + 1;
        EXPECT_EQ(scheduler->entry(alpha)->failureCount, static_cast<qint64>(failure + 1));
    }
    for (int failure = 14; failure <= 25; ++failure) {
        scheduler->recordForegroundRefresh(alpha, false);
    }
    // After 25 failures in all, the count has stopped at 20, which keeps the doubling from growing
    // without end. The stored count is held to the same limit.
    EXPECT_EQ(scheduler->entry(alpha)->failureCount, 20);
    EXPECT_EQ(plannedIn(alpha), 21'600);
    EXPECT_EQ(library->refreshSchedule(alpha)->failureCount, 20);

    // A success starts over.
    scheduler->recordForegroundRefresh(alpha, true);
    EXPECT_EQ(scheduler->entry(alpha)->failureCount, 0);
}

TEST_F(RefreshSchedulerTest, TheRandomAdditionNeverLiftsABackOffPastItsCap) {
    followThree();
    jitterValue = 1;
    startScheduler();
    std::vector<double> delays;
    for (int failure = 1; failure <= 10; ++failure) {
        scheduler->recordForegroundRefresh(alpha, false);
        delays.push_back(plannedIn(alpha));
    }
    // The random part is a tenth of the wait but at most 90 seconds, a tenth of the normal
    // interval: 480 becomes 528, while 960 becomes 1050 and not 1056. The tenth wait is already at
    // the cap and gets nothing added.
    EXPECT_EQ(delays,
              (std::vector<double>{66, 132, 264, 528, 1050, 2010, 3930, 7770, 15'450, 21'600}));
}

// Follows one 503 with Retry-After 7200 from alpha to the host's other Channel, through the
// held-back time and out at the deadline, where both are asked in turn.
TEST_F(RefreshSchedulerTest, ARetryAfterHoldsBackEveryChannelOfTheHost) {
    followThree();
    startScheduler();
    advanceTo(15);
    ASSERT_EQ(lastCall()->channelID, alpha);
    // Set before the call is answered, because the headers are read while the outcome is being
    // recorded.
    library->setResponseGuidance(alpha, {{}, {}, {}, {}, u"7200"_s});

    lastCall()->fail(ChannelInstallationError::httpStatus(503));

    const Instant deadline = at(15 + 7200);
    // Alpha's back-off alone would end at 15 + 60 = 75 seconds. The later server deadline of 7215
    // takes its place as the next attempt.
    EXPECT_EQ(plan(scheduler->entry(alpha)), (ChannelRefreshScheduleState{deadline, 1, deadline}));
    EXPECT_EQ(scheduler->hostRetryDeadline(u"feeds.example.com"_s), deadline);
    // The other Channel of the host keeps its own next attempt.
    EXPECT_EQ(plan(scheduler->entry(beta)), (ChannelRefreshScheduleState{at(20), 0, deadline}));
    EXPECT_EQ(plan(scheduler->entry(gamma)),
              (ChannelRefreshScheduleState{at(25), 0, std::nullopt}));
    ASSERT_EQ(library->storeCalls().size(), 1u);
    // Alpha and beta go to the library in one call, and here the planned instants are compared as
    // well.
    EXPECT_EQ(library->storeCalls().front(),
              (ChannelRefreshScheduleMap{{alpha, *scheduler->entry(alpha)},
                                         {beta, *scheduler->entry(beta)}}));
    EXPECT_EQ(persistenceSuccesses, (std::set<QUuid>{alpha, beta}));
    EXPECT_FALSE(scheduler->canRefreshNow(alpha));
    EXPECT_FALSE(scheduler->canRefreshNow(beta));
    EXPECT_TRUE(scheduler->canRefreshNow(gamma));

    // Beta is past its own attempt but waits for the host; gamma goes first.
    advanceTo(25);
    ASSERT_EQ(refresh.calls.size(), 2u);
    EXPECT_EQ(lastCall()->channelID, gamma);
    // Moves gamma to 25 + 10,000 seconds, past the deadline, so it cannot make a call in the
    // stretch where none is expected.
    library->setResponseGuidance(gamma, {u"max-age=10000"_s, {}, {}, {}, {}});
    lastCall()->succeed(ChannelRefreshResult::notModified);
    // A Channel is due at the later of its own attempt and its host's deadline. Beta's own attempt
    // passed at 20 seconds, yet the wake is set for 7215.
    EXPECT_EQ(scheduler->nextWakeAt(), deadline);

    advanceTo(15 + 7199);
    EXPECT_EQ(refresh.calls.size(), 2u);
    // Both due at the deadline: the earlier member first, then the other.
    advanceTo(15 + 7200);
    EXPECT_TRUE(scheduler->canRefreshNow(beta));
    ASSERT_EQ(refresh.calls.size(), 3u);
    EXPECT_EQ(lastCall()->channelID, alpha);
    // With the old header still in place, alpha's success would set a new host deadline 7200
    // seconds on and hold beta back again.
    library->setResponseGuidance(alpha, {});
    lastCall()->succeed(ChannelRefreshResult::updated);
    settle();
    ASSERT_EQ(refresh.calls.size(), 4u);
    EXPECT_EQ(lastCall()->channelID, beta);
}

// A server may ask for centuries; one response must not silence a host for longer than a day.
TEST_F(RefreshSchedulerTest, CapsARetryAfterAtADay) {
    const struct {
        const char* name;
        QString retryAfter;
        double wait;
    } cases[] = {
        {"120 seconds", u"120"_s, 120},
        {"a thousand years of seconds", u"32046105600"_s, 86'400},
        {"a date in the year 3000", u"Wed, 01 Jan 3000 00:00:00 GMT"_s, 86'400},
        {"just over a day", u"86401"_s, 86'400},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        startOver(ChannelRefreshGuidance{{}, {}, {}, {}, testCase.retryAfter});

        // The back-off after a first failure is 60 seconds, shorter than each wait in the table,
        // so the planned attempt shows the server's wait alone.
        scheduler->recordForegroundRefresh(alpha, false);

        EXPECT_EQ(plannedIn(alpha), testCase.wait);
        EXPECT_EQ(scheduler->entry(alpha)->hostRetryAt, at(testCase.wait));
        EXPECT_EQ(scheduler->hostRetryDeadline(u"feeds.example.com"_s), at(testCase.wait));
        // The capped deadline is also stored for beta, so it would still hold the host back if
        // beta's schedule alone were read later.
        EXPECT_EQ(library->refreshSchedule(beta)->hostRetryAt, at(testCase.wait));
        scheduler->stop();
    }
}

TEST_F(RefreshSchedulerTest, ARetryAfterThatAsksForNoWaitSetsNoDeadline) {
    const struct {
        const char* name;
        std::optional<QString> retryAfter;
    } cases[] = {
        {"absent", std::nullopt},
        {"zero", u"0"_s},
        {"a date in the past", u"Sun, 06 Nov 1994 08:49:37 GMT"_s},
        {"unreadable", u"soon"_s},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        startOver(ChannelRefreshGuidance{{}, {}, {}, {}, testCase.retryAfter});

        scheduler->recordForegroundRefresh(alpha, false);

        // What is left is the plain first back-off of 60 seconds, with no trace of the header in
        // the state.
        EXPECT_EQ(plan(scheduler->entry(alpha)),
                  (ChannelRefreshScheduleState{at(60), 1, std::nullopt}));
        EXPECT_FALSE(scheduler->hostRetryDeadline(u"feeds.example.com"_s).has_value());
        EXPECT_TRUE(scheduler->canRefreshNow(beta));
        // With no deadline to share, alpha's schedule is stored without beta's.
        EXPECT_EQ(library->storeCalls().back().size(), 1u);
        scheduler->stop();
    }
}

TEST_F(RefreshSchedulerTest, AChannelWithoutAHostDelaysOnlyItself) {
    followThree();
    library->forgetAddress(alpha);
    library->setResponseGuidance(alpha, {{}, {}, {}, {}, u"300"_s});
    startScheduler();

    scheduler->recordForegroundRefresh(alpha, false);

    // The server's 300 seconds still replace the shorter back-off of 60 in alpha's own plan.
    EXPECT_EQ(plan(scheduler->entry(alpha)), (ChannelRefreshScheduleState{at(300), 1, at(300)}));
    EXPECT_FALSE(scheduler->hostRetryDeadline(QString()).has_value());
    // This question looks up the host's deadline and not the one in the Channel's own state. With
    // no host known, the manual refresh is allowed although the state says 300.
    EXPECT_TRUE(scheduler->canRefreshNow(alpha));
    EXPECT_FALSE(scheduler->entry(beta)->hostRetryAt.has_value());
}

TEST_F(RefreshSchedulerTest, ASupersededRefreshOnlyMovesItsNextAttemptInMemory) {
    followThree();
    // Overdue, with a host deadline that has already passed, so alpha gets a first attempt at 15
    // seconds and is not held back by its host.
    library->setStoredSchedule(alpha, {at(-100), 3, at(-50)});
    startScheduler();
    advanceTo(15);
    ASSERT_EQ(lastCall()->channelID, alpha);

    lastCall()->succeed(ChannelRefreshResult::superseded);

    // The next attempt moves 15 seconds on from the outcome, from 15 to 30. The failure count and
    // the passed host deadline stay, since a superseded refresh is neither a success nor a
    // failure.
    EXPECT_EQ(plan(scheduler->entry(alpha)), (ChannelRefreshScheduleState{at(30), 3, at(-50)}));
    EXPECT_TRUE(library->storeCalls().empty());
    EXPECT_TRUE(persistenceSuccesses.empty());
    EXPECT_TRUE(persistenceErrors.empty());
    EXPECT_EQ(scheduler->nextWakeAt(), at(20));
}

TEST_F(RefreshSchedulerTest, AnyErrorButCancellationCountsAsAFailure) {
    followThree();
    startScheduler();
    advanceTo(15);
    const ChannelRefreshScheduleState before = *scheduler->entry(alpha);

    lastCall()->fail(TaskCancelledError());
    // Compares the whole state, planned instants included: a cancelled call leaves alpha's
    // schedule untouched and so still due.
    EXPECT_EQ(scheduler->entry(alpha), before);
    EXPECT_TRUE(library->storeCalls().empty());
    EXPECT_TRUE(persistenceSuccesses.empty());
    EXPECT_TRUE(persistenceErrors.empty());

    // Still due: the wake asks again at once.
    settle();
    ASSERT_EQ(refresh.calls.size(), 2u);
    EXPECT_EQ(lastCall()->channelID, alpha);
    lastCall()->fail(std::runtime_error("the network is down"));
    // An exception type the scheduler has no special knowledge of still starts the back-off, 60
    // seconds after the failure at 15.
    EXPECT_EQ(plan(scheduler->entry(alpha)),
              (ChannelRefreshScheduleState{at(15 + 60), 1, std::nullopt}));
}

TEST_F(RefreshSchedulerTest, RemovingTheChannelBeingRefreshedCancelsAndDropsItsOutcome) {
    followThree();
    // The call has to outlive its cancellation here; otherwise it would end at once and there
    // would be no late result to drop.
    refresh.ignoresCancellation = true;
    startScheduler();
    advanceTo(15);
    const std::shared_ptr<PendingRefresh> call = lastCall();
    ASSERT_EQ(call->channelID, alpha);

    // Changes just the library. The scheduler learns of it in reconcile().
    library->unfollow(alpha);
    scheduler->reconcile();

    EXPECT_TRUE(call->cancellation->isCancelled());
    EXPECT_FALSE(scheduler->entry(alpha).has_value());
    // The slot stays taken until the cancelled call has really ended, and no wake is planned
    // meanwhile, so two refreshes cannot overlap.
    EXPECT_TRUE(scheduler->hasRequestTask());
    EXPECT_FALSE(scheduler->nextWakeAt().has_value());

    call->succeed(ChannelRefreshResult::updated);

    // The late success is neither stored nor reported, and alpha is not brought back by it.
    EXPECT_TRUE(library->storeCalls().empty());
    EXPECT_TRUE(persistenceSuccesses.empty());
    EXPECT_FALSE(scheduler->hasRequestTask());
    EXPECT_FALSE(scheduler->inFlightChannelID().has_value());
    EXPECT_EQ(scheduler->nextWakeAt(), at(20));
}

TEST_F(RefreshSchedulerTest, StoppingCancelsTheWakeAndTheRefreshUntilStartedAgain) {
    followThree();
    refresh.ignoresCancellation = true;
    startScheduler();
    advanceTo(15);
    const std::shared_ptr<PendingRefresh> call = lastCall();

    scheduler->stop();
    EXPECT_TRUE(call->cancellation->isCancelled());
    // Stopping asks the refresh to end but does not wait for it, so the request task stays until
    // the answer comes.
    EXPECT_TRUE(scheduler->hasRequestTask());
    call->succeed(ChannelRefreshResult::updated);

    EXPECT_TRUE(library->storeCalls().empty());
    EXPECT_FALSE(scheduler->hasRequestTask());
    EXPECT_FALSE(scheduler->hasWakeTask());
    EXPECT_EQ(scheduler->suspensions(), std::set<Suspension>{Suspension::stopped});

    scheduler->start();
    settle();
    ASSERT_EQ(refresh.calls.size(), 2u);
    // Alpha's outcome was dropped, so its attempt from before the stop is still due and is asked
    // again with no time passing.
    EXPECT_EQ(lastCall()->channelID, alpha);
}

TEST_F(RefreshSchedulerTest, WakingFromSleepRestaggersOnlyOverdueChannelsByTheirPosition) {
    followThree();
    library->setStoredSchedule(alpha, {at(3600), 0, std::nullopt});
    startScheduler();
    // Suspending drops the wake, so the instants of beta and gamma pass during the sleep without a
    // call.
    scheduler->setSuspended(Suspension::systemSleep, true);
    EXPECT_FALSE(scheduler->hasWakeTask());
    advanceTo(100);
    EXPECT_TRUE(refresh.calls.empty());

    // Filled after the start, whose draws took the default of 0. Alpha's attempt is still ahead
    // and takes no draw, which leaves 0.2 for beta and 0.6 for gamma.
    jitterQueue = {0.2, 0.6};
    scheduler->setSuspended(Suspension::systemSleep, false);

    EXPECT_EQ(scheduler->entry(alpha)->nextAttemptAt, at(3600));
    // The position counts among all members and not just the overdue ones: beta is the first
    // overdue Channel but keeps its 5 seconds. It comes to 15 + 5 + 3 = 23, and gamma to 15 + 10 +
    // 9 = 34.
    EXPECT_EQ(plannedIn(beta), 15 + 5 + 0.2 * 15);
    EXPECT_EQ(plannedIn(gamma), 15 + 10 + 0.6 * 15);
    EXPECT_TRUE(library->storeCalls().empty());
    EXPECT_EQ(scheduler->nextWakeAt(), at(100 + 23));
}

TEST_F(RefreshSchedulerTest, ResumingForAnyOtherReasonRestaggersNothing) {
    followThree();
    startScheduler();
    scheduler->setSuspended(Suspension::foregroundRefresh, true);
    advanceTo(100);

    // Never suspended for sleep: nothing at all happens.
    scheduler->setSuspended(Suspension::systemSleep, false);
    // Beta has been overdue for 80 seconds, yet lifting a suspension that was not set neither
    // staggers it again nor starts a wake while the other suspension holds.
    EXPECT_EQ(scheduler->entry(beta)->nextAttemptAt, at(20));
    EXPECT_FALSE(scheduler->hasWakeTask());

    scheduler->setSuspended(Suspension::foregroundRefresh, false);
    // The overdue instants stay as they were. Alpha, due since 15 seconds, is therefore asked as
    // soon as the loop turns.
    EXPECT_EQ(scheduler->entry(beta)->nextAttemptAt, at(20));
    settle();
    ASSERT_EQ(refresh.calls.size(), 1u);
    EXPECT_EQ(lastCall()->channelID, alpha);
}

TEST_F(RefreshSchedulerTest, CanRefreshNowOnlyAMemberWhoseHostIsNotWaiting) {
    followThree();
    // The host deadline comes from alpha's stored state alone; beta has nothing stored and takes
    // it on from its host.
    library->setStoredSchedule(alpha, {at(5000), 0, at(600)});
    startScheduler();

    // Beta's own next attempt is near, but its host waits.
    EXPECT_FALSE(scheduler->canRefreshNow(alpha));
    EXPECT_FALSE(scheduler->canRefreshNow(beta));
    EXPECT_TRUE(scheduler->canRefreshNow(gamma));
    EXPECT_FALSE(scheduler->canRefreshNow(delta));

    // Suspensions and a running request play no part.
    scheduler->setSuspended(Suspension::foregroundRefresh, true);
    EXPECT_TRUE(scheduler->canRefreshNow(gamma));

    advanceTo(600);
    // The deadline itself already counts as waited out. Alpha's own next attempt at 5000 seconds
    // does not stand in the way of a refresh by hand.
    EXPECT_TRUE(scheduler->canRefreshNow(alpha));
    EXPECT_TRUE(scheduler->canRefreshNow(beta));
}

// Beta keeps its own first attempt at 20 seconds and takes on just the host's deadline of 600.
// Whether the stores succeed makes no difference to what the scheduler then goes by.
TEST_F(RefreshSchedulerTest, TakesOnAStoredHostDeadlineAndStoresItForNewChannelsOfTheHost) {
    for (const bool storeFails : {false, true}) {
        SCOPED_TRACE(storeFails ? "store fails" : "store succeeds");
        library = std::make_shared<InMemoryRefreshLibrary>();
        persistenceErrors.clear();
        followThree();
        library->setStoredSchedule(alpha, {at(1000), 0, at(600)});
        if (storeFails) {
            // Set before the start, because the stores under test happen during it.
            library->failStores(ChannelInstallationError::invalidStorage(u"disk full"_s));
        }
        startScheduler();

        // Each Channel of the waiting host is stored as it is taken on, one at a time.
        const ChannelRefreshScheduleState alphaState{at(1000), 0, at(600)};
        const ChannelRefreshScheduleState betaState{at(20), 0, at(600)};
        EXPECT_EQ(scheduler->hostRetryDeadline(u"feeds.example.com"_s), at(600));
        EXPECT_EQ(plan(scheduler->entry(alpha)), alphaState);
        EXPECT_EQ(plan(scheduler->entry(beta)), betaState);
        EXPECT_FALSE(scheduler->entry(gamma)->hostRetryAt.has_value());
        EXPECT_EQ(plans(library->storeCalls()), (std::vector<ChannelRefreshScheduleMap>{
                                                    {{alpha, alphaState}}, {{beta, betaState}}}));
        // Stores made while taking Channels on report their failures but not their successes,
        // unlike the stores after a refresh.
        EXPECT_TRUE(persistenceSuccesses.empty());
        EXPECT_FALSE(scheduler->canRefreshNow(beta));
        if (storeFails) {
            // Two stores failed, so there are two reports, in the order the Channels were taken
            // on.
            ASSERT_EQ(persistenceErrors.size(), 2u);
            EXPECT_EQ(persistenceErrors[0].first, alpha);
            EXPECT_EQ(persistenceErrors[1].first, beta);
        } else {
            EXPECT_TRUE(persistenceErrors.empty());
        }
        scheduler->stop();
    }
}

// A file written before waits were capped may hold a Retry-After of centuries: read back, it
// holds the host and the Channel for a day at most, a next attempt it held back comes down with
// it, and the capped wait is what gets stored.
TEST_F(RefreshSchedulerTest, ReadsAStoredRetryAfterWaitWithTheCap) {
    const Instant centuries = at(32'046'105'600.0);
    const Instant aDay = at(86'400);
    const struct {
        const char* name;
        ChannelRefreshScheduleState stored;
        ChannelRefreshScheduleState taken;
        Instant hostDeadline;
    } cases[] = {
        {"both from the Retry-After", {centuries, 0, centuries}, {aDay, 0, aDay}, aDay},
        {"an earlier next attempt stays", {at(3600), 2, centuries}, {at(3600), 2, aDay}, aDay},
        {"a later next attempt comes down too",
         {centuries.addingSeconds(1), 0, centuries},
         {aDay, 0, aDay},
         aDay},
        {"a wait within the cap stays", {at(7200), 0, at(7200)}, {at(7200), 0, at(7200)}, at(7200)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        library = std::make_shared<InMemoryRefreshLibrary>();
        // Each turn ends a day later, so the clock goes back before the next schedule is read.
        clock->setNow(start);
        followThree();
        library->setStoredSchedule(alpha, testCase.stored);

        startScheduler();

        EXPECT_EQ(plan(scheduler->entry(alpha)), testCase.taken);
        EXPECT_EQ(plan(library->refreshSchedule(alpha)), testCase.taken);
        EXPECT_EQ(scheduler->hostRetryDeadline(u"feeds.example.com"_s), testCase.hostDeadline);
        // Beta has nothing stored and gets the capped deadline from its host, so the centuries do
        // not spread to it.
        EXPECT_EQ(scheduler->entry(beta)->hostRetryAt, testCase.hostDeadline);
        EXPECT_FALSE(scheduler->canRefreshNow(beta));
        advanceTo(86'400);
        EXPECT_TRUE(scheduler->canRefreshNow(beta));
        scheduler->stop();
    }
}

// What was stored is judged under the clock of the start that reads it. A plan made at or before
// that clock stands as stored, however long: a day's or a year's freshness is not asked for again
// at the next start. A plan made after it (the clock went back since, or a run under a clock
// twenty years ahead stored it in 2046) is the same wait from now, and a server's Retry-After
// holds the host for what it asked, from now. A plan stored before planned instants were stands.
TEST_F(RefreshSchedulerTest, JudgesAStoredPlanUnderThePresentClock) {
    const Instant in2046 = Instant::fromSecondsSince1970(2'400'000'000);
    const double aDay = 86'400;
    const double aYear = 365 * aDay;
    const struct {
        const char* name;
        ChannelRefreshScheduleState stored;
        ChannelRefreshScheduleState taken;
        Instant wake;
    } cases[] = {
        {"a day's freshness planned ten minutes ago",
         {at(aDay - 600), 0, std::nullopt, at(-600)},
         {at(aDay - 600), 0, std::nullopt, at(-600)},
         at(aDay - 600)},
        {"a year's freshness planned a month ago",
         {at(aYear - 30 * aDay), 0, std::nullopt, at(-30 * aDay)},
         {at(aYear - 30 * aDay), 0, std::nullopt, at(-30 * aDay)},
         at(aYear - 30 * aDay)},
        {"seven hours' freshness planned now",
         {at(7 * 3600), 0, std::nullopt, at(0)},
         {at(7 * 3600), 0, std::nullopt, at(0)},
         at(7 * 3600)},
        {"planned in 2046 without Retry-After",
         {in2046.addingSeconds(900), 0, std::nullopt, in2046},
         {at(900), 0, std::nullopt, at(0)},
         at(900)},
        {"planned in 2046 with Retry-After",
         {in2046.addingSeconds(120), 1, in2046.addingSeconds(120), in2046, in2046},
         {at(120), 1, at(120), at(0), at(0)},
         at(120)},
        {"a back-off planned before the clock went back a day",
         {at(aDay + 60), 1, std::nullopt, at(aDay)},
         {at(60), 1, std::nullopt, at(0)},
         at(60)},
        {"a host's wait asked before the clock went back a day",
         {at(aDay + 60), 1, at(aDay + 1), at(aDay), at(aDay)},
         {at(60), 1, at(1), at(0), at(0)},
         at(60)},
        {"stored before planned instants were", {at(30'000), 12}, {at(30'000), 12}, at(30'000)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        followAlphaAloneFromStart();
        library->setStoredSchedule(alpha, testCase.stored);
        startScheduler();

        // Compared without plan(), because the instants the plans were made at are what this case
        // is about: they stand or move together with the attempt.
        EXPECT_EQ(scheduler->entry(alpha), testCase.taken);
        EXPECT_EQ(scheduler->nextWakeAt(), testCase.wake);
        // Stops one second short, which shows the attempt does not come early; the next step lands
        // on the instant itself.
        advanceTo(testCase.wake.secondsSince(start) - 1);
        EXPECT_EQ(lastCall(), nullptr) << "nothing before the planned instant";
        advanceTo(testCase.wake.secondsSince(start));
        ASSERT_NE(lastCall(), nullptr);
        EXPECT_EQ(lastCall()->channelID, alpha);
        lastCall()->succeed(ChannelRefreshResult::notModified);
        settle();
        scheduler->stop();
    }
}

// While the reader runs its plans are waits: the wall clock set ahead or back, before the first
// attempt or during the back-off after a 503 whose Retry-After asks for a second, brings no
// attempt sooner and puts none off. What is stored is dated by the clock as it then reads.
TEST_F(RefreshSchedulerTest, AClockMovedWhileRunningChangesNoWait) {
    const double aDay = 86'400;
    const struct {
        const char* name;
        double beforeFirst;
        double duringBackOff;
    } cases[] = {
        {"set back ten minutes during the back-off", 0, -600},
        {"set back an hour during the back-off", 0, -3600},
        {"set back a day during the back-off", 0, -aDay},
        {"set ahead a day, then back", aDay, -aDay},
        {"set ahead a year, then back", 365 * aDay, -365 * aDay},
        {"set ahead twenty years, then back", 7305 * aDay, -7305 * aDay},
        {"set back a day before the first attempt", -aDay, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        followAlphaAloneFromStart();
        library->setResponseGuidance(alpha, {{}, {}, {}, {}, u"1"_s});
        startScheduler();
        ASSERT_EQ(scheduler->nextWakeAt(), at(15));

        // Setting the clock changes what it reads but lets no time pass, whereas advance() does
        // both. A jump of a year ahead must therefore not bring on the attempt due in 15 seconds.
        clock->setNow(clock->now().addingSeconds(testCase.beforeFirst));
        settle();
        EXPECT_TRUE(refresh.calls.empty());
        // After 14 seconds of real waiting nothing is asked; the one second more below completes
        // the 15, whatever the wall clock says.
        clock->advance(14);
        settle();
        EXPECT_TRUE(refresh.calls.empty());
        clock->advance(1);
        settle();
        ASSERT_EQ(refresh.calls.size(), 1u);
        lastCall()->fail(ChannelInstallationError::httpStatus(503));
        settle();
        const ChannelRefreshScheduleState planned = *scheduler->entry(alpha);
        // The back-off of 60 seconds outlasts the one-second Retry-After. In memory just the
        // length of the wait is checked, while the stored state below is held against the clock as
        // it reads now.
        EXPECT_EQ(planned.nextAttemptAt.secondsSince(*planned.nextAttemptPlannedAt), 60);
        const ChannelRefreshScheduleState stored = *library->refreshSchedule(alpha);
        EXPECT_EQ(stored.nextAttemptAt, clock->now().addingSeconds(60));
        EXPECT_EQ(stored.nextAttemptPlannedAt, clock->now());
        EXPECT_EQ(stored.hostRetryAt, clock->now().addingSeconds(1));
        EXPECT_EQ(stored.hostRetryAskedAt, clock->now());

        clock->setNow(clock->now().addingSeconds(testCase.duringBackOff));
        settle();
        EXPECT_EQ(refresh.calls.size(), 1u);
        // The one-second host wait is still running, although a jump ahead of that size would have
        // put its instant in the past.
        EXPECT_TRUE(scheduler->canRefreshNow(alpha) == false);
        clock->advance(1);
        EXPECT_TRUE(scheduler->canRefreshNow(alpha)) << "the host waited the second it asked";
        // Together with the second above this makes 59 of the 60 seconds, so the last advance is
        // the one that brings the attempt.
        clock->advance(58);
        settle();
        EXPECT_EQ(refresh.calls.size(), 1u);
        clock->advance(1);
        settle();
        ASSERT_EQ(refresh.calls.size(), 2u);
        lastCall()->succeed(ChannelRefreshResult::notModified);
        settle();
        scheduler->stop();
    }
}

// The same on the system clock, with its own sleep: its wall clock is set ahead or back in this
// process while the reader waits out a server's Retry-After of a second or a back-off, and the
// next attempt comes once that wait has passed, not an instant of the old clock.
TEST_F(RefreshSchedulerTest, OnTheSystemClockAClockMovedWhileRunningChangesNoWait) {
    using namespace std::chrono_literals;
    const double aDay = 86'400;
    ChannelRefreshPolicy policy;
    // Short enough to wait out for real, yet not zero, so the clock can be moved before the first
    // attempt comes. With stagger and random parts at 0 the waits are exact.
    policy.initialDelay = 0.05;
    policy.channelStagger = 0;
    policy.initialJitter = 0;
    policy.intervalJitter = 0;
    policy.retryBase = 0.3;
    // Equal to the base, the smallest cap a policy may have, so the back-off stays at 0.3 seconds.
    policy.maximumBackoff = 0.3;
    const struct {
        const char* name;
        std::optional<QString> retryAfter;
        double beforeFirst;
        double duringWait;
        double wait;
    } cases[] = {
        {"a Retry-After of a second, the clock set back a day", u"1"_s, 0, -aDay, 1},
        {"a Retry-After of a second, the clock set ahead a year and back", u"1"_s, 365 * aDay,
         -365 * aDay, 1},
        {"the back-off, the clock set back ten minutes", std::nullopt, 0, -600, 0.3},
        {"the back-off, the clock set back an hour", std::nullopt, 0, -3600, 0.3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        followAlphaAloneFromStart();
        library->setResponseGuidance(alpha, {{}, {}, {}, {}, testCase.retryAfter});
        // Shared with the clock's reading function, so it stays valid for as long as the clock is
        // held and the case can move the time it reads.
        auto offset = std::make_shared<double>(0);
        auto systemClock = std::make_shared<SystemChannelRefreshClock>(
            [offset] { return Instant::now().addingSeconds(*offset); });
        scheduler = makeScheduler(policy, systemClock);
        scheduler->start();

        *offset += testCase.beforeFirst;
        // The limit of 30 seconds just keeps a missing call from hanging the test; normally the
        // loop returns as soon as the call is there.
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return !refresh.calls.empty(); }, 30s));
        lastCall()->fail(ChannelInstallationError::httpStatus(503));
        // A steady clock, untouched by the offset, measures the time that really passes. It is
        // read just after the wait was planned, which is one reason for the hundredth of a second
        // of slack below.
        const auto failedAt = std::chrono::steady_clock::now();
        *offset += testCase.duringWait;

        ASSERT_TRUE(
            test_support::spinEventLoopUntil([&] { return refresh.calls.size() == 2; }, 30s));
        // Checks a lower bound alone, because a busy machine may run the attempt late but must not
        // run it early.
        EXPECT_GE(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - failedAt).count(),
            testCase.wait - 0.01);
        lastCall()->succeed(ChannelRefreshResult::notModified);
        settle();
        scheduler->stop();
    }
}

// The server says for how long its answer holds, and that is honoured in full: three days are
// three days, through every look at the plan meanwhile. Only a lifetime past what a max-age can
// state is bounded, so that the instant stays in range.
TEST_F(RefreshSchedulerTest, HonoursAResponsesFreshnessInFull) {
    const struct {
        const char* name;
        QString cacheControl;
        std::optional<QString> expires;
        double planned;
    } cases[] = {
        {"three days", u"max-age=259200"_s, std::nullopt, 259'200},
        {"centuries", u"max-age=9999999999"_s, std::nullopt, 9'999'999'999},
        {"an Expires in the year 9999", QString(), u"Fri, 31 Dec 9999 23:59:59 GMT"_s,
         ChannelRefreshGuidance::maximumDeltaSeconds},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        clock->setNow(start);
        refresh.calls.clear();
        startOver(ChannelRefreshGuidance{
            testCase.cacheControl.isEmpty() ? std::nullopt : std::optional(testCase.cacheControl),
            {},
            {},
            testCase.expires,
            {}});
        // Starting already honours the headers of the last response; the success recorded below
        // plans the same wait again and also stores it.
        EXPECT_EQ(plannedIn(alpha), testCase.planned);

        scheduler->recordForegroundRefresh(alpha, true);
        EXPECT_EQ(plannedIn(alpha), testCase.planned);
        EXPECT_EQ(library->refreshSchedule(alpha)->nextAttemptAt, at(testCase.planned));
        scheduler->stop();
    }

    // Three days pass an hour at a time: no attempt before.
    refresh.calls.clear();
    startOver(ChannelRefreshGuidance{u"max-age=259200"_s, {}, {}, {}, {}});
    // The other two would be asked within the first hour and fill the list of calls that must stay
    // empty.
    library->unfollow(beta);
    library->unfollow(gamma);
    scheduler->reconcile();
    settle();
    // Runs 71 times, one hour short of three days, and each turn of the loop gives the scheduler a
    // chance to act too soon. The hour after the loop completes the 259,200 seconds.
    for (int hour = 1; hour < 72; ++hour) {
        clock->advance(3600);
        settle();
    }
    EXPECT_TRUE(refresh.calls.empty());
    EXPECT_EQ(scheduler->entry(alpha)->nextAttemptAt, at(259'200));
    clock->advance(3600);
    settle();
    ASSERT_EQ(refresh.calls.size(), 1u);
    EXPECT_EQ(lastCall()->channelID, alpha);
}

TEST_F(RefreshSchedulerTest, AFailedStoreIsReportedOnceAndTheNewScheduleIsUsed) {
    followThree();
    library->setResponseGuidance(alpha, {{}, {}, {}, {}, u"120"_s});
    startScheduler();
    library->failStores(ChannelInstallationError::invalidStorage(u"disk full"_s));

    scheduler->recordForegroundRefresh(alpha, false);

    // One store covered alpha and beta, so its failure is reported once, for the Channel whose
    // attempt was being recorded.
    EXPECT_EQ(
        persistenceErrors,
        (std::vector<std::pair<QUuid, QString>>{
            {alpha, ChannelInstallationError::invalidStorage(u"disk full"_s).errorDescription()}}));
    EXPECT_TRUE(persistenceSuccesses.empty());
    EXPECT_EQ(plan(scheduler->entry(alpha)), (ChannelRefreshScheduleState{at(120), 1, at(120)}));
    EXPECT_EQ(scheduler->entry(beta)->hostRetryAt, at(120));
    // Nothing reached the library, so the plan just checked lives in the scheduler's memory alone.
    EXPECT_FALSE(library->refreshSchedule(alpha).has_value());

    library->failStores(std::nullopt);
    scheduler->recordForegroundRefresh(alpha, true);
    // Alpha's headers still ask for 120 seconds, so this success also renews beta's host deadline
    // and both are stored.
    EXPECT_EQ(persistenceSuccesses, (std::set<QUuid>{alpha, beta}));
    EXPECT_EQ(persistenceErrors.size(), 1u);
}

TEST_F(RefreshSchedulerTest, IgnoresAnAttemptOfAChannelItDoesNotFollow) {
    followThree();
    startScheduler();

    scheduler->recordForegroundRefresh(delta, false);

    EXPECT_FALSE(scheduler->entry(delta).has_value());
    EXPECT_TRUE(library->storeCalls().empty());
    EXPECT_TRUE(persistenceErrors.empty());
    EXPECT_TRUE(persistenceSuccesses.empty());
}

TEST_F(RefreshSchedulerTest, KeepsTheWakeWhileTheDueInstantStaysTheSame) {
    followThree();
    startScheduler();
    ASSERT_EQ(clock->pendingSleepCount(), 1u);
    // Counts every sleep begun so far, so a wake that was cancelled and begun anew for the same
    // instant would show as one more.
    const std::size_t sleeps = clock->sleepCallCount();

    scheduler->reconcile();
    scheduler->setSuspended(Suspension::systemSleep, false);
    settle();
    EXPECT_EQ(clock->sleepCallCount(), sleeps);
    EXPECT_EQ(scheduler->nextWakeAt(), at(15));

    // Another due instant replaces the wake.
    scheduler->recordForegroundRefresh(alpha, true);
    settle();
    EXPECT_EQ(scheduler->nextWakeAt(), at(20));
    EXPECT_EQ(clock->sleepCallCount(), sleeps + 1);
    // Exactly one sleep is pending, so the earlier one was cancelled. Its deadline counts in
    // elapsed time and not wall-clock time.
    EXPECT_EQ(clock->pendingDeadlines(), std::vector<double>{clock->elapsed() + 20});
}

TEST_F(RefreshSchedulerTest, GoesIdleWithoutMembers) {
    followThree();
    startScheduler();
    for (const QUuid& channelID : {alpha, beta, gamma}) {
        library->unfollow(channelID);
    }

    // Dropping the last member also ends the sleep under way, so an empty library costs no wake.
    scheduler->reconcile();
    settle();

    EXPECT_FALSE(scheduler->hasWakeTask());
    EXPECT_FALSE(scheduler->nextWakeAt().has_value());
    EXPECT_EQ(clock->pendingSleepCount(), 0u);
    EXPECT_FALSE(scheduler->entry(alpha).has_value());
}

// Takes the scheduler by shared pointer so that it lives through the wait. The two plain pointers
// must outlive the task, and the in-flight Channel is read after the wait to show whether the
// request was already cleared.
QCoro::Task<void> waitAndRecord(std::shared_ptr<ChannelRefreshScheduler> scheduler, bool* ended,
                                std::optional<QUuid>* inFlightAtEnd) {
    co_await scheduler->waitForInFlightRequest();
    *ended = true;
    *inFlightAtEnd = scheduler->inFlightChannelID();
}

TEST_F(RefreshSchedulerTest, WaitsForTheRunningRequestToBeRecorded) {
    followThree();
    startScheduler();
    bool ended = false;
    std::optional<QUuid> inFlightAtEnd;
    // With no request running the wait ends at once; otherwise this line would not return.
    runTask(waitAndRecord(scheduler, &ended, &inFlightAtEnd));
    EXPECT_TRUE(ended);

    advanceTo(15);
    ended = false;
    auto waiting = waitAndRecord(scheduler, &ended, &inFlightAtEnd);
    settle();
    EXPECT_FALSE(ended);

    lastCall()->succeed(ChannelRefreshResult::notModified);
    runTask(std::move(waiting));
    EXPECT_TRUE(ended);
    // The waiter is let go after the slot is cleared and the outcome stored, so whoever waits can
    // rely on both.
    EXPECT_FALSE(inFlightAtEnd.has_value());
    EXPECT_EQ(persistenceSuccesses, std::set<QUuid>{alpha});
}

TEST_F(RefreshSchedulerTest, ASleepingWakeDoesNotKeepAReleasedSchedulerAlive) {
    followThree();
    startScheduler();
    ASSERT_EQ(clock->pendingSleepCount(), 1u);
    const std::weak_ptr<ChannelRefreshScheduler> weak = scheduler;

    // Releases the last owner while the wake sleeps. If the sleeping task held a strong reference,
    // the scheduler would live on and the weak pointer would not expire.
    scheduler.reset();
    settle();

    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(clock->pendingSleepCount(), 0u);
    advanceTo(100);
    EXPECT_TRUE(refresh.calls.empty());
}

// Creating plans nothing: there is no entry, no sleep and no call, even after 1000 seconds.
// Members are taken on by start().
TEST_F(RefreshSchedulerTest, DoesNothingUntilStarted) {
    followThree();
    scheduler = makeScheduler();
    settle();
    advanceTo(1000);

    EXPECT_FALSE(scheduler->hasWakeTask());
    EXPECT_FALSE(scheduler->entry(alpha).has_value());
    EXPECT_TRUE(refresh.calls.empty());
    EXPECT_EQ(clock->sleepCallCount(), 0u);
}

using RefreshSchedulerDeathTest = RefreshSchedulerTest;

// Each policy breaks a single rule and keeps the defaults elsewhere: a cap of 30 below a base of
// 60, an interval of 0, a negative stagger, and a value that is not a number.
TEST_F(RefreshSchedulerDeathTest, RefusesAPolicyItCannotRunWith) {
    // This style runs the test binary again for the child process instead of going on from a bare
    // fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChannelRefreshPolicy backoffBelowBase;
    backoffBelowBase.retryBase = 60;
    backoffBelowBase.maximumBackoff = 30;
    ChannelRefreshPolicy noInterval;
    noInterval.interval = 0;
    ChannelRefreshPolicy negativeStagger;
    negativeStagger.channelStagger = -1;
    ChannelRefreshPolicy notANumber;
    // Ordered comparisons with NaN are false, so a check for negative values alone would let this
    // one through.
    notANumber.initialJitter = std::numeric_limits<double>::quiet_NaN();
    for (const ChannelRefreshPolicy& policy :
         {backoffBelowBase, noInterval, negativeStagger, notANumber}) {
        // Creation itself must end the process, with no start needed. It does so in a child, so
        // the loop goes on to the next policy.
        EXPECT_DEATH(makeScheduler(policy), "refresh policy is not acceptable");
    }
}

} // namespace
} // namespace orrisweave
