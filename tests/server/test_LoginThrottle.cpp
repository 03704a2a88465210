// The login throttle on each store, on a clock of the test's: the delays and the lock of a
// name and address pair, the address's own allowance, the name's delay that spares addresses
// without failures, the count taken before the password is checked (also by threads that
// begin at the same moment), and what the administrator sees and lifts.
#include "EachStoreTest.h"
#include "LoginThrottle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

const QString kAdmin = QStringLiteral("admin");
const QString kAttacker = QStringLiteral("10.66.6.6");
const QString kOffice = QStringLiteral("10.1.1.1");

class LoginThrottleTest : public EachStoreTest {
protected:
    TestStore::Rows storeRows() const override { return TestStore::Rows::None; }

    void SetUp() override {
        EachStoreTest::SetUp();
        settings.freeFailures = 2;
        settings.lockAfter = 5;
        settings.lockSeconds = 600;
        settings.maxDelaySeconds = 8;
        settings.addressFactor = 2;
    }

    LoginThrottle throttle() {
        return LoginThrottle(db->store(), settings, [this] { return now.load(); });
    }
    // One failed attempt; what begin() said of it.
    LoginThrottle::Attempt fail(LoginThrottle& t, const QString& user, const QString& from) {
        return t.begin(user, from);
    }
    void advance(qint64 ms) { now += ms; }

    LoginThrottle::Settings settings;
    std::atomic<qint64> now{1'800'000'000'000};
};

