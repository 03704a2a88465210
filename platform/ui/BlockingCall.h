#pragma once

#include <chrono>
#include <functional>

class QObject;

// Runs a blocking job (a network exchange) on a worker thread while the calling thread waits
// for it, so that a caller keeps its blocking shape.
//
// On the UI thread the wait is a local event loop that excludes user input: windows repaint
// and the activity indicator moves under a wait cursor. Until the job has ended, keys and
// clicks are dropped (never replayed afterwards), requests to close a window or to quit are
// held and made again once the job has ended, and timer events wait (a timer fires at its next
// interval after the call), so no handler of a screen runs while one of its handlers is inside
// a call. Off the UI thread, or without an application, it is a plain wait.
//
// At the deadline cancel() is called once, on the waiting thread, to make the job end early;
// the wait then lasts until the job has returned. Exceptions must not leave the job.
void RunBlocking(const std::function<void()>& job, const std::function<void()>& cancel,
                 std::chrono::steady_clock::time_point deadline);

// Lets the timer events of object and of its children run during a blocking call (the
// activity indicator's animation). Forgotten when the object is destroyed.
void RunsDuringBlockingCalls(QObject* object);

// True while the UI thread waits in RunBlocking.
bool InsideBlockingCall();
