// The wait of a blocking call on the UI thread: what the user does meanwhile is dropped, what
// the windows need still happens, and requests to close wait for the end of the call.
#include "BlockingCall.h"
#include "QtDialogService.h"
#include "TActivityIndicator.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window that counts its paints and the close requests it accepted.
class Window : public QWidget {
public:
    Window() {
        auto* layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Incluir"), this);
        edit = new QLineEdit(this);
        layout->addWidget(button);
        layout->addWidget(edit);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        resize(300, 200);
    }
    QPushButton* button;
    QLineEdit* edit;
    int clicks = 0;
    int paints = 0;
    int closes = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->accept();
    }
};

class BlockingCallTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = DialogService::setInstance(&dialogs_); }
    void TearDown() override { DialogService::setInstance(previous_); }
    QtDialogService dialogs_;
    DialogService* previous_ = nullptr;
};

TEST_F(BlockingCallTest, TheUiWaitsAliveAndDropsWhatTheUserDidMeanwhile) {
    Window window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.edit->setFocus();

    // What happens during the call: the user clicks, types and closes the window; the window
    // is asked to repaint; an ordinary timer is due.
    int ordinaryTimer = 0;
    QTimer::singleShot(50ms, &window, [&] { ++ordinaryTimer; });
    bool indicatorShown = false, indicatorMoved = false, waitCursor = false;
    int paintsBefore = 0, paintsDuring = 0;
    QTimer probe;
    RunsDuringBlockingCalls(&probe);
    int step = 0;
    std::atomic<bool> probed{false};  // the probe's step 5 ran
    int firstPosition = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        TActivityIndicator* indicator = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* i = qobject_cast<TActivityIndicator*>(w))
                indicator = i;
        switch (step++) {
            case 0:
                indicatorShown = dialogs_.activityShown() && indicator && indicator->isVisible();
                firstPosition = indicator ? indicator->position() : -1;
                waitCursor = QApplication::overrideCursor() &&
                             QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                QTest::mouseClick(window.button, Qt::LeftButton);
                QTest::keyClicks(window.edit, QStringLiteral("abc"));
                window.close();
                paintsBefore = window.paints;
                window.update();
                break;
            case 5:
                indicatorMoved = indicator && indicator->position() != firstPosition;
                paintsDuring = window.paints - paintsBefore;
                probed = true;
                break;
            default:
                break;
        }
    });
    probe.start(100);

    std::atomic<bool> jobRan{false};
    const auto started = Clock::now();
    RunBlocking(
        [&] {
            // At least a second, and until the probe has looked (a slow machine may need more).
            std::this_thread::sleep_for(1s);
            while (!probed && Clock::now() - started < 4s) std::this_thread::sleep_for(20ms);
            jobRan = true;
        },
        [] {}, Clock::now() + 5s);
    probe.stop();
    const int timerDuringCall = ordinaryTimer;
    EXPECT_TRUE(jobRan);
    EXPECT_GE(Clock::now() - started, 1s);

    EXPECT_TRUE(indicatorShown);
    EXPECT_TRUE(indicatorMoved);
    EXPECT_TRUE(waitCursor);
    EXPECT_GT(paintsDuring, 0) << "the window did not repaint during the call";
    EXPECT_EQ(timerDuringCall, 0) << "a timer ran a handler during the call";
    EXPECT_FALSE(dialogs_.activityShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Afterwards: the click and the keys are gone for good, the close request is made now,
    // the held-back timer fires.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.closes, 0);
    // Until the held-back close and timer have come, with a generous cap; a dropped click or
    // key that came back would have come with them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.closes > 0 && ordinaryTimer > 0; }, 30000));
    EXPECT_EQ(window.clicks, 0);
    EXPECT_EQ(window.edit->text(), QString());
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ordinaryTimer, 1);
}

