#pragma once

#include "TControl.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <functional>

class QMdiSubWindow;
class TFocusManager;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// A window of the application: a QWidget shown as an MDI child of the main window's MDI area
// when the application has one (TApplication::SetMainWindow), else as a top-level window.
// It owns the focus manager that runs the enter and exit events of its controls, and it
// walks Tab and Shift+Tab through its controls in their tab order (TControl::TabOrder).
//
// Life cycle: TApplication::CreateForm<T>(owner) constructs the form and runs DoCreate
// (OnCreate; what it raises is presented to the user and the form is still created). Show() puts it
// on screen and gives the focus to ActiveControl as a user move (the enter events of its containers
// and of the control run). Close() — also reached by the window's close button — runs OnClose with
// OnCloseQuery (which may keep the window open) and then OnClose with
// the default action (caMinimize for an MDI child, caHide otherwise) and then carries the action
// out: caFree hides the window and deletes the form (and its MDI subwindow) once control returns to
// the event loop; caNone keeps it open.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* owner = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption);

    // Position and size of the window (of its MDI subwindow when it is an MDI child).
    void SetBounds(int left, int top, int width, int height);
    QRect Bounds() const;

    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);

    void Show();
    void Close();
    // Asks OnCloseQuery whether the window may close now; true when there is none.
    bool CloseQuery();
    void Release();  // deletes the form once control returns to the event loop
    QMdiSubWindow* SubWindow() const;

    // The control that has the logical focus (during a focus move: the control being entered).
    QWidget* ActiveControl() const;
    // Before Show: the control that Show focuses; afterwards the same as its SetFocus().
    void SetActiveControl(QWidget* control);

    TFocusManager& FocusManager() const { return *focus_; }

    void DoCreate();

    std::function<void(QObject* sender)> OnCreate;
    std::function<void(QObject* sender)> OnShow;
    std::function<void(QObject* sender, TCloseAction& action)> OnClose;
    // Runs before OnClose; setting canClose to false keeps the window open and OnClose unrun.
    std::function<void(QObject* sender, bool& canClose)> OnCloseQuery;

    // The form a widget lives on, or nullptr (also for a widget of a window of its own that the
    // form opened).
    static TForm* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void carryOut(TCloseAction action);
    void applyBounds();
    // A normal MDI child stays inside the MDI area, title buttons included: its size at most
    // the area's (never below its minimum), its position moved only as far as needed to fit.
    void keepInsideArea();

    TFocusManager* focus_;
    // Untyped: while the subwindow destroys the form it is no QMdiSubWindow any more.
    QPointer<QWidget> frame_;
    QPointer<QWidget> initialControl_;
    QRect bounds_;  // asked for before the window exists
    bool closing_ = false;
    bool shownOnce_ = false;
    bool keepQueued_ = false;
};
