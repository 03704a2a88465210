#pragma once

#include "TControl.h"

#include <QFrame>

// A panel: a container of controls, with enter and exit events when the focus enters or leaves
// it (see TFocusManager). Takes no focus itself.
class TPanel : public QFrame, public TControl {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr, const QString& name = {});
    void SetBevel(bool raised);  // a raised frame, or none
};
