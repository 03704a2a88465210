/*
 * Builds a titled frame and keeps it out of Tab and click focus.
 */
#include "TGroupBox.h"

TGroupBox::TGroupBox(QWidget* parent, const QString& name, const QString& caption)
    : QGroupBox(caption, parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
}
