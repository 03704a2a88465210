/*
 * Registers a page with its page control, removes it on destruction, and asks for a tab update
 * when caption, visibility or enabled state changes.
 */
#include "TTabSheet.h"

#include "TPageControl.h"

#include <QEvent>

TTabSheet::TTabSheet(TPageControl* pageControl, const QString& name, const QString& caption)
    : QWidget(nullptr), TControl(this), pageControl_(pageControl), caption_(caption) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    // Comes last, so addPage() finds the name and caption set.
    if (pageControl_)
        pageControl_->addPage(this);
}

TTabSheet::~TTabSheet() {
    if (pageControl_)
        pageControl_->removePage(this);
}

void TTabSheet::SetCaption(const QString& caption) {
    caption_ = caption;
    if (pageControl_)
        pageControl_->updateTab(this);
}

void TTabSheet::SetTabVisible(bool on) {
    tabVisible_ = on;
    if (pageControl_)
        pageControl_->updateTab(this);
}

int TTabSheet::PageIndex() const {
    return pageControl_ ? pageControl_->IndexOf(this) : -1;
}

void TTabSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event also arrives when disabling an ancestor disables the page.
    if (event->type() == QEvent::EnabledChange && pageControl_)
        pageControl_->updateTab(this);
}