// What the wait promises: cancel() comes once, not before the deadline, and the wait returns only
// once the job has ended (a job takes a moment to wind down after its cancel).
TEST_F(BlockingCallTest, TheDeadlineCancelsTheJobAndTheWaitLastsUntilItEnds) {
    std::atomic<int> cancels{0};
    std::atomic<bool> ended{false};
    Clock::time_point cancelledAt;
    const auto deadline = Clock::now() + 300ms;
    RunBlocking(
        [&] {
            while (cancels == 0) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(100ms);
            ended = true;
        },
        [&] {
            cancelledAt = Clock::now();
            ++cancels;
        },
        deadline);
    EXPECT_TRUE(ended) << "the wait returned before the job ended";
    EXPECT_EQ(cancels, 1);
    EXPECT_GE(cancelledAt, deadline) << "cancelled before the deadline";
}

TEST_F(BlockingCallTest, OffTheUiThreadItIsAPlainWait) {
    std::atomic<bool> cancelled{false}, done{false};
    std::thread other([&] {
        RunBlocking([&] { std::this_thread::sleep_for(50ms); }, [&] { cancelled = true; },
                    Clock::now() + 5s);
        done = true;
    });
    other.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(InsideBlockingCall());
}

// Off the UI thread the job runs on its caller's thread, and every job is still cancelled at
// its own deadline: one that starts later with an earlier deadline is not held up by the first,
// and one that ended in time is never cancelled afterwards.
TEST_F(BlockingCallTest, OffTheUiThreadEachJobRunsOnItsCallerAndEndsByItsDeadline) {
    struct Run {
        Clock::duration deadline;
        bool waitsForCancel;
        std::atomic<bool> cancelled{false};
        bool onCaller = false;
        Clock::duration took{};
    };
    Run runs[3] = {{2s, true}, {200ms, true}, {100ms, false}};
    auto call = [](Run& run) {
        const std::thread::id caller = std::this_thread::get_id();
        const auto started = Clock::now();
        RunBlocking(
            [&] {
                run.onCaller = std::this_thread::get_id() == caller;
                if (!run.waitsForCancel)
                    return std::this_thread::sleep_for(20ms);
                while (!run.cancelled && Clock::now() - started < 5s)
                    std::this_thread::sleep_for(5ms);
            },
            [&] { run.cancelled = true; }, started + run.deadline);
        run.took = Clock::now() - started;
    };
    std::thread first([&] { call(runs[0]); });
    std::this_thread::sleep_for(50ms);  // the first is watched before the others start
    std::thread second([&] { call(runs[1]); });
    std::thread third([&] { call(runs[2]); });
    third.join();
    second.join();
    first.join();
    std::this_thread::sleep_for(200ms);  // past the third's deadline: it stays uncancelled

    for (const Run& run : runs) EXPECT_TRUE(run.onCaller);
    EXPECT_TRUE(runs[0].cancelled);
    EXPECT_GE(runs[0].took, 2s);
    EXPECT_TRUE(runs[1].cancelled);
    EXPECT_GE(runs[1].took, 200ms);
    EXPECT_LT(runs[1].took, 1500ms);  // its own deadline, not the first's
    EXPECT_FALSE(runs[2].cancelled);
}

// A job that ended leaves the watchdog asleep until its deadline; the jobs after it are still
// cancelled at their own, whether that comes before or after.
TEST_F(BlockingCallTest, OffTheUiThreadAJobAfterOneThatEndedKeepsItsOwnDeadline) {
    RunBlocking([] {}, [] {}, Clock::now() + 1s);  // ends at once
    struct Case {
        Clock::duration deadline, atMost;
    };
    for (const Case c : {Case{100ms, 800ms}, Case{1500ms, 4s}}) {
        std::atomic<bool> cancelled{false};
        Clock::duration took{};
        std::thread other([&] {
            const auto started = Clock::now();
            RunBlocking(
                [&] {
                    while (!cancelled && Clock::now() - started < 5s)
                        std::this_thread::sleep_for(5ms);
                },
                [&] { cancelled = true; }, started + c.deadline);
            took = Clock::now() - started;
        });
        other.join();
        EXPECT_TRUE(cancelled);
        EXPECT_GE(took, c.deadline);
        EXPECT_LT(took, c.atMost);
    }
}

}  // namespace
