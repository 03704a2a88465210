#include "TForm.h"

#include "TApplication.h"
#include "TFocusManager.h"

#include <QCloseEvent>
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
    return qobject_cast<QMdiSubWindow*>(frame_.data());
}

void TForm::SetCaption(const QString& caption) {
    setWindowTitle(caption);
    if (SubWindow())
        SubWindow()->setWindowTitle(caption);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    bounds_ = QRect(left, top, width, height);
    applyBounds();
}

void TForm::applyBounds() {
    if (!bounds_.isValid())
        return;
    if (SubWindow())
        SubWindow()->setGeometry(bounds_);
    else
        setGeometry(bounds_);
}

QRect TForm::Bounds() const {
    if (SubWindow())
        return SubWindow()->geometry();
    return bounds_.isValid() && !isVisible() ? bounds_ : geometry();
}

TWindowState TForm::WindowState() const {
    const Qt::WindowStates state = SubWindow() ? SubWindow()->windowState() : windowState();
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
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            frame_ = sub;
            applyBounds();
        } else {
            applyBounds();
        }
    }
    if (SubWindow()) {
        SubWindow()->show();
        show();
        SubWindow()->raise();
    } else {
        show();
        raise();
    }
    if (OnShow)
        OnShow(this);
    // The first focus: the enter events of the active control and its containers run.
    if (!focus_->Current()) {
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
    closing_ = true;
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
    if (qtFocus && qtFocus != this && (!qtFocus->isEnabled() || !qtFocus->isVisibleTo(this))) {
        // Qt moves its focus away from a control that was just disabled or hidden: no user move;
        // the control stays the logical current one.
        qtFocus->clearFocus();
        return true;
    }
    focus_->userTab(next);
    return true;
}

TForm* TForm::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* form = qobject_cast<TForm*>(const_cast<QWidget*>(w)))
            return form;
    }
    return nullptr;
}
