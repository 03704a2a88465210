/*
 * Runs OnClick after a check changes, directly for code and through the dispatcher for the user.
 * Silent updates block Qt's signals and record the new state in lastChecked_, so the clicked slot
 * can tell a real toggle from a refused one.
 */
#include "TCheckBox.h"

#include "TApplication.h"

#include <QSignalBlocker>

TCheckBox::TCheckBox(QWidget* parent, const QString& name, const QString& caption)
    : QCheckBox(caption, parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isChecked() == lastChecked_)
            return;  // refused toggle
        lastChecked_ = isChecked();
        TApplication::dispatch([this] {
            afterUserToggle();
            fireClick();
        });
    });
}

void TCheckBox::SetChecked(bool on) {
    if (on == isChecked())
        return;
    showChecked(on);
    fireClick();
}

void TCheckBox::showChecked(bool on) {
    const QSignalBlocker block(this);
    setChecked(on);
    lastChecked_ = on;
}

void TCheckBox::nextCheckState() {
    // Qt still emits clicked when the state is left alone here, hence the lastChecked_ comparison.
    if (userMayToggle())
        QCheckBox::nextCheckState();
}

void TCheckBox::fireClick() {
    if (OnClick)
        OnClick(this);
}

void TCheckBox::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    PaintFocusFrame();
}
