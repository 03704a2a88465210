#pragma once

#include <QAction>
#include <functional>

class QMenu;

// A menu item (QAction): Caption, Enabled, Checked, Visible, OnClick. A caption of "-" makes a
// separator. Items added to an item make it a submenu. Menu items never take the input focus.
// Click() runs OnClick directly; choosing the item runs it through the dispatcher.
class TMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TMenuItem(QObject* parent = nullptr, const QString& name = {},
                       const QString& caption = {});
    ~TMenuItem() override;

    QString Caption() const { return isSeparator() ? QStringLiteral("-") : text(); }
    void SetCaption(const QString& caption);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on) { setEnabled(on); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool on);  // makes the item checkable
    bool Visible() const { return isVisible(); }
    void SetVisible(bool on) { setVisible(on); }
    int Tag = 0;

    // Submenu.
    TMenuItem* Add(TMenuItem* item);
    int Count() const;
    QMenu* SubMenu() const { return menu_; }

    void Click();

    // Keeps the item enabled exactly while the control is: a menu item that stands for a
    // button of the same action.
    void FollowEnabled(QWidget* control);

    std::function<void(QObject* sender)> OnClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* menu_ = nullptr;
    QWidget* followed_ = nullptr;
};
