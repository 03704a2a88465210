#pragma once

#include "TControl.h"
#include "TFieldDataLink.h"

#include <QWidget>
#include <functional>

class TButtonFlat;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast };

// Navigator buttons (first, prior, next, last) over the data set of a data source. The buttons
// never take the focus. First and prior are enabled while the data set is open past its first
// record, next and last while it is before its last record. Clicking moves the data set through
// the dispatcher; BtnClick() moves it from code. The buttons are named "nbFirst" ... "nbLast".
class TDBNavigator : public QWidget, public TControl {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr, const QString& name = {});
    ~TDBNavigator() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);

    TButtonFlat* Button(TNavigateBtn button) const { return buttons_[button]; }
    void BtnClick(TNavigateBtn button);

    // After a move made by a button.
    std::function<void(QObject* sender, TNavigateBtn button)> OnClick;

private:
    void updateButtons();
    TFieldDataLink link_;
    TButtonFlat* buttons_[4];
};
