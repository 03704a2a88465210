#include "TPageControl.h"

#include "TApplication.h"
#include "TFocusManager.h"
#include "TForm.h"
#include "TTabSheet.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

TPageControl::TPageControl(QWidget* parent, const QString& name) : QWidget(parent), TControl(this) {
    setObjectName(name);
    // Reached by Tab; a click on a tab gives it the focus explicitly (userSelectPage).
    setFocusPolicy(Qt::TabFocus);
    bar_ = new QTabBar(this);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setExpanding(false);
    bar_->setDrawBase(true);
    // Every choice of the user passes this filter, so the tab bar never changes pages itself.
    bar_->installEventFilter(this);
    stack_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(stack_, 1);
}

TPageControl::~TPageControl() {
    for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
}

int TPageControl::IndexOf(const TTabSheet* page) const {
    return int(pages_.indexOf(const_cast<TTabSheet*>(page)));
}

int TPageControl::ActivePageIndex() const {
    return IndexOf(active_);
}

void TPageControl::addPage(TTabSheet* page) {
    {
        const QSignalBlocker block(bar_);
        bar_->addTab(page->Caption());
    }
    pages_.append(page);
    stack_->addWidget(page);
    if (!active_)
        show(page);
    else
        syncBar();
}

void TPageControl::removePage(TTabSheet* page) {
    const int index = IndexOf(page);
    if (index < 0)
        return;
    pages_.removeAt(index);
    {
        const QSignalBlocker block(bar_);
        bar_->removeTab(index);
    }
    stack_->removeWidget(page);
    if (active_ == page)
        active_ = nullptr;
    syncBar();
}

void TPageControl::updateTab(TTabSheet* /*page*/) {
    syncBar();
}

void TPageControl::SetActivePage(TTabSheet* page) {
    if (page && page->PageControl() == this)
        show(page);
}

void TPageControl::show(TTabSheet* page) {
    active_ = page;
    stack_->setCurrentWidget(page);
    syncBar();
}

void TPageControl::syncBar() {
    const QSignalBlocker block(bar_);
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::WindowText);
    for (int i = 0; i < pages_.size(); ++i) {
        TTabSheet* page = pages_[i];
        bar_->setTabText(i, page->Caption());
        bar_->setTabVisible(i, page->TabVisible());
        // Tabs stay enabled for Qt (a disabled current tab would make QTabBar switch pages);
        // a disabled page is drawn greyed and refused by the event filter.
        bar_->setTabTextColor(i, page->Enabled() ? QColor() : disabled);
    }
    const int index = ActivePageIndex();
    if (index >= 0 && pages_[index]->TabVisible())
        bar_->setCurrentIndex(index);
}

QRect TPageControl::TabRect(const TTabSheet* page) const {
    const int index = IndexOf(page);
    if (index < 0 || !page->TabVisible())
        return {};
    return bar_->tabRect(index);
}

void TPageControl::userSelectPage(TTabSheet* page) {
    TApplication::dispatch([this, page] {
        if (!page || page->PageControl() != this || page == active_ || !page->Enabled() ||
            !page->TabVisible())
            return;
        // The guard is asked first, with the focus still in the control the user is in, so a
        // guard that checks that control refuses the change itself. An allowed change then takes
        // the focus to the page control: the exits of the control left run, and a raising one
        // ends the choice here.
        bool allow = true;
        if (OnChanging)
            OnChanging(this, allow);
        if (!allow)
            return;
        if (TForm* form = Form(); form && form->FocusManager().Current() != this &&
                                  form->FocusManager().canTakeFocus(this)) {
            form->FocusManager().codeMoveTo(this);
            if (form->FocusManager().Current() != this)
                return;  // a handler kept or put the focus elsewhere
        }
        show(page);
        if (OnChange)
            OnChange(this);
    });
}

bool TPageControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != bar_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                const int index = bar_->tabAt(mouse->position().toPoint());
                if (index >= 0)
                    userSelectPage(pages_.value(index));
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            return true;  // the tab bar changes no page on its own
        default:
            return QWidget::eventFilter(watched, event);
    }
}
