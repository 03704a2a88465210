/*
 * Stands in for the real dialogs in tests: no window opens, each dialog is recorded and its answer
 * comes from a queue the test filled beforehand. A dialog method first appends what it would have
 * shown, then calls take for the front answer, which must be of the same kind. A missing or
 * mismatched answer is reported through fail and the caller gets the result of a cancelled dialog.
 * Error boxes, help, history and the activity indicator need no answer, and progress has a queue
 * of its own for cancelling.
 */
#include "ScriptedDialogService.h"

#include "TClientDataSet.h"
#include "TProgress.h"

#include <QTextDocument>
#include <algorithm>

namespace {
// These names appear in the failure texts that take builds.
QString kindName(ScriptedDialogService::Kind kind) {
    switch (kind) {
        case ScriptedDialogService::Kind::Error:
            return QStringLiteral("error box");
        case ScriptedDialogService::Kind::Message:
            return QStringLiteral("message");
        case ScriptedDialogService::Kind::Lookup:
            return QStringLiteral("lookup list");
        case ScriptedDialogService::Kind::Choice:
            return QStringLiteral("quick-deletion choice");
        case ScriptedDialogService::Kind::Activity:
            return QStringLiteral("activity indicator");
        case ScriptedDialogService::Kind::Save:
            return QStringLiteral("save dialog");
        case ScriptedDialogService::Kind::Open:
            return QStringLiteral("open dialog");
        case ScriptedDialogService::Kind::Login:
            return QStringLiteral("login dialog");
        case ScriptedDialogService::Kind::History:
            return QStringLiteral("history dialog");
        case ScriptedDialogService::Kind::Help:
            return QStringLiteral("help window");
        case ScriptedDialogService::Kind::Progress:
            return QStringLiteral("progress");
    }
    return {};
}

// The visible texts of a row, joined by " | ", to let a test see what a list showed.
QString rowTexts(const TClientDataSet& dataSet, int row) {
    QStringList texts;
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        if (dataSet.Fields(i).Visible())
            texts << dataSet.DisplayTextAt(row, i);
    return texts.join(QStringLiteral(" | "));
}
}  // namespace

// Installs itself as the application's dialog service and remembers the one it displaced. Since
// the destructor puts that one back, nested instances must be destroyed in the reverse order of
// their creation.
ScriptedDialogService::ScriptedDialogService() {
    previous_ = DialogService::setInstance(this);
}

ScriptedDialogService::~ScriptedDialogService() {
    DialogService::setInstance(previous_);
}

// Queues the result of the next message box. It is handed back as given, without checking that the
// box has such a button.
void ScriptedDialogService::answerNext(int modalResult) {
    answers_.push_back({Kind::Message, modalResult, std::nullopt, {}, {}, false, {}, {}});
}

// An empty row queues a cancelled lookup, which is an expected answer and not a failure.
void ScriptedDialogService::chooseNextRow(std::optional<int> row) {
    answers_.push_back({Kind::Lookup, mrNone, row, {}, {}, false, {}, {}});
}

// An empty list stands for a cancelled dialog as well as for one with nothing ticked; the caller
// sees the same result.
void ScriptedDialogService::chooseNextRows(std::vector<int> rows) {
    answers_.push_back({Kind::Choice, mrNone, std::nullopt, std::move(rows), {}, false, {}, {}});
}

// An empty path queues a cancelled dialog.
void ScriptedDialogService::saveNextTo(const QString& path) {
    answers_.push_back({Kind::Save, mrNone, std::nullopt, {}, path, false, {}, {}});
}

void ScriptedDialogService::openNextFrom(const QString& path) {
    answers_.push_back({Kind::Open, mrNone, std::nullopt, {}, path, false, {}, {}});
}

void ScriptedDialogService::loginNext(std::optional<TLoginCredentials> credentials) {
    Answer answer{Kind::Login, mrNone, std::nullopt, {}, {}, false, {}, {}};
    // Kept apart from the texts so that a cancelled login differs from one confirmed with an empty
    // user and password.
    answer.loginGiven = credentials.has_value();
    if (credentials) {
        answer.loginUser = credentials->user;
        answer.loginPassword = credentials->password;
    }
    answers_.push_back(std::move(answer));
}

std::optional<TLoginCredentials> ScriptedDialogService::login(const QString& message,
                                                              const QString& user) {
    // The suggested user is recorded in the title's place and the message as the text.
    shown_.append({Kind::Login, user, message, -1, 0, 0, {}});
    auto answer = take(Kind::Login, message);
    if (!answer || !answer->loginGiven)
        return std::nullopt;
    return TLoginCredentials{answer->loginUser, answer->loginPassword};
}

