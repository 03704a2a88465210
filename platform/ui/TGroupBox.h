#pragma once

#include "TControl.h"

#include <QGroupBox>

// A group box: a captioned container with enter and exit events. Takes no focus itself.
class TGroupBox : public QGroupBox, public TControl {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent = nullptr, const QString& name = {},
                       const QString& caption = {});
    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
};
