#pragma once

#include "ArrivingRows.h"
#include "DataPacket.h"
#include "THistoryLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class TClientDataSet;
class TProgress;

// MessageDlg kinds, buttons and results. Their numeric values are fixed (mtConfirmation = 3,
// mrYes = 6, ...): screens compare and store results by number.
enum TMsgDlgType {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};
enum TMsgDlgBtn : int {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
};
using TMsgDlgButtons = int;  // an or-combination of TMsgDlgBtn
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// What a lookup list shows: the rows of a record set (a query or a client record set) in its
// current order, one column per visible field, under a title. In tree mode the rows nest by
// the level field (a row of level n hangs under the nearest row above it of a lower level) and
// the code and name fields are the columns shown.
struct TLookupRequest {
    QString title;
    const TClientDataSet* dataSet = nullptr;
    QString emptyText;  // shown instead of the list when the record set holds no row
    bool tree = false;
    QString levelField;
    QString codeField;
    QString nameField;
};

// What the login dialog answers. The password is the caller's to wipe once it has been sent.
struct TLoginCredentials {
    QString user;
    QByteArray password;  // UTF-8
};

// The one dialog service. Every dialog of the application goes through the global instance
// (Dialogs()); production uses QtDialogService, tests install a ScriptedDialogService.
// No code calls QMessageBox or QDialog::exec() directly.
class DialogService {
public:
    virtual ~DialogService();

    static DialogService& instance();
    // Replaces the global instance (nullptr restores the production one); returns the previous.
    static DialogService* setInstance(DialogService* service);

    // An error box with a single OK button.
    virtual void errorBox(const QString& text) = 0;
    // MessageDlg: text, kind, buttons; returns the TModalResult of the button pressed.
    virtual int messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           int helpContext = 0) = 0;
    // A MessageDlg with a detail text under the message (the records concerned, a reason).
    virtual int messageDlgDetail(const QString& text, const QString& detail, TMsgDlgType type,
                                 TMsgDlgButtons buttons) = 0;
    // The standard save dialog: the file chosen (with the extension of the chosen type when
    // the name has none), or nothing when the user cancels. filters: "Planilha (*.csv)", ...
    virtual std::optional<QString> saveFileName(const QString& title, const QString& suggested,
                                                const QStringList& filters) = 0;
    // The standard open dialog: an existing file chosen, or nothing when the user cancels.
    virtual std::optional<QString> openFileName(const QString& title,
                                                const QStringList& filters) = 0;
    // Yes/No confirmation; true for Yes.
    bool confirm(const QString& text) { return messageDlg(text, mtConfirmation, mbYesNo) == mrYes; }

    // Lists the rows of the record set and returns the row (0-based, current order) the user
    // chose, or nothing when cancelled. An empty (or closed) record set shows the empty-list
    // text as an information message instead and returns nothing.
    std::optional<int> lookupList(const TLookupRequest& request);

    // Quick-deletion choice: lists every row with a check box; returns the rows ticked, in row
    // order; empty when the user cancels or ticks nothing.
    virtual std::vector<int> chooseRows(const QString& title, const TClientDataSet& dataSet) = 0;

    // The login dialog: "Usuário" (filled with user) and "Senha", with message above them (why
    // it asks, or why the last attempt was refused). Nothing when the user cancels.
    virtual std::optional<TLoginCredentials> login(const QString& message, const QString& user) = 0;

    // A help page (HTML) in a window of its own, under a title.
    virtual void showHelp(const QString& title, const QString& html) = 0;

    // The history of a record, under a title: load fetches it, filling the rows it is given
    // while the answer arrives (the dialog lists them meanwhile), and returns the whole packet,
    // which the dialog then shows, as layout says, until it is closed. What load raises closes
    // the dialog and goes on to the caller.
    using HistoryLoad = std::function<DataPacket(const std::shared_ptr<ArrivingRows>& rows)>;
    virtual void showHistory(const QString& title, const THistoryLayout& layout,
                             const HistoryLoad& load) = 0;

    // Activity indicator over a window (the main window when over is null), painted before it
    // returns so that it is visible during the blocking call that follows.
    virtual void showActivity(QWidget* over, int kind) = 0;
    virtual void hideActivity() = 0;
    virtual bool activityShown() const = 0;

    // The progress of a long job of total steps under title, with a cancel button, over the
    // active window while the returned object lives (TProgress).
    virtual std::unique_ptr<TProgress> progress(const QString& title, int total) = 0;

protected:
    // The list itself, for a record set that holds rows.
    virtual std::optional<int> showLookup(const TLookupRequest& request) = 0;
};

inline DialogService& Dialogs() {
    return DialogService::instance();
}
