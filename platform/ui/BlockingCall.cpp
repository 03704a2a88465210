#include "BlockingCall.h"

#include "DialogService.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// What to close again for a held close request: a widget, or the widget of a native window.
QObject* closeTarget(QObject* receiver) {
    if (!receiver)
        return nullptr;
    if (receiver->isWidgetType())
        return receiver;
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == window)
                return widget;
        return window;
    }
    return nullptr;
}

// The application-wide filter while the UI thread waits for a job.
class CallGuard : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (isUserInput(type))
            return true;
        if (type == QEvent::Close) {
            event->ignore();
            if (!heldCloses_.contains(receiver))
                heldCloses_.append(receiver);
            return true;
        }
        if (type == QEvent::Quit) {
            quitHeld_ = true;
            return true;
        }
        if (type == QEvent::Timer)
            return !runsDuringCalls(receiver);
        return false;
    }

    bool runsDuringCalls(QObject* object) const {
        for (; object; object = object->parent())
            if (allowed_.contains(object))
                return true;
        return false;
    }

    void allow(QObject* object) {
        if (allowed_.contains(object))
            return;
        allowed_.insert(object);
        QObject::connect(object, &QObject::destroyed, this,
                         [this, object] { allowed_.remove(object); });
    }

    // Makes the close and quit requests that arrived during the call.
    void releaseHeld() {
        const QList<QPointer<QObject>> closes = std::move(heldCloses_);
        heldCloses_.clear();
        for (const QPointer<QObject>& target : closes)
            if (QObject* closing = closeTarget(target))
                QMetaObject::invokeMethod(closing, "close", Qt::QueuedConnection);
        if (quitHeld_) {
            quitHeld_ = false;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

    int depth = 0;

private:
    QSet<QObject*> allowed_;
    QList<QPointer<QObject>> heldCloses_;
    bool quitHeld_ = false;
};

// One guard per application object, destroyed with it.
CallGuard& guard() {
    static QPointer<CallGuard> instance;
    if (!instance) {
        instance = new CallGuard;
        instance->setParent(qApp);
    }
    return *instance;
}

bool onUiThread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

// What the worker thread and the waiting UI thread share.
struct Completion {
    std::mutex mutex;
    bool done = false;
};

// Calls the cancel of a job run on its caller's thread once its deadline has passed. One
// thread for the process sleeps until the earliest deadline; a job that starts wakes it only
// when its deadline comes before the time the thread would wake anyway, and one that ends never
// does, so that calls one after another cost no thread switch of their own.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    static Watchdog& instance() {
        // Never destroyed: jobs may still end while the program exits.
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }

    // Watches a job until unwatch(id); cancel runs on the watchdog's thread, at most once, and
    // never after unwatch() has returned.
    uint64_t watch(const std::function<void()>& cancel, Clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        const uint64_t id = nextId_++;
        jobs_.emplace(deadline, Job{id, &cancel});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        else if (deadline < wakesAt_)  // it would sleep past this deadline
            wake_.notify_one();
        return id;
    }

    void unwatch(uint64_t id, Clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        auto [first, last] = jobs_.equal_range(deadline);
        for (auto it = first; it != last; ++it)
            if (it->second.id == id) {
                jobs_.erase(it);
                return;
            }
    }

private:
    struct Job {
        uint64_t id;
        const std::function<void()>* cancel;
    };

    Watchdog() = default;

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                wakesAt_ = Clock::time_point::max();
                wake_.wait(lock);
                continue;
            }
            const auto first = jobs_.begin();
            // A copy: the job may be unwatched (its entry freed) while this thread waits.
            const Clock::time_point deadline = first->first;
            if (Clock::now() < deadline) {
                // Kept when the job ends: a call after it, whose deadline is later, then costs
                // no wake-up; this thread finds nothing due at this time and sleeps on.
                wakesAt_ = deadline;
                wake_.wait_until(lock, deadline);
                continue;
            }
            const Job job = first->second;
            jobs_.erase(first);
            (*job.cancel)();  // under the lock, so that the job cannot be gone meanwhile
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Job> jobs_;
    // When the thread wakes by itself: the deadline it sleeps until, or never.
    Clock::time_point wakesAt_ = Clock::time_point::max();
    uint64_t nextId_ = 1;
    std::thread thread_;
};

// Off the UI thread nothing needs to run during the wait: the job runs on the calling thread
// and the watchdog cancels it at the deadline.
void runPlainly(const std::function<void()>& job, const std::function<void()>& cancel,
                std::chrono::steady_clock::time_point deadline) {
    Watchdog& watchdog = Watchdog::instance();
    struct Watched {
        Watchdog& watchdog;
        uint64_t id;
        std::chrono::steady_clock::time_point deadline;
        ~Watched() { watchdog.unwatch(id, deadline); }
    } watched{watchdog, watchdog.watch(cancel, deadline), deadline};
    job();
}

void waitInEventLoop(Completion& completion, QEventLoop& loop, const std::function<void()>& cancel,
                     std::chrono::steady_clock::time_point deadline) {
    CallGuard& g = guard();
    if (g.depth++ == 0)
        qApp->installEventFilter(&g);
    const bool gui = qobject_cast<QApplication*>(qApp) != nullptr;
    // Every call shows the indicator, unless its caller already shows one.
    const bool indicator = gui && !Dialogs().activityShown();
    if (gui)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (indicator)
        Dialogs().showActivity(nullptr, 6);

    QTimer timer;
    g.allow(&timer);
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // The timer counts whole milliseconds and may fire a little early: the time left is rounded
    // up, and a timer that fires before the deadline all the same waits again for the rest, so
    // that the job is never cancelled before its deadline.
    const auto waitForTheDeadline = [&] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        timer.start(int(std::clamp<long long>(left.count(), 0, std::numeric_limits<int>::max())));
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() < deadline)
            waitForTheDeadline();
        else
            cancel();
    });
    waitForTheDeadline();

    bool done = false;
    {
        std::lock_guard lock(completion.mutex);
        done = completion.done;
    }
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    // Input that the window system held back during the call arrives now, while the filter
    // still drops it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    if (indicator)
        Dialogs().hideActivity();
    if (gui)
        QGuiApplication::restoreOverrideCursor();
    if (--g.depth == 0) {
        qApp->removeEventFilter(&g);
        g.releaseHeld();
    }
}

}  // namespace

void RunBlocking(const std::function<void()>& job, const std::function<void()>& cancel,
                 std::chrono::steady_clock::time_point deadline) {
    if (!onUiThread())
        return runPlainly(job, cancel, deadline);
    Completion completion;
    QEventLoop loop;
    std::thread worker([&] {
        job();
        std::lock_guard lock(completion.mutex);
        completion.done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waitInEventLoop(completion, loop, cancel, deadline);
    worker.join();
}

void RunsDuringBlockingCalls(QObject* object) {
    if (object && onUiThread())
        guard().allow(object);
}

bool InsideBlockingCall() {
    return onUiThread() && guard().depth > 0;
}
