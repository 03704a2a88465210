#pragma once

#include "TControl.h"

#include <QCheckBox>

// A check box. Checked()/SetChecked(); OnClick runs whenever the check changes: from code
// (SetChecked, directly) or by the user (through the dispatcher).
class TCheckBox : public QCheckBox, public TControl {
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent = nullptr, const QString& name = {},
                       const QString& caption = {});

    bool Checked() const { return isChecked(); }
    virtual void SetChecked(bool on);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

    bool IsInput() const override { return true; }

    NotifyEvent OnClick;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    // Whether the user may toggle it now (data-aware check boxes refuse while browsing).
    virtual bool userMayToggle() const { return true; }
    virtual void afterUserToggle() {}
    void showChecked(bool on);  // without events
    void fireClick();

private:
    bool lastChecked_ = false;
};
