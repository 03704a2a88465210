/*
 * Puts the application's questions and lists on screen as modal Qt dialogs and turns the way each
 * one closes into a plain result. The methods that open a dialog first take down the activity
 * indicator, then parent the dialog to the window in use and block until it closes; a cancelled
 * one gives an empty optional or an empty list. Message boxes all pass through messageDlgDetail,
 * which maps buttons to modal results. The indicator and the progress dialog differ: they return
 * at once and stay up while the caller works.
 */
#include "QtDialogService.h"

#include "THistoryDialog.h"
#include "TLoginDialog.h"

#include "TActivityIndicator.h"
#include "TApplication.h"
#include "TLookupDialog.h"
#include "TProgressDialog.h"
#include "TQuickDeletionDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// The active window comes first so that a dialog opened from another dialog stacks over it and not
// over the main window behind.
QWidget* dialogParent() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return Application().MainWindow();
}

QString captionFor(TMsgDlgType type) {
    switch (type) {
        case mtWarning:
            return QStringLiteral("Aviso");
        case mtError:
            return QStringLiteral("Erro");
        case mtInformation:
            return QStringLiteral("Informação");
        case mtConfirmation:
            return QStringLiteral("Confirmação");
        case mtCustom:
            break;
    }
    // mtCustom has no caption of its own and takes the application's name.
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon iconFor(TMsgDlgType type) {
    switch (type) {
        case mtWarning:
            return QMessageBox::Warning;
        case mtError:
            return QMessageBox::Critical;
        case mtInformation:
            return QMessageBox::Information;
        case mtConfirmation:
            return QMessageBox::Question;
        case mtCustom:
            break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

QtDialogService::QtDialogService() = default;

QtDialogService::~QtDialogService() = default;

void QtDialogService::errorBox(const QString& text) {
    messageDlg(text, mtError, mbOK);
}

int QtDialogService::messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                int /*helpContext*/) {
    return messageDlgDetail(text, QString(), type, buttons);
}

std::optional<QString> QtDialogService::saveFileName(const QString& title, const QString& suggested,
                                                     const QStringList& filters) {
    hideActivity();
    // Starts on the first filter; the dialog writes back the one the user picked, which the
    // extension below is taken from.
    QString chosenFilter = filters.value(0);
    QString path = QFileDialog::getSaveFileName(dialogParent(), title, suggested,
                                                filters.join(QStringLiteral(";;")), &chosenFilter);
    if (path.isEmpty())
        return std::nullopt;
    // The type chosen gives the extension when the name has none.
    if (QFileInfo(path).suffix().isEmpty()) {
        // Takes the first pattern of the filter: with "Planilha (*.xlsx *.xls)" the name "lista"
        // becomes "lista.xlsx". A filter of "*.*" does not match, so the name stays as typed.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(chosenFilter);
        if (m.hasMatch())
            path += QLatin1Char('.') + m.captured(1);
    }
    return path;
}

std::optional<QString> QtDialogService::openFileName(const QString& title,
                                                     const QStringList& filters) {
    hideActivity();
    const QString path = QFileDialog::getOpenFileName(dialogParent(), title, QString(),
                                                      filters.join(QStringLiteral(";;")));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

int QtDialogService::messageDlgDetail(const QString& text, const QString& detail, TMsgDlgType type,
                                      TMsgDlgButtons buttons) {
    // A box never opens behind a "working" indicator that nothing would close.
    hideActivity();
    QMessageBox box(iconFor(type), captionFor(type), text, QMessageBox::NoButton, dialogParent());
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    struct Choice {
        TMsgDlgBtn button;
        const char* caption;
        QMessageBox::ButtonRole role;
        int result;
    };
    // The order here is the order in which buttons are added, and so decides which one is first
    // and takes the default.
    static const Choice choices[] = {
        {mbYes, "&Sim", QMessageBox::YesRole, mrYes},
        {mbNo, "&Não", QMessageBox::NoRole, mrNo},
        {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
        {mbCancel, "Cancelar", QMessageBox::RejectRole, mrCancel},
        {mbAbort, "&Abortar", QMessageBox::RejectRole, mrAbort},
        {mbRetry, "&Repetir", QMessageBox::AcceptRole, mrRetry},
        {mbIgnore, "&Ignorar", QMessageBox::AcceptRole, mrIgnore},
    };
    // With no button asked for, the box still needs one to be closed by.
    if (buttons == 0)
        buttons = mbOK;
    // Every Yes/No question the application asks is about undoing or deleting something, so
    // Enter must take the safe answer: "Não". Other boxes default to their first button.
    const int safeDefault = type == mtConfirmation && (buttons & mbNo) ? mrNo : mrNone;
    // Pairs each button with its result, since several choices share a role and the role alone
    // could not tell them apart. For a Yes/No confirmation "Sim" becomes the default as the first
    // button, then "Não" replaces it.
    QList<QPair<QAbstractButton*, int>> made;
    for (const Choice& c : choices) {
        if (buttons & c.button) {
            QPushButton* b = box.addButton(QString::fromUtf8(c.caption), c.role);
            made.append({b, c.result});
            if (made.size() == 1 || c.result == safeDefault)
                box.setDefaultButton(b);
        }
    }
    box.exec();
    for (const auto& [button, result] : made)
        if (box.clickedButton() == button)
            return result;
    // Closed with Escape or the window's close button.
    if (buttons & mbCancel)
        return mrCancel;
    if (buttons & mbNo)
        return mrNo;
    // Reached with neither Cancel nor No in the box. A lone OK counts as pressed, as there was
    // nothing to refuse; Yes with OK, for example, gives mrCancel.
    return buttons == mbOK ? mrOk : mrCancel;
}

std::optional<int> QtDialogService::showLookup(const TLookupRequest& request) {
    hideActivity();
    TLookupDialog dialog(request, dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenRow();
}

std::vector<int> QtDialogService::chooseRows(const QString& title, const TClientDataSet& dataSet) {
    hideActivity();
    TQuickDeletionDialog dialog(title, dataSet, dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.checkedRows();
}

std::optional<TLoginCredentials> QtDialogService::login(const QString& message,
                                                        const QString& user) {
    hideActivity();
    TLoginDialog dialog(message, user, dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.takeCredentials();
}

// Runs in two stages: the dialog is shown without blocking while load fetches the rows, and exec
// then keeps it open until the user closes it. The dialog and load share one ArrivingRows object,
// which is how rows can pass between them before load returns.
void QtDialogService::showHistory(const QString& title, const THistoryLayout& layout,
                                  const HistoryLoad& load) {
    hideActivity();
    THistoryDialog dialog(title, layout, dialogParent());
    // Shown before the call, so that its first rows are on screen while the rest arrives.
    dialog.setWindowModality(Qt::ApplicationModal);
    auto rows = std::make_shared<ArrivingRows>();
    dialog.showArriving(rows);
    dialog.show();
    // load runs to its end on this thread before exec starts. If it throws, the dialog is
    // destroyed on the way out and the exception reaches the caller.
    dialog.setRows(load(rows));
    dialog.exec();
}

void QtDialogService::showHelp(const QString& title, const QString& html) {
    hideActivity();
    QDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("frmAjuda"));
    dialog.setWindowTitle(title);
    auto* page = new QTextBrowser(&dialog);
    page->setObjectName(QStringLiteral("txtAjuda"));
    page->setOpenExternalLinks(true);
    page->setHtml(html);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    // Close has the reject role in a QDialogButtonBox, so pressing it emits rejected and not
    // accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(page);
    layout->addWidget(buttons);
    // Sized from the font, about 90 average characters by 36 lines, so the window grows with
    // larger text.
    dialog.resize(dialog.fontMetrics().averageCharWidth() * 90, dialog.fontMetrics().height() * 36);
    dialog.exec();
}

// Keeps at most one indicator. As a child of the widget it covers, it is replaced when another
// widget is asked for and reused when the widget is the same. Deleting it clears the QPointer,
// which is what makes the next test create a new one.
void QtDialogService::showActivity(QWidget* over, int kind) {
    if (!over)
        over = Application().MainWindow();
    if (activity_ && activity_->parentWidget() != over)
        delete activity_;
    if (!activity_)
        activity_ = new TActivityIndicator(over);
    activity_->popUp(kind);
}

// Can be called when nothing is shown. The indicator is hidden at once but deleted only when the
// event loop gets to it, so a call made from inside one of its own events does not destroy it
// under that event. Clearing the pointer now lets showActivity make a new one meanwhile.
void QtDialogService::hideActivity() {
    if (activity_) {
        activity_->hide();
        activity_->deleteLater();
        activity_ = nullptr;
    }
}

bool QtDialogService::activityShown() const {
    return !activity_.isNull();
}

// The caller owns the returned dialog and ends it by dropping the pointer.
std::unique_ptr<TProgress> QtDialogService::progress(const QString& title, int total) {
    hideActivity();
    return std::make_unique<TProgressDialog>(dialogParent(), title, total);
}
