/*
 * Declares the dialog service that shows real windows. Each call builds its own dialog and keeps
 * nothing of it afterwards, so the activity indicator is the one piece of state carried between
 * calls: showActivity sets it, and hideActivity or the opening of another dialog clears it.
 */
#pragma once

#include "DialogService.h"

#include <QPointer>

class TActivityIndicator;

// Production dialogs: QMessageBox, TLookupDialog, TQuickDeletionDialog, TLoginDialog,
// THistoryDialog and TActivityIndicator,
// parented to the application's main window when there is one.
class QtDialogService : public DialogService {
public:
    QtDialogService();
    ~QtDialogService() override;

    void errorBox(const QString& text) override;
    int messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                   int helpContext = 0) override;
    int messageDlgDetail(const QString& text, const QString& detail, TMsgDlgType type,
                         TMsgDlgButtons buttons) override;
    std::optional<QString> openFileName(const QString& title, const QStringList& filters) override;
    std::optional<QString> saveFileName(const QString& title, const QString& suggested,
                                        const QStringList& filters) override;
    std::vector<int> chooseRows(const QString& title, const TClientDataSet& dataSet) override;
    std::optional<TLoginCredentials> login(const QString& message, const QString& user) override;
    void showHistory(const QString& title, const THistoryLayout& layout,
                     const HistoryLoad& load) override;
    void showHelp(const QString& title, const QString& html) override;
    void showActivity(QWidget* over, int kind) override;
    void hideActivity() override;
    bool activityShown() const override;
    std::unique_ptr<TProgress> progress(const QString& title, int total) override;

protected:
    std::optional<int> showLookup(const TLookupRequest& request) override;

private:
    // Null when no indicator is up. The indicator belongs to the widget it covers, which may be
    // destroyed first; a QPointer then turns null by itself, where a plain pointer would be left
    // dangling.
    QPointer<TActivityIndicator> activity_;
};
