/*
 * Sets up a named frame that refuses the focus and switches its bevel on request.
 */
#include "TPanel.h"

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetBevel(bool raised) {
    setFrameShape(raised ? QFrame::StyledPanel : QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
}
