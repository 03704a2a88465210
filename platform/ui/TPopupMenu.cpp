/*
 * Collects actions into a menu that pops up wherever an attached control requests one.
 */
#include "TPopupMenu.h"

#include "TMenuItem.h"

TPopupMenu::TPopupMenu(QWidget* parent, const QString& name) : QMenu(parent) {
    setObjectName(name);
}

TMenuItem* TPopupMenu::Add(TMenuItem* item) {
    addAction(item);
    return item;
}

void TPopupMenu::AttachTo(QWidget* control) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request carries control coordinates, popup() takes screen ones.
    connect(control, &QWidget::customContextMenuRequested, this,
            [this, control](const QPoint& at) { popup(control->mapToGlobal(at)); });
}
