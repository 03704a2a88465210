#include "TScrollBox.h"

#include "TAlignLayout.h"

#include <QApplication>

TScrollBox::TScrollBox(QWidget* parent, const QString& name) : QScrollArea(parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    auto* content = new QWidget;
    // The layout makes the content at least as large as the controls placed in it, so the box
    // scrolls instead of cutting them off.
    TAlignLayout::on(content);
    setWidget(content);
    // A control of the box that takes the focus (Tab, Enter, a click, code) is scrolled into
    // view: the clerk always sees where the keys go.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now);
    });
}
