#pragma once

#include "TControl.h"

#include <QComboBox>
#include <QStringList>

// A drop-down list (csDropDownList): Items, ItemIndex (-1: nothing chosen), Text (the chosen
// item's text, empty when none). SetItemIndex and SetText from code fire OnChange directly when
// the choice really changes; a choice of the user fires it through the dispatcher.
class TComboBox : public QComboBox, public TControl {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr, const QString& name = {});

    QStringList Items() const;
    void SetItems(const QStringList& items);  // keeps no choice (ItemIndex -1)
    int ItemIndex() const { return currentIndex(); }
    virtual void SetItemIndex(int index);
    QString Text() const { return currentIndex() < 0 ? QString() : currentText(); }
    // Chooses the item with exactly that text, or none.
    virtual void SetText(const QString& text);

    bool IsInput() const override { return true; }

    NotifyEvent OnChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A choice made by the user: returns whether it is accepted (data-aware combos refuse
    // while their record set browses).
    virtual bool acceptUserChoice(int index);
    virtual void afterUserChoice() {}
    void choose(int index);  // without events
    void fireChange();

private:
    void onActivated(int index);
    int last_ = -1;
};
