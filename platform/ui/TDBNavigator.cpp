/*
 * Wires four buttons to moves of the data set behind the link and enables them by where the
 * current record stands. A click and a call from code both go through BtnClick(), which moves the
 * data set and then runs OnClick. Button states are not touched there: updateButtons() works them
 * out again on a notice from the link and when the source is replaced.
 */
#include "TDBNavigator.h"

#include "TButtonFlat.h"
#include "TClientDataSet.h"

#include <QHBoxLayout>
#include <QStyle>

TDBNavigator::TDBNavigator(QWidget* parent, const QString& name)
    : QWidget(parent),
      TControl(this),
      link_([this](TDataSource::Notice, TField*) { updateButtons(); }) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    struct ButtonDef {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
    };
    static const ButtonDef buttons[4] = {
        {"nbFirst", "Primeiro", QStyle::SP_MediaSkipBackward},
        {"nbPrior", "Anterior", QStyle::SP_MediaSeekBackward},
        {"nbNext", "Próximo", QStyle::SP_MediaSeekForward},
        {"nbLast", "Último", QStyle::SP_MediaSkipForward},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* button = new TButtonFlat(this, QString::fromLatin1(buttons[i].name));
        button->SetHint(QString::fromUtf8(buttons[i].hint));
        button->SetGlyph(style()->standardIcon(buttons[i].icon));
        // The loop index is both the row of the table and the enum value (2 is "nbNext" and
        // nbNext), so the table must keep the order of TNavigateBtn.
        const auto which = TNavigateBtn(i);
        button->OnClick = [this, which](QObject*) { BtnClick(which); };
        layout->addWidget(button);
        buttons_[i] = button;
    }
    updateButtons();
}

TDBNavigator::~TDBNavigator() {
    // Unlinked while the buttons still exist; the QWidget base deletes them only after this body.
    link_.SetDataSource(nullptr);
}

void TDBNavigator::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    updateButtons();
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    TClientDataSet* ds = link_.DataSet();
    if (!ds || !ds->Active())
        return;
    switch (button) {
        case nbFirst:
            ds->First();
            break;
        case nbPrior:
            ds->Prior();
            break;
        case nbNext:
            ds->Next();
            break;
        case nbLast:
            ds->Last();
            break;
    }
    if (OnClick)
        OnClick(this, button);
}

void TDBNavigator::updateButtons() {
    TClientDataSet* ds = link_.DataSet();
    const bool active = ds && ds->Active();
    // Record numbers count from 1. On record 1 of 3 only next and last are enabled; a closed set
    // gives 0 of 0, which disables all four.
    const int recNo = active ? ds->RecNo() : 0;
    const int count = active ? ds->RecordCount() : 0;
    buttons_[nbFirst]->setEnabled(active && recNo > 1);
    buttons_[nbPrior]->setEnabled(active && recNo > 1);
    buttons_[nbNext]->setEnabled(active && recNo < count);
    buttons_[nbLast]->setEnabled(active && recNo < count);
}
