/*
 * Wraps a Qt action as a menu entry whose triggered signal leads to OnClick, with a submenu made
 * on demand and an enabled state that can mirror a control's.
 */
#include "TMenuItem.h"

#include "TApplication.h"

#include <QEvent>
#include <QMenu>
#include <QWidget>

TMenuItem::TMenuItem(QObject* parent, const QString& name, const QString& caption)
    : QAction(parent) {
    setObjectName(name);
    SetCaption(caption);
    connect(this, &QAction::triggered, this,
            [this] { TApplication::dispatch([this] { Click(); }); });
}

// The menu has no parent and setMenu does not take ownership, so the item deletes it; null is
// harmless.
TMenuItem::~TMenuItem() {
    delete menu_;
}

void TMenuItem::SetCaption(const QString& caption) {
    setSeparator(caption == QLatin1String("-"));
    // A separator has no text: a style draws the text of a separator beside its line.
    setText(isSeparator() ? QString() : caption);
    if (menu_)
        menu_->setTitle(caption);
}

void TMenuItem::SetChecked(bool on) {
    // Comes first because only a checkable action can be checked.
    setCheckable(true);
    setChecked(on);
}

TMenuItem* TMenuItem::Add(TMenuItem* item) {
    if (!menu_) {
        menu_ = new QMenu(text());
        menu_->setObjectName(objectName() + QStringLiteral("Menu"));
        setMenu(menu_);
    }
    // The menu does not take ownership of the item, which stays with its own parent.
    menu_->addAction(item);
    return item;
}

int TMenuItem::Count() const {
    return menu_ ? int(menu_->actions().size()) : 0;
}

// The control must not be null. Its present state is copied at once, since the event reports only
// later changes. A second call replaces the control: events from the earlier one still arrive but
// fail the test in eventFilter.
void TMenuItem::FollowEnabled(QWidget* control) {
    followed_ = control;
    control->installEventFilter(this);
    setEnabled(control->isEnabled());
}

bool TMenuItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == followed_ && event->type() == QEvent::EnabledChange)
        setEnabled(followed_->isEnabled());
    return QAction::eventFilter(watched, event);
}

void TMenuItem::Click() {
    if (OnClick)
        OnClick(this);
}
