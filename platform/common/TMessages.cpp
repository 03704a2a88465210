/*
 * Keeps message entries in order and indexes their texts by case-folded key, which is how Msg and
 * ShowMsg find them.
 */
#include "TMessages.h"

#include "DialogService.h"

TMessages::TMessages(QString name) : name_(std::move(name)) {}

void TMessages::SetEntries(const QStringList& entries) {
    entries_.clear();
    texts_.clear();
    for (const QString& entry : entries) Add(entry);
}

void TMessages::Add(const QString& entry) {
    entries_.append(entry);
    // "E01|Sair|agora" gives the key "e01" and the text "Sair|agora"; "|x" has an empty key.
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return;
    const QString key = foldKey(entry.left(bar));
    if (!texts_.contains(key))
        texts_.insert(key, entry.mid(bar + 1));
}

QString TMessages::Msg(const QString& key) const {
    return texts_.value(foldKey(key));
}

int TMessages::ShowMsg(const QString& key, int type, int buttons, int helpContext) const {
    return Dialogs().messageDlg(Msg(key), TMsgDlgType(type), TMsgDlgButtons(buttons), helpContext);
}
