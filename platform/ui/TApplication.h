#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>

class QWidget;

// Screen cursors (Screen.Cursor).
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

// The application object: the host's main window and MDI area, the screen cursor, form
// creation, and the presentation of exceptions that leave an event handler.
//
// Event handling rule of the platform: events caused by the user (typing, clicks, focus moves
// by Tab or mouse, menu choices) run their handlers through dispatch(), which catches Exception
// and std::exception and shows the message in an error box of the dialog service, so nothing
// unwinds through Qt and nothing is swallowed. Events caused by code (SetText, SetItemIndex,
// Click(), SetFocus) call the handlers directly and let exceptions reach the caller.
class TApplication : public QObject {
    Q_OBJECT
public:
    static TApplication& instance();

    // The host's main window and its MDI area; forms become MDI children when both are set.
    QMainWindow* MainWindow() const { return mainWindow_; }
    QMdiArea* MdiArea() const { return mdiArea_; }
    void SetMainWindow(QMainWindow* window, QMdiArea* mdiArea);

    // Screen.Cursor: crHourGlass shows the wait cursor over the whole application (an override
    // cursor), crDefault removes it.
    int ScreenCursor() const { return cursor_; }
    void SetScreenCursor(int cursor);

    // Creates a form: new T(owner, args...), then runs its creation event (TForm::DoCreate).
    // The form is shown later by its Show().
    template <class T, class... Args>
    static T* CreateForm(QWidget* owner, Args&&... args) {
        T* form = new T(owner, std::forward<Args>(args)...);
        form->DoCreate();
        return form;
    }

    // Runs a handler for an event the user caused; presents what it raises. Returns false when
    // the handler raised.
    static bool dispatch(const std::function<void()>& handler);
    // Shows the message of an exception in an error box (the host's unhandled-exception path).
    static void HandleException(std::exception_ptr error);
    // The message of an exception, for the user.
    static QString MessageOf(std::exception_ptr error);
    static void ShowException(const QString& message);

private:
    TApplication() = default;
    QPointer<QMainWindow> mainWindow_;
    QPointer<QMdiArea> mdiArea_;
    int cursor_ = crDefault;
};

// The process's one application object, reachable from every screen.
inline TApplication& Application() {
    return TApplication::instance();
}
