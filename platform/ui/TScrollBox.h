#pragma once

#include "TControl.h"

#include <QScrollArea>

// A scroll box: a container whose controls live in Content() (a widget that grows with the box
// and scrolls when the controls need more room). Enter and exit events like a panel.
class TScrollBox : public QScrollArea, public TControl {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent = nullptr, const QString& name = {});
    QWidget* Content() const { return widget(); }
};
