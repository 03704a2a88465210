#include "TFocusManager.h"

#include "TApplication.h"
#include "TControl.h"
#include "TForm.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScopeGuard>
#include <QWidget>
#include <algorithm>

namespace {
// The containers of a control (its ancestors that are controls), innermost first, below form.
QList<QPointer<QWidget>> containersOf(QWidget* widget, QWidget* form) {
    QList<QPointer<QWidget>> chain;
    if (!widget)
        return chain;
    for (QWidget* w = widget->parentWidget(); w && w != form; w = w->parentWidget())
        if (dynamic_cast<TControl*>(w))
            chain.append(w);
    return chain;
}

bool holds(QWidget* container, QWidget* widget) {
    return widget && container && container->isAncestorOf(widget);
}

void fire(QWidget* widget, bool enter) {
    if (!widget)
        return;
    TControl* control = dynamic_cast<TControl*>(widget);
    if (!control)
        return;
    const TControl::NotifyEvent& handler = enter ? control->OnEnter : control->OnExit;
    if (handler)
        handler(widget);
}

// Depth-first walk in tab order: siblings with a TabOrder first, by it, then the others in
// creation order.
void collect(QWidget* parent, QList<QWidget*>& out) {
    QList<QWidget*> children;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            children.append(w);
    std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) {
        const TControl* ca = dynamic_cast<TControl*>(a);
        const TControl* cb = dynamic_cast<TControl*>(b);
        const int oa = ca && ca->TabOrder() >= 0 ? ca->TabOrder() : INT_MAX;
        const int ob = cb && cb->TabOrder() >= 0 ? cb->TabOrder() : INT_MAX;
        return oa < ob;
    });
    for (QWidget* w : children) {
        if (dynamic_cast<TControl*>(w))
            out.append(w);
        collect(w, out);
    }
}
}  // namespace

TFocusManager::TFocusManager(QWidget* form) : QObject(form), form_(form) {
    setObjectName(QStringLiteral("focusManager"));
    connect(qApp, &QApplication::focusChanged, this, &TFocusManager::onQtFocusChanged);
    qApp->installEventFilter(this);
}

bool TFocusManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
        lastFocusReason_ = static_cast<QFocusEvent*>(event)->reason();
    return false;
}

TFocusManager::~TFocusManager() = default;

bool TFocusManager::canTakeFocus(QWidget* widget) const {
    return widget && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() &&
           (widget == form_ || widget->isVisibleTo(form_)) && TForm::of(widget) == form_;
}

QWidget* TFocusManager::controlFor(QWidget* widget) const {
    for (QWidget* w = widget; w && w != form_; w = w->parentWidget()) {
        if (w->isWindow())
            return nullptr;
        if (dynamic_cast<TControl*>(w))
            return w;
    }
    return nullptr;
}

QList<QWidget*> TFocusManager::TabStops() const {
    QList<QWidget*> all;
    collect(form_, all);
    QList<QWidget*> stops;
    for (QWidget* w : all) {
        const TControl* control = dynamic_cast<TControl*>(w);
        if (control && control->TabStop() && canTakeFocus(w))
            stops.append(w);
    }
    return stops;
}

void TFocusManager::userTab(bool forward) {
    QList<QWidget*> all;
    collect(form_, all);
    if (all.isEmpty())
        return;
    auto isStop = [this](QWidget* w) {
        const TControl* control = dynamic_cast<TControl*>(w);
        return control && control->TabStop() && canTakeFocus(w);
    };
    const int n = int(all.size());
    const int at = current_ ? int(all.indexOf(current_.data())) : -1;
    for (int step = 1; step <= n; ++step) {
        int i;
        if (at < 0)
            i = forward ? step - 1 : n - step;
        else
            i = ((at + (forward ? step : -step)) % n + n) % n;
        if (isStop(all[i])) {
            if (all[i] != current_)
                userMoveTo(all[i]);
            return;
        }
    }
}

