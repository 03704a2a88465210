#pragma once

#include <chrono>
#include <functional>

class QObject;

// Runs a blocking job (a network exchange) so that a caller keeps its blocking shape and the
// job still ends by its deadline.
//
// On the UI thread the job runs on a worker thread while the UI thread waits in a local event
// loop that excludes user input: windows repaint and the activity indicator moves under a wait
// cursor. Until the job has ended, keys and clicks are dropped (never replayed afterwards),
// requests to close a window or to quit are held and made again once the job has ended, and
// timer events wait (a timer fires at its next interval after the call), so no handler of a
// screen runs while one of its handlers is inside a call. Off the UI thread, or without an
// application, the job runs on the calling thread itself: nothing else has to run meanwhile, and a
// thread switch would only add to every call.
//
// At the deadline cancel() is called once, from another thread than the job's (the waiting UI
// thread, or a watchdog thread off it), to make the job end early; RunBlocking still returns
// only when the job has returned, and cancel() is never called after that. Exceptions must not
// leave the job.
void RunBlocking(const std::function<void()>& job, const std::function<void()>& cancel,
                 std::chrono::steady_clock::time_point deadline);

// Lets the timer events of object and of its children run during a blocking call (the
// activity indicator's animation). Forgotten when the object is destroyed.
void RunsDuringBlockingCalls(QObject* object);

// True while the UI thread waits in RunBlocking.
bool InsideBlockingCall();
