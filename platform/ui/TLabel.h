#pragma once

#include "TControl.h"

#include <QLabel>

// A static text.
class TLabel : public QLabel, public TControl {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr, const QString& name = {},
                    const QString& caption = {});
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    void SetAutoSize(bool on);  // off: the label keeps its width
};
