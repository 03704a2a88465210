#pragma once

#include "TProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

// The production progress: a modal QProgressDialog over parent with a bar, the job's text and a
// "Cancelar" button. It appears only once the job has run for a moment, so that a short job shows
// no dialog flashing by; each Update lets the windows repaint and the button be pressed.
class TProgressDialog : public TProgress {
public:
    TProgressDialog(QWidget* parent, const QString& title, int total);
    ~TProgressDialog() override;
    bool Update(int done, const QString& text) override;

    // The dialog itself (null until it has appeared), for the tests that press its button.
    QProgressDialog* Dialog() const { return dialog_; }

    static constexpr int kShowAfterMs = 400;

private:
    QPointer<QWidget> parent_;
    QString title_;
    int total_;
    QElapsedTimer running_;
    QPointer<QProgressDialog> dialog_;
    bool cancelled_ = false;
};
