/*
 * Builds a static text that stays out of Tab and click focus.
 */
#include "TLabel.h"

TLabel::TLabel(QWidget* parent, const QString& name, const QString& caption)
    : QLabel(caption, parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
}

// True resizes the label once to its present text; nothing is stored, so false changes nothing.
void TLabel::SetAutoSize(bool on) {
    if (on)
        adjustSize();
}
