#pragma once

#include "TControl.h"

#include <QFrame>

// A bevel: a sunken line or box drawn as a frame.
class TBevel : public QFrame, public TControl {
    Q_OBJECT
public:
    enum Shape { bsBox, bsTopLine, bsBottomLine };
    explicit TBevel(QWidget* parent = nullptr, const QString& name = {}, Shape shape = bsBox);
    void SetShape(Shape shape);
};
