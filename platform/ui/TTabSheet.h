#pragma once

#include "TControl.h"

#include <QWidget>

class TPageControl;

// A page of a TPageControl: a container of controls with a caption, enter and exit events, an
// enabled state (a disabled page cannot be chosen by the user and its controls are disabled)
// and TabVisible (false hides its tab). SetEnabled and SetTabVisible of the TControl and here
// keep the tab in step.
class TTabSheet : public QWidget, public TControl {
    Q_OBJECT
public:
    TTabSheet(TPageControl* pageControl, const QString& name, const QString& caption = {});
    ~TTabSheet() override;

    TPageControl* PageControl() const { return pageControl_; }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool on);
    bool PageEnabled() const { return Enabled(); }
    int PageIndex() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class TPageControl;  // clears the link when it goes first
    TPageControl* pageControl_;
    QString caption_;
    bool tabVisible_ = true;
};
