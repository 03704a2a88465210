#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Tracks the logical current control of one form and runs the focus events of a move:
//   1. the pending text of a data-aware control reaches its field (TControl::UpdateRecord),
//   2. the exit of the control left,
//   3. the exits of its containers that do not hold the new control, innermost first,
//   4. the enters of the new control's containers that did not hold the old one, outermost
//      first,
//   5. the enter of the new control.
// A handler that raises ends the move: the remaining handlers do not run and the focus stays
// where the handler put it (back on the control left when it put it nowhere). A handler that
// moves the focus elsewhere (SetFocus during the move) also ends the move there; that SetFocus
// runs no handlers of its own.
//
// Sources of moves:
//   - codeMoveTo (TControl::SetFocus): exceptions propagate to the caller;
//   - userMoveTo: a move as the user makes it; exceptions are presented (TApplication::
//     dispatch). Tab and Shift+Tab (TForm::focusNextPrevChild) and focus changes that Qt makes
//     on a mouse click (QApplication::focusChanged, run right after the click is handled) come
//     here; tests call it to move "as the user would" without relying on window activation.
// Not moves: the focus going to another window (message box, lookup list, menu) and coming back,
// widgets that are not controls of this platform (menu bar), Qt moving its own focus away
// from a control that was just disabled or hidden (the control stays the logical current one
// and the next move starts from it), and Qt placing its focus when a window is activated,
// restored, maximised, tiled or shown again (the focus goes back to the current control).
class TFocusManager : public QObject {
    Q_OBJECT
public:
    explicit TFocusManager(QWidget* form);
    ~TFocusManager() override;

    QWidget* Current() const { return current_; }
    bool InMove() const { return inMove_; }

    void codeMoveTo(QWidget* target);
    void userMoveTo(QWidget* target);
    // Tab (forward) or Shift+Tab as the user: the next tab stop in tab order, wrapping around.
    void userTab(bool forward);

    // The form's tab stops in tab order: depth first, siblings by TControl::TabOrder (then by
    // creation), only controls with TabStop that can take the focus.
    QList<QWidget*> TabStops() const;

    // Whether a widget can take the focus: enabled and visible up to the form.
    bool canTakeFocus(QWidget* widget) const;

private:
    void move(QWidget* target, bool fromUser);
    void applyQtFocus(QWidget* target);
    void onQtFocusChanged(QWidget* old, QWidget* now);
    QWidget* controlFor(QWidget* widget) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* form_;
    QPointer<QWidget> current_;
    QPointer<QWidget> redirect_;
    bool inMove_ = false;
    bool applying_ = false;
    Qt::FocusReason lastFocusReason_ = Qt::OtherFocusReason;
};