// Runs load to its end and records the whole history as text, one line per row followed by one
// indented line per field, such as "  Nome: A -> B [alterado]". The entry is appended after the
// load, so a dialog shown during it comes earlier in the record, and a load that throws leaves no
// history entry.
void ScriptedDialogService::showHistory(const QString& title, const THistoryLayout& layout,
                                        const HistoryLoad& load) {
    // Nothing here looks at rows that arrive early; just the final packet is recorded.
    const DataPacket packet = load(std::make_shared<ArrivingRows>());
    QStringList lines;
    for (size_t r = 0; r < packet.rowCount(); ++r) {
        std::vector<std::optional<QString>> values;
        for (int c = 0; c < packet.fieldCount(); ++c)
            values.push_back(packet.isNull(r, c) ? std::nullopt
                                                 : std::optional<QString>(packet.text(r, c)));
        const THistoryRow row(packet.fields(), std::move(values));
        lines << layout.texts(row).join(QStringLiteral(" | "));
        // The field details are optional: a layout without them gives the row lines alone.
        if (layout.fields)
            for (const THistoryField& f : layout.fields(row))
                lines << QStringLiteral("  %1: %2 -> %3%4")
                             .arg(f.label, f.before, f.after,
                                  f.changed ? QStringLiteral(" [alterado]") : QString());
    }
    shown_.append({Kind::History, title, lines.join(u'\n'), -1, 0, int(packet.rowCount()), {}});
}

void ScriptedDialogService::showHelp(const QString& title, const QString& html) {
    // Recorded as the reader would see it, without tags, so a test can compare the words and
    // ignore the markup.
    QTextDocument page;
    page.setHtml(html);
    shown_.append({Kind::Help, title, page.toPlainText(), -1, 0, 0, {}});
}

// Hands over the record and leaves it empty, so the next call returns only what was shown since.
// Queued answers and failures stay.
QList<ScriptedDialogService::Shown> ScriptedDialogService::takeShown() {
    QList<Shown> taken;
    taken.swap(shown_);
    return taken;
}

QStringList ScriptedDialogService::texts() const {
    QStringList result;
    for (const Shown& s : shown_)
        if (s.kind == Kind::Error || s.kind == Kind::Message)
            result << s.text;
    return result;
}

QStringList ScriptedDialogService::errors() const {
    QStringList result;
    for (const Shown& s : shown_)
        if (s.kind == Kind::Error)
            result << s.text;
    return result;
}

// Forgets the records and also any unused answers, without reporting them as failures. The
// OnUnexpected handler stays in place.
void ScriptedDialogService::clear() {
    shown_.clear();
    answers_.clear();
    activity_.clear();
    failures_.clear();
    progressCancels_.clear();
    progressSteps_.clear();
}

void ScriptedDialogService::fail(const QString& failure) {
    // Recorded before the handler runs, so the failure is kept even if the handler throws.
    failures_ << failure;
    if (OnUnexpected)
        OnUnexpected(failure);
}

