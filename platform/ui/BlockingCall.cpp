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

#include <condition_variable>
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

// What the worker thread and the waiting thread share.
struct Completion {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void waitPlainly(Completion& completion, const std::function<void()>& cancel,
                 std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(completion.mutex);
    if (!completion.ended.wait_until(lock, deadline, [&] { return completion.done; })) {
        lock.unlock();
        cancel();
        lock.lock();
        completion.ended.wait(lock, [&] { return completion.done; });
    }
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
    QObject::connect(&timer, &QTimer::timeout, [&] { cancel(); });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    timer.start(std::max<long long>(0, left.count()));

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
    Completion completion;
    const bool ui = onUiThread();
    QEventLoop* loop = nullptr;
    std::unique_ptr<QEventLoop> ownLoop;
    if (ui) {
        ownLoop = std::make_unique<QEventLoop>();
        loop = ownLoop.get();
    }
    std::thread worker([&] {
        job();
        std::lock_guard lock(completion.mutex);
        completion.done = true;
        completion.ended.notify_all();
        if (loop)
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (ui)
        waitInEventLoop(completion, *loop, cancel, deadline);
    else
        waitPlainly(completion, cancel, deadline);
    worker.join();
}

void RunsDuringBlockingCalls(QObject* object) {
    if (object && onUiThread())
        guard().allow(object);
}

bool InsideBlockingCall() {
    return onUiThread() && guard().depth > 0;
}
