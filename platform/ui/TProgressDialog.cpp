#include "TProgressDialog.h"

#include <QCoreApplication>
#include <QProgressDialog>

TProgress::~TProgress() = default;

TProgressDialog::TProgressDialog(QWidget* parent, const QString& title, int total)
    : parent_(parent), title_(title), total_(total) {
    running_.start();
}

TProgressDialog::~TProgressDialog() {
    delete dialog_;
}

bool TProgressDialog::Update(int done, const QString& text) {
    if (!dialog_ && running_.elapsed() >= kShowAfterMs) {
        dialog_ = new QProgressDialog(parent_);
        dialog_->setObjectName(QStringLiteral("dlgProgresso"));
        dialog_->setWindowTitle(title_);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setCancelButtonText(QStringLiteral("Cancelar"));
        // The dialog stays until the job ends, whatever the count says.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        dialog_->setRange(0, qMax(total_, 1));
        QObject::connect(dialog_, &QProgressDialog::canceled, [this] { cancelled_ = true; });
        dialog_->show();
    }
    if (dialog_) {
        dialog_->setLabelText(text);
        dialog_->setValue(qBound(0, done, qMax(total_, 1)));
    }
    // Before the modal dialog is up, a key or a click would reach the window whose job this is.
    QCoreApplication::processEvents(dialog_ ? QEventLoop::AllEvents
                                            : QEventLoop::ExcludeUserInputEvents);
    return !cancelled_;
}