// Answers are used strictly in the order they were queued. On a mismatch the front answer is left
// in place: with a save answer queued, an unexpected login fails, and a save dialog after it still
// gets its path.
std::optional<ScriptedDialogService::Answer> ScriptedDialogService::take(Kind kind,
                                                                         const QString& what) {
    if (answers_.empty()) {
        fail(QStringLiteral("unexpected %1 (no answer queued): %2").arg(kindName(kind), what));
        return std::nullopt;
    }
    if (answers_.front().kind != kind) {
        fail(QStringLiteral("%1 shown while the next queued answer is for a %2: %3")
                 .arg(kindName(kind), kindName(answers_.front().kind), what));
        return std::nullopt;
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void ScriptedDialogService::errorBox(const QString& text) {
    // Takes no answer, so an error box cannot use up one meant for a later question.
    shown_.append({Kind::Error, {}, text, mtError, mbOK, 0, {}});
}

int ScriptedDialogService::messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      int /*helpContext*/) {
    shown_.append({Kind::Message, {}, text, type, buttons, 0, {}});
    // Clearing the lowest set bit leaves zero when there is at most one button: 4 & 3 is 0, while
    // 6 & 5 is 4 and means a real choice.
    const bool single = buttons == 0 || (buttons & (buttons - 1)) == 0;
    if (single) {
        // One button: nothing to choose; answer it unless the test queued an answer for it.
        if (!answers_.empty() && answers_.front().kind == Kind::Message) {
            const int result = answers_.front().modalResult;
            answers_.pop_front();
            return result;
        }
        // A box with no button given is answered as OK.
        switch (buttons) {
            case mbYes:
                return mrYes;
            case mbNo:
                return mrNo;
            case mbCancel:
                return mrCancel;
            default:
                return mrOk;
        }
    }
    if (auto answer = take(Kind::Message, text))
        return answer->modalResult;
    // The failure is already reported; the code under test still needs a result, so it gets a
    // refusal: Cancel when the box has it, otherwise No, otherwise Cancel all the same.
    return (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : mrCancel;
}

int ScriptedDialogService::messageDlgDetail(const QString& text, const QString& detail,
                                            TMsgDlgType type, TMsgDlgButtons buttons) {
    // A plain error box is recorded as an error, so errors() finds it, and it needs no answer.
    // Sent through messageDlg it would count as a message and could take a queued one.
    if (type == mtError && buttons == mbOK) {
        shown_.append({Kind::Error, {}, text, mtError, mbOK, 0, detail});
        return mrOk;
    }
    const int result = messageDlg(text, type, buttons);
    // messageDlg has no detail to record, so it is added to the entry just appended, which has to
    // be the last one still.
    shown_.last().detail = detail;
    return result;
}

std::optional<QString> ScriptedDialogService::saveFileName(const QString& title,
                                                           const QString& suggested,
                                                           const QStringList& filters) {
    // The suggested name is kept as the text and the filters as the detail, where a test can check
    // both.
    shown_.append({Kind::Save, title, suggested, -1, 0, 0, filters.join(QStringLiteral(";;"))});
    auto answer = take(Kind::Save, title);
    if (!answer || answer->path.isEmpty())
        return std::nullopt;
    return answer->path;
}

std::optional<QString> ScriptedDialogService::openFileName(const QString& title,
                                                           const QStringList& filters) {
    shown_.append({Kind::Open, title, QString(), -1, 0, 0, filters.join(QStringLiteral(";;"))});
    auto answer = take(Kind::Open, title);
    if (!answer || answer->path.isEmpty())
        return std::nullopt;
    return answer->path;
}

std::optional<int> ScriptedDialogService::showLookup(const TLookupRequest& request) {
    const TClientDataSet& dataSet = *request.dataSet;
    // Recorded before the answer is taken, so the list appears in the record even when no answer
    // was queued. The text is the first row alone, and the count tells how many there were.
    shown_.append(
        {Kind::Lookup, request.title, rowTexts(dataSet, 0), -1, 0, dataSet.RecordCount(), {}});
    auto answer = take(Kind::Lookup, request.title);
    if (!answer)
        return std::nullopt;
    // Catches a test whose data has fewer rows than it assumed: with 3 rows the valid answers are
    // 0 to 2. An empty row skips the check and passes through as a cancel.
    if (answer->row && (*answer->row < 0 || *answer->row >= dataSet.RecordCount())) {
        fail(QStringLiteral("lookup list \"%1\" answered with row %2 of %3")
                 .arg(request.title)
                 .arg(*answer->row)
                 .arg(dataSet.RecordCount()));
        return std::nullopt;
    }
    return answer->row;
}

std::vector<int> ScriptedDialogService::chooseRows(const QString& title,
                                                   const TClientDataSet& dataSet) {
    const int count = dataSet.Active() ? dataSet.RecordCount() : 0;
    shown_.append(
        {Kind::Choice, title, count ? rowTexts(dataSet, 0) : QString(), -1, 0, count, {}});
    auto answer = take(Kind::Choice, title);
    if (!answer)
        return {};
    // One row out of range rejects the whole choice, so the caller never acts on part of it.
    for (int row : answer->rows) {
        if (row < 0 || row >= count) {
            fail(QStringLiteral("quick-deletion choice answered with row %1 of %2")
                     .arg(row)
                     .arg(count));
            return {};
        }
    }
    // The production dialog returns the ticked rows in row order, once each.
    std::vector<int> rows = answer->rows;
    // Sorting has to come first, because unique drops only neighbouring duplicates: 4, 1, 4
    // becomes 1, 4, 4 and then 1, 4.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Logged apart from the dialogs, as "show:2" for kind 2. The other methods here do not hide the
// indicator, so the log holds just the calls made by the code under test.
void ScriptedDialogService::showActivity(QWidget* /*over*/, int kind) {
    activity_ << QStringLiteral("show:%1").arg(kind);
    activityShowing_ = true;
}

void ScriptedDialogService::hideActivity() {
    activity_ << QStringLiteral("hide");
    activityShowing_ = false;
}

void ScriptedDialogService::cancelProgressAt(int done) {
    // Each progress started takes one entry, in order; one started with none queued is not
    // cancelled.
    progressCancels_.push_back(done);
}

namespace {
// Records each update; answers cancelled from the update that reaches cancelAt on.
class ScriptedProgress : public TProgress {
public:
    ScriptedProgress(QList<ScriptedDialogService::ProgressStep>& steps, std::optional<int> cancelAt)
        : steps_(steps), cancelAt_(cancelAt) {}
    bool Update(int done, const QString& text) override {
        steps_.append({done, text});
        // A threshold and not an exact match, since updates may skip numbers: with 50, updates of
        // 40 and 60 answer true and then false. Once cancelled it stays so, even if a later update
        // reports less.
        if (cancelAt_ && done >= *cancelAt_)
            cancelled_ = true;
        return !cancelled_;
    }

private:
    // Refers to the service's own list, so the steps can be read while the work runs and after
    // this object is gone. The service must outlive it.
    QList<ScriptedDialogService::ProgressStep>& steps_;
    std::optional<int> cancelAt_;
    bool cancelled_ = false;
};
}  // namespace

std::unique_ptr<TProgress> ScriptedDialogService::progress(const QString& title, int total) {
    // The total goes in the place where lists record their row count.
    shown_.append({Kind::Progress, title, QString(), -1, 0, total, {}});
    std::optional<int> cancelAt;
    if (!progressCancels_.empty()) {
        cancelAt = progressCancels_.front();
        progressCancels_.pop_front();
    }
    return std::make_unique<ScriptedProgress>(progressSteps_, cancelAt);
}
