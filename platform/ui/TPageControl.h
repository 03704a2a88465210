#pragma once

#include "TControl.h"

#include <QList>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QTabBar;
class TTabSheet;

// A page control: a tab bar over a stack of TTabSheet pages.
//
// - A disabled page (TTabSheet::SetEnabled(false)) keeps its tab, greyed, and cannot be chosen
//   by the user; code can still make it active. Disabling the active page keeps it active.
// - A page with TabVisible false has no tab; code can still make it active.
// - SetActivePage(page) from code runs neither OnChanging nor OnChange.
// - A page chosen by the user (a click on its tab, userSelectPage) first asks OnChanging(sender,
//   allow), with the focus still where the user left it — allow false or an exception refuses
//   the change — then takes the focus to the page control as a focus move (the exits of the
//   control left run; a raising exit ends the choice), then shows the page and runs OnChange.
//   All of it through the dispatcher.
class TPageControl : public QWidget, public TControl {
    Q_OBJECT
public:
    using ChangingEvent = std::function<void(QObject* sender, bool& allowChange)>;

    explicit TPageControl(QWidget* parent = nullptr, const QString& name = {});
    ~TPageControl() override;

    int PageCount() const { return int(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.value(index); }
    int IndexOf(const TTabSheet* page) const;
    TTabSheet* ActivePage() const { return active_; }
    int ActivePageIndex() const;
    void SetActivePage(TTabSheet* page);

    // What a click on the page's tab does; for tests and keyboard use.
    void userSelectPage(TTabSheet* page);

    QTabBar* TabBar() const { return bar_; }
    QRect TabRect(const TTabSheet* page) const;  // in TabBar() coordinates; empty without a tab

    bool IsInput() const override { return false; }

    ChangingEvent OnChanging;
    NotifyEvent OnChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TTabSheet;
    void addPage(TTabSheet* page);
    void removePage(TTabSheet* page);
    void updateTab(TTabSheet* page);
    void show(TTabSheet* page);
    void syncBar();

    QTabBar* bar_;
    QStackedWidget* stack_;
    QList<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
};