void TFocusManager::codeMoveTo(QWidget* target) {
    move(target, false);
}

void TFocusManager::userMoveTo(QWidget* target) {
    move(target, true);
}

void TFocusManager::applyQtFocus(QWidget* target) {
    if (!target || !target->isEnabled())
        return;
    applying_ = true;
    auto done = qScopeGuard([this] { applying_ = false; });
    target->setFocus(Qt::OtherFocusReason);
}

void TFocusManager::move(QWidget* target, bool fromUser) {
    if (!target || !canTakeFocus(target))
        return;  // a disabled or hidden control does not take the focus
    if (inMove_) {
        // A handler of a running move puts the focus elsewhere: the move ends there, and this
        // SetFocus runs no handlers of its own.
        redirect_ = target;
        current_ = target;
        applyQtFocus(target);
        return;
    }
    QPointer<QWidget> old = current_;
    if (old == target) {
        applyQtFocus(target);
        return;
    }
    QPointer<QWidget> goal = target;
    const QList<QPointer<QWidget>> oldChain = containersOf(old, form_);
    QList<QPointer<QWidget>> newChain = containersOf(target, form_);
    std::reverse(newChain.begin(), newChain.end());  // outermost first

    inMove_ = true;
    redirect_ = nullptr;
    current_ = target;  // during the move the control being entered is the active one
    try {
        auto redirected = [this] { return !redirect_.isNull(); };
        bool ended = false;
        if (old) {
            if (TControl* control = dynamic_cast<TControl*>(old.data()))
                control->UpdateRecord();
            ended = redirected();
            if (!ended) {
                fire(old, false);
                ended = redirected();
            }
        }
        for (const QPointer<QWidget>& c : oldChain) {
            if (ended)
                break;
            if (c && !holds(c, goal)) {
                fire(c, false);
                ended = redirected();
            }
        }
        for (const QPointer<QWidget>& c : newChain) {
            if (ended)
                break;
            if (c && !holds(c, old)) {
                fire(c, true);
                ended = redirected();
            }
        }
        if (!ended && goal)
            fire(goal, true);
    } catch (...) {
        inMove_ = false;
        QWidget* stay = redirect_ ? redirect_.data() : old.data();
        current_ = stay;
        applyQtFocus(stay);
        if (!fromUser)
            throw;
        TApplication::HandleException(std::current_exception());
        return;
    }
    inMove_ = false;
    QWidget* final = redirect_ ? redirect_.data() : goal.data();
    current_ = final;
    applyQtFocus(final);
}

void TFocusManager::onQtFocusChanged(QWidget* /*old*/, QWidget* now) {
    if (applying_ || inMove_ || !now)
        return;
    if (TForm::of(now) != form_)
        return;  // another window (a message box, a lookup list) or another form
    QWidget* target = controlFor(now);
    if (!target || target == current_)
        return;
    const Qt::FocusReason reason = lastFocusReason_;
    if (reason != Qt::MouseFocusReason && reason != Qt::ShortcutFocusReason) {
        // Qt placed its focus by itself (a window activated, restored, maximised, tiled or shown
        // again; the user's Tab goes through TForm::focusNextPrevChild, not through here): no
        // move of the user. The focus goes back to the current control.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* qtFocus = QApplication::focusWidget();
                if (current_ && !inMove_ && qtFocus && qtFocus != current_ &&
                    TForm::of(qtFocus) == form_ && canTakeFocus(current_))
                    applyQtFocus(current_);
            },
            Qt::QueuedConnection);
        return;
    }
    // Qt has already moved its focus (a mouse click); the events run once that click has been
    // handled, outside Qt's focus handling.
    QPointer<QWidget> goal = target;
    QMetaObject::invokeMethod(
        this,
        [this, goal] {
            if (goal && goal != current_ && !inMove_)
                userMoveTo(goal);
        },
        Qt::QueuedConnection);
}
