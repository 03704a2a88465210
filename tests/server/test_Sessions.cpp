// Login sessions on each store, on a clock the test moves: a session ends at its idle time after
// its very last call and at its maximum age however busy, to the millisecond, and an ended one
// stays ended.
#include "EachStoreTest.h"
#include "ManualClock.h"
#include "Sessions.h"
#include "Users.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kSecond = 1000;

class SessionsTest : public EachStoreTest {
protected:
    void SetUp() override {
        EachStoreTest::SetUp();
        if (IsSkipped())
            return;
        Users(db->store()).add(QStringLiteral("ana"), "s3nha-de-teste", Role::Manutencao);
    }

    // Sessions as one server process on the store sees them, going by the given clock.
    Sessions sessions(int idleSeconds, int maxSeconds, ManualClock& on) {
        return Sessions(db->store(), {idleSeconds, maxSeconds}, on.clock());
    }

    ManualClock clock;
};

TEST_P(SessionsTest, AnIdleSessionEndsItsIdleTimeAfterItsLastCall) {
    Sessions s = sessions(600, 43200, clock);
    const qint64 opened = clock.now();
    const Sessions::Opened session = s.open(QStringLiteral("ana"));
    EXPECT_EQ(session.expires.toMSecsSinceEpoch(), opened + 600 * kSecond);
    EXPECT_EQ(session.expires.timeSpec(), Qt::UTC);

    // Calls soon after one another: the idle time runs from the last of them.
    for (const qint64 gap : {qint64(1), 30 * kSecond, 599 * kSecond}) {
        clock.advance(gap);
        EXPECT_TRUE(s.find(session.token)) << "a call " << gap << " ms after the previous one";
    }
    const qint64 lastCall = clock.now();
    clock.set(lastCall + 600 * kSecond - 1);
    ASSERT_TRUE(s.find(session.token)) << "a call 1 ms before the idle time is up";
    clock.set(clock.now() + 600 * kSecond);
    EXPECT_FALSE(s.find(session.token)) << "a call exactly at the idle time";
    clock.set(lastCall);
    EXPECT_FALSE(s.find(session.token)) << "an ended session is removed, not only judged";
}

TEST_P(SessionsTest, ABusySessionEndsAtItsMaximumAge) {
    Sessions s = sessions(600, 1800, clock);
    const qint64 opened = clock.now();
    const Sessions::Opened session = s.open(QStringLiteral("ana"));
    for (qint64 at = 500 * kSecond; at < 1800 * kSecond; at += 500 * kSecond) {
        clock.set(opened + at);
        EXPECT_TRUE(s.find(session.token)) << at << " ms after the login";
    }
    clock.set(opened + 1800 * kSecond - 1);
    EXPECT_TRUE(s.find(session.token)) << "1 ms before the maximum age";
    clock.set(opened + 1800 * kSecond);
    EXPECT_FALSE(s.find(session.token)) << "exactly at the maximum age";
}

// A login's expiry is the earlier of the two limits.
TEST_P(SessionsTest, ALoginExpiresAtTheEarlierLimit) {
    const qint64 opened = clock.now();
    EXPECT_EQ(sessions(600, 300, clock).open(QStringLiteral("ana")).expires.toMSecsSinceEpoch(),
              opened + 300 * kSecond);
}

// Two server processes on one store whose clocks differ: the one behind does not take the
// last use back, so the session lives as long as the later call allows.
TEST_P(SessionsTest, AClockBehindDoesNotShortenTheSession) {
    ManualClock behind(clock.now());
    Sessions ahead = sessions(600, 43200, clock);
    Sessions late = sessions(600, 43200, behind);
    const Sessions::Opened session = ahead.open(QStringLiteral("ana"));
    clock.advance(100 * kSecond);
    ASSERT_TRUE(ahead.find(session.token));
    behind.advance(50 * kSecond);
    ASSERT_TRUE(late.find(session.token));
    clock.advance(600 * kSecond - 1);
    EXPECT_TRUE(ahead.find(session.token)) << "1 ms before the idle time after the later call";
}

CSOSN_ON_EACH_STORE(SessionsTest);

}  // namespace
