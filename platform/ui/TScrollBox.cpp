#include "TScrollBox.h"

#include "TAlignLayout.h"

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
}