TEST_P(LoginThrottleTest, APairWaitsLongerAfterEachFailureThenIsLocked) {
    LoginThrottle t = throttle();
    struct Step {
        qint64 advanceMs;  // before the attempt
        bool allowed;
        bool locked;
        qint64 waitMs;  // when refused
    };
    // Two free failures, then 1 s, 2 s, 4 s between attempts; the fifth failure locks.
    const Step steps[] = {
        {0, true, false, 0},       {0, true, false, 0},
        {0, false, false, 1000},   {999, false, false, 1},
        {1, true, false, 0},       {1000, false, false, 1000},
        {1000, true, false, 0},    {3000, false, false, 1000},
        {1000, true, false, 0},    {60'000, false, true, 540'000},
        {539'999, false, true, 1},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        advance(s.advanceMs);
        const LoginThrottle::Attempt a = fail(t, kAdmin, kAttacker);
        EXPECT_EQ(a.allowed, s.allowed);
        EXPECT_EQ(a.locked, s.locked);
        EXPECT_EQ(a.waitMs, s.waitMs);
    }
    // The lock ends lockSeconds after the last failure, and the failures are forgotten.
    advance(1);
    EXPECT_TRUE(fail(t, kAdmin, kAttacker).allowed);
    EXPECT_TRUE(fail(t, kAdmin, kAttacker).allowed);
}

TEST_P(LoginThrottleTest, OnlyTheFailingAddressIsKeptOutOfTheName) {
    LoginThrottle t = throttle();
    while (!fail(t, kAdmin, kAttacker).locked) advance(10'000);
    // The attacker's address is locked out of the admin's name; the name's delay holds every
    // address that failed, but not the office, which has no failures.
    EXPECT_TRUE(t.begin(kAdmin, kOffice).allowed);
    t.succeeded(kAdmin, kOffice);
    EXPECT_TRUE(t.begin(kAdmin, kOffice).allowed);
    t.succeeded(kAdmin, kOffice);

    // An address with a failure of its own (another name) waits for the name's delay.
    const QString typo = QStringLiteral("10.2.2.2");
    EXPECT_TRUE(fail(t, QStringLiteral("maria"), typo).allowed);
    const LoginThrottle::Attempt delayed = t.begin(kAdmin, typo);
    EXPECT_FALSE(delayed.allowed);
    EXPECT_FALSE(delayed.locked);
    EXPECT_LE(delayed.waitMs, settings.maxDelaySeconds * 1000);
}

TEST_P(LoginThrottleTest, AnAddressThatFailsOnManyNamesIsLockedForAll) {
    LoginThrottle t = throttle();
    // addressFactor 2: four free failures, locked at the tenth, whatever the names.
    int checked = 0;
    for (int i = 0; i < 40; ++i) {
        advance(10'000);
        if (fail(t, QStringLiteral("nome%1").arg(i), kAttacker).allowed)
            ++checked;
    }
    EXPECT_EQ(checked, 10);
    const LoginThrottle::Attempt a = t.begin(QStringLiteral("outro"), kAttacker);
    EXPECT_TRUE(a.locked);
    EXPECT_TRUE(t.begin(QStringLiteral("outro"), kOffice).allowed);
}

TEST_P(LoginThrottleTest, ARightPasswordClearsThePairsFailures) {
    LoginThrottle t = throttle();
    for (int i = 0; i < 3; ++i) {
        advance(10'000);
        EXPECT_TRUE(fail(t, kAdmin, kOffice).allowed);
    }
    advance(10'000);
    EXPECT_TRUE(t.begin(kAdmin, kOffice).allowed);
    t.succeeded(kAdmin, kOffice);
    // The pair starts again from nothing: lockAfter failures before its lock, not two.
    int checked = 0;
    for (;;) {
        advance(10'000);
        const LoginThrottle::Attempt a = fail(t, kAdmin, kOffice);
        if (!a.allowed) {
            EXPECT_TRUE(a.locked);
            break;
        }
        ++checked;
    }
    EXPECT_EQ(checked, settings.lockAfter);
}

TEST_P(LoginThrottleTest, ConcurrentAttemptsGetNoMoreChecksThanTheAllowance) {
    constexpr int kThreads = 32;
    std::latch start(kThreads);
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            LoginThrottle t = throttle();
            start.arrive_and_wait();
            if (t.begin(kAdmin, kAttacker).allowed)
                ++allowed;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(allowed.load(), settings.freeFailures);
}

TEST_P(LoginThrottleTest, TheAdministratorSeesAndLiftsTheLocks) {
    LoginThrottle t = throttle();
    EXPECT_TRUE(t.refusalsOf(kAdmin).empty());
    EXPECT_FALSE(t.unlock(kAdmin));
    qint64 lockedAt = 0;
    for (LoginThrottle::Attempt a; !a.locked; advance(10'000)) {
        lockedAt = now;
        a = fail(t, kAdmin, kAttacker);
    }
    // The office's attempt is checked, and counts in the name's delay.
    EXPECT_TRUE(fail(t, kAdmin, kOffice).allowed);

    const std::vector<LoginThrottle::Refusal> refusals = t.refusalsOf(kAdmin);
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals[0].address, QString());  // the name's delay
    EXPECT_FALSE(refusals[0].locked);
    EXPECT_EQ(refusals[0].until.toMSecsSinceEpoch(), now + settings.maxDelaySeconds * 1000);
    EXPECT_EQ(refusals[1].address, kAttacker);
    EXPECT_TRUE(refusals[1].locked);
    EXPECT_EQ(refusals[1].until.toMSecsSinceEpoch(),
              lockedAt - 10'000 + settings.lockSeconds * 1000);

    EXPECT_TRUE(t.unlock(kAdmin));
    EXPECT_TRUE(t.refusalsOf(kAdmin).empty());
    EXPECT_TRUE(t.begin(kAdmin, kAttacker).allowed);
    EXPECT_TRUE(t.begin(kAdmin, kOffice).allowed);
}

TEST(LoginThrottleAddress, IPv6CountsByItsNetworkAndMappedIPv4AsIPv4) {
    const struct {
        const char* address;
        const char* counted;
    } cases[] = {
        {"10.0.0.7", "10.0.0.7"},
        {"::ffff:10.0.0.7", "10.0.0.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginThrottle::addressGroup(QString::fromLatin1(c.address)),
                  QString::fromLatin1(c.counted))
            << c.address;
}

CSOSN_ON_EACH_STORE(LoginThrottleTest);

}  // namespace
