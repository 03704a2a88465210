#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// A message table: entries "key|text" in stored order. Keys match without regard to letter
// case; the text is everything after the first '|', further bars included. The first entry of
// a key wins; a line without a bar is kept in the entries but holds no message.
class TMessages {
public:
    explicit TMessages(QString name = {});

    const QString& Name() const { return name_; }

    void SetEntries(const QStringList& entries);
    void Add(const QString& entry);
    const QStringList& Entries() const { return entries_; }

    // Text of key, the empty text for a missing key.
    QString Msg(const QString& key) const;

    // Shows the text of key through the dialog service: type 3 asks for confirmation; buttons
    // is the dialog service's button set. Returns 6 for Yes, 7 for No (and the other
    // conventional codes: 1 OK, 2 Cancel).
    int ShowMsg(const QString& key, int type, int buttons, int helpContext) const;

private:
    static QString foldKey(const QString& key) { return key.toCaseFolded(); }
    QString name_;
    QStringList entries_;
    QHash<QString, QString> texts_;  // folded key -> text
};
