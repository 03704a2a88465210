#pragma once

#include "TControl.h"

#include <QIcon>
#include <QToolButton>

// A flat tool button (TSpeedButton / TButtonFlat): never takes the input focus, so clicking it
// runs OnClick and no exit; the hint is its tool tip. Click() runs OnClick directly; a click of
// the user runs it through the dispatcher (only while the button is enabled).
class TButtonFlat : public QToolButton, public TControl {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr, const QString& name = {});

    void Click();
    void SetGlyph(const QIcon& icon);  // shown at 16 x 16
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

    bool IsInput() const override { return true; }

    NotifyEvent OnClick;
};
