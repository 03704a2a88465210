/*
 * Holds the one application object with the main window and the screen cursor, and turns
 * exceptions from user-event handlers into message boxes. What dispatch catches travels as an
 * exception_ptr through HandleException to MessageOf, which picks the text, and from there to
 * ShowException. These error calls are static and use none of the object's state.
 */
#include "TApplication.h"

#include "DialogService.h"
#include "Exception.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMdiArea>

TApplication& TApplication::instance() {
    static TApplication* application = new TApplication;  // lives as long as the process
    return *application;
}

void TApplication::SetMainWindow(QMainWindow* window, QMdiArea* mdiArea) {
    mainWindow_ = window;
    mdiArea_ = mdiArea;
}

void TApplication::SetScreenCursor(int cursor) {
    if (cursor == cursor_)
        return;
    // Qt stacks override cursors, so the one pushed earlier is popped before another goes on.
    // Going from crHourGlass to crDefault pops once and pushes nothing.
    const bool wasOverridden = cursor_ != crDefault;
    cursor_ = cursor;
    if (wasOverridden)
        QApplication::restoreOverrideCursor();
    if (cursor == crHourGlass)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (cursor != crDefault)
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

bool TApplication::dispatch(const std::function<void()>& handler) {
    if (!handler)
        return true;
    try {
        handler();
        return true;
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

QString TApplication::MessageOf(std::exception_ptr error) {
    try {
        // Rethrowing recovers the exception's type; a null pointer here is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro desconhecido.");
    }
}

void TApplication::HandleException(std::exception_ptr error) {
    ShowException(MessageOf(error));
}

void TApplication::ShowException(const QString& message) {
    // A failing error box must not unwind into Qt either.
    try {
        Dialogs().errorBox(message);
    } catch (...) {
        qCritical("%s", qUtf8Printable(message));
    }
}
