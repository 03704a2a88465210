#pragma once

#include "DialogService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Test double of the dialog service. Installs itself as the global instance on construction
// and restores the previous one on destruction.
//
// Every dialog shown is recorded (kind, title, text, type, buttons). Dialogs that ask for a
// choice (a MessageDlg with more than one button, a lookup list, the quick-deletion choice)
// take their answer from a queue that the test fills in advance; error boxes and single-button
// messages need no answer. A choice dialog without a queued answer of its kind is unexpected:
// it is recorded in failures(), reported through OnUnexpected (tests hook ADD_FAILURE there)
// and answered as cancelled (mrCancel, mrNo, no row, no rows).
class ScriptedDialogService : public DialogService {
public:
    enum class Kind {
        Error,
        Message,
        Lookup,
        Choice,
        Activity,
        Save,
        Open,
        Login,
        History,
        Help,
        Progress
    };
    struct Shown {
        Kind kind;
        QString title;  // lookup and choice title
        QString text;   // message text; for lookups the visible texts of the first row
        int type = -1;  // TMsgDlgType of messages
        int buttons = 0;
        int rows = 0;    // rows listed by a lookup or a choice
        QString detail;  // the detail text of a message
    };

    ScriptedDialogService();
    ~ScriptedDialogService() override;

    // Queue answers, consumed in order.
    void answerNext(int modalResult);            // the next MessageDlg with a choice
    void chooseNextRow(std::optional<int> row);  // the next lookup list (nullopt: cancel)
    void chooseNextRows(std::vector<int> rows);  // the next quick-deletion choice
    void saveNextTo(const QString& path);        // the next save dialog (empty: cancel)
    void openNextFrom(const QString& path);      // the next open dialog (empty: cancel)
    // The next login dialog (nullopt: cancel).
    void loginNext(std::optional<TLoginCredentials> credentials);
    int pendingAnswers() const { return int(answers_.size()); }
    // The next progress (recorded as shown with its title and total in rows) is cancelled at its
    // first update that reaches done; a progress nothing was queued for runs to its end.
    void cancelProgressAt(int done);
    // Every update of every progress, in order: done and the text shown.
    struct ProgressStep {
        int done;
        QString text;
    };
    const QList<ProgressStep>& progressSteps() const { return progressSteps_; }

    // What was shown, in order (activity indicator calls are kept apart in activity()).
    const QList<Shown>& shown() const { return shown_; }
    QList<Shown> takeShown();    // returns the record and clears it
    QStringList texts() const;   // texts of the recorded error boxes and messages
    QStringList errors() const;  // texts of the recorded error boxes only
    void clear();

    // "show:KIND" and "hide" entries of the activity indicator.
    const QStringList& activity() const { return activity_; }
    bool activityShowing() const { return activityShowing_; }

    const QStringList& failures() const { return failures_; }
    std::function<void(const QString& failure)> OnUnexpected;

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
    // Recorded with the title, the rows and the visible texts of every row (joined by "\n").
    void showHistory(const QString& title, const THistoryLayout& layout,
                     const HistoryLoad& load) override;
    // Recorded with the title and the page's text without its markup.
    void showHelp(const QString& title, const QString& html) override;
    void showActivity(QWidget* over, int kind) override;
    void hideActivity() override;
    bool activityShown() const override { return activityShowing_; }
    std::unique_ptr<TProgress> progress(const QString& title, int total) override;

protected:
    std::optional<int> showLookup(const TLookupRequest& request) override;

private:
    struct Answer {
        Kind kind;
        int modalResult = mrNone;
        std::optional<int> row;
        std::vector<int> rows;
        QString path;  // of a save dialog; empty: cancelled
        // The login dialog's answer: given (else cancelled), user and password.
        bool loginGiven = false;
        QString loginUser;
        QByteArray loginPassword;
    };
    std::optional<Answer> take(Kind kind, const QString& what);
    void fail(const QString& failure);

    DialogService* previous_ = nullptr;
    std::deque<Answer> answers_;
    QList<Shown> shown_;
    QStringList activity_;
    bool activityShowing_ = false;
    QStringList failures_;
    std::deque<int> progressCancels_;
    QList<ProgressStep> progressSteps_;
};
