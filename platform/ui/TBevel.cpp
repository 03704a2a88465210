/*
 * Draws a sunken frame outside the focus chain: bsBox gives a box, other shapes a horizontal line.
 */
#include "TBevel.h"

TBevel::TBevel(QWidget* parent, const QString& name, Shape shape) : QFrame(parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    SetShape(shape);
}

void TBevel::SetShape(Shape shape) {
    setFrameShape(shape == bsBox ? QFrame::Box : QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}
