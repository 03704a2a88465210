#include "TForm.h"

#include "TApplication.h"
#include "TFocusManager.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

TForm::TForm(QWidget* owner) : QWidget(nullptr), focus_(new TFocusManager(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);  // released by Close's action, not by Qt
    // The owner destroys the forms it owns, so no form outlives the window it belongs to.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
}

TForm::~TForm() {
    // The subwindow is the form's frame; it goes with the form when the form goes first.
    if (QObject* frame = frame_.data())
        frame->deleteLater();
}

QMdiSubWindow* TForm::SubWindow() const {
    // Null until Show has put the form into an MDI area, so callers fall back on the form itself.
    return qobject_cast<QMdiSubWindow*>(frame_.data());
}

void TForm::SetCaption(const QString& caption) {
    setWindowTitle(caption);
    if (SubWindow())
        SubWindow()->setWindowTitle(caption);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // Remembered because the frame may not exist yet; the first Show applies them to it.
    bounds_ = QRect(left, top, width, height);
    applyBounds();
}

void TForm::applyBounds() {
    // A width or height of zero or less makes the rectangle invalid, and the geometry then stays
    // as it is.
    if (!bounds_.isValid())
        return;
    if (SubWindow()) {
        SubWindow()->setGeometry(bounds_);
        keepInsideArea();
    } else {
        setGeometry(bounds_);
    }
}

// Shrinks the frame to the area first and then shifts it. In an area 800 wide, a frame 300 wide at
// 700 moves to 500, and one 1000 wide becomes 800 at 0. The minimum size wins over the area: a
// frame that needs 900 starts at 0 and sticks out on the right.
void TForm::keepInsideArea() {
    QMdiSubWindow* sub = SubWindow();
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    if (!area || !area->isVisible() ||
        (sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    const QSize room = area->viewport()->size();
    if (room.width() <= 0 || room.height() <= 0)
        return;
    const QSize least = sub->minimumSize().expandedTo(sub->minimumSizeHint());
    const QRect now = sub->geometry();
    const int width = std::max(least.width(), std::min(now.width(), room.width()));
    const int height = std::max(least.height(), std::min(now.height(), room.height()));
    const int left = std::max(0, std::min(now.x(), room.width() - width));
    const int top = std::max(0, std::min(now.y(), room.height() - height));
    const QRect fitted(left, top, width, height);
    // Setting the geometry causes new move and resize events, which queue this check again; it
    // comes to rest because a frame that already fits is left alone.
    if (fitted != now)
        sub->setGeometry(fitted);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    // keepQueued_ folds a burst of events into one queued check.
    if (watched == frame_.data() && !keepQueued_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange ||
            type == QEvent::Show) {
            // After the area's own arranging (cascade, tile, restore) has finished.
            keepQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the check, so that changes made from here on can queue
                    // another.
                    keepQueued_ = false;
                    keepInsideArea();
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QRect TForm::Bounds() const {
    if (SubWindow())
        return SubWindow()->geometry();
    return bounds_.isValid() && !isVisible() ? bounds_ : geometry();
}

TWindowState TForm::WindowState() const {
    const Qt::WindowStates state = SubWindow() ? SubWindow()->windowState() : windowState();
    // Tested first because a window minimised from the maximised state can carry both flags.
    if (state & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (state & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
    const Qt::WindowStates qt = state == TWindowState::wsMinimized   ? Qt::WindowMinimized
                                : state == TWindowState::wsMaximized ? Qt::WindowMaximized
                                                                     : Qt::WindowNoState;
    if (SubWindow())
        SubWindow()->setWindowState(qt);
    else
        setWindowState(qt);
}

void TForm::Show() {
    if (!shownOnce_) {
        shownOnce_ = true;
        if (QMdiArea* area = Application().MdiArea()) {
            QMdiSubWindow* sub = area->addSubWindow(this);
            sub->setWindowTitle(windowTitle());
            // Closing must not destroy the frame behind the form's back; Release does that when
            // the action asks for it.
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            // Must be set before applyBounds, which would otherwise size the form instead of its
            // frame.
            frame_ = sub;
            sub->installEventFilter(this);
            applyBounds();
        } else {
            applyBounds();
        }
    }
    if (SubWindow()) {
        SubWindow()->show();
        show();
        SubWindow()->raise();
        keepInsideArea();
    } else {
        show();
        raise();
    }
    // Runs on every Show and before the first focus, so a control that the handler has made
    // current is left alone below.
    if (OnShow)
        OnShow(this);
    // The first focus: the enter events of the active control and its containers run.
    if (!focus_->Current()) {
        // Without a remembered control, userTab starts from nowhere and takes the first tab stop.
        QWidget* first = initialControl_;
        if (first)
            focus_->userMoveTo(first);
        else
            focus_->userTab(true);
    }
}

QWidget* TForm::ActiveControl() const {
    return focus_->Current();
}

void TForm::SetActiveControl(QWidget* control) {
    // Before the form is shown the control is only remembered and no enter events run; Show makes
    // the move later.
    if (focus_->Current() || isVisible())
        focus_->codeMoveTo(control);
    else
        initialControl_ = control;
}

void TForm::DoCreate() {
    TApplication::dispatch([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    if (!CloseQuery())
        return;
    // The default that OnClose may replace: a framed form shrinks into its area, a free one
    // disappears.
    TCloseAction action = SubWindow() ? TCloseAction::caMinimize : TCloseAction::caHide;
    if (OnClose)
        OnClose(this, action);
    carryOut(action);
}

void TForm::carryOut(TCloseAction action) {
    switch (action) {
        case TCloseAction::caNone:
            break;
        case TCloseAction::caHide:
            // Set only while hiding, since a hidden form can be shown and closed again.
            closing_ = true;
            if (SubWindow())
                SubWindow()->hide();
            else
                hide();
            closing_ = false;
            break;
        case TCloseAction::caMinimize:
            SetWindowState(TWindowState::wsMinimized);
            break;
        case TCloseAction::caFree:
            Release();
            break;
    }
}

void TForm::Release() {
    // Stays set, unlike for hiding: a close event that comes before the deferred deletion is
    // accepted without asking OnCloseQuery again.
    closing_ = true;
    // Deletion waits for the event loop, because Close can lead here from inside the form's own
    // closeEvent.
    if (SubWindow()) {
        SubWindow()->hide();
        SubWindow()->deleteLater();  // takes the form with it
    } else {
        hide();
        deleteLater();
    }
}

void TForm::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The window's close button: Close() decides; Qt's own close is not used.
    event->ignore();
    TApplication::dispatch([this] { Close(); });
}

bool TForm::focusNextPrevChild(bool next) {
    QWidget* qtFocus = focusWidget();
    if (qtFocus && qtFocus != this &&
        (!qtFocus->isEnabled() || !qtFocus->isVisibleTo(this) || (SubWindow() && !isVisible()))) {
        // Qt moves its focus away from a control that was just disabled or hidden, or whose
        // window is being hidden, minimised or re-arranged: no user move; the control stays the
        // logical current one.
        qtFocus->clearFocus();
        return true;
    }
    focus_->userTab(next);
    // True even when there was no tab stop to go to, so Qt does not search in its own order.
    return true;
}

TForm* TForm::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* form = qobject_cast<TForm*>(const_cast<QWidget*>(w)))
            return form;
        // A window of its own over the form (a dialog it opened) is no part of it: its focus
        // is not the form's to move or to take back.
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}
