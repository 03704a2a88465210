#pragma once

#include <QHash>
#include <QString>

// Column titles of the application's database, for lists that show record sets whose fields
// carry no labels of their own (a data packet from the server). Each package registers the
// columns of its records when it is loaded and removes them before it goes; an unregistered column
// gets a title made from its role prefix (CD code, NM name, DS description, ID indicator, NR
// number) and stays visible.
class TDataDictionary {
public:
    static TDataDictionary& instance();

    void Register(const QString& column, const QString& title, bool visible = true);
    void Unregister(const QString& column);
    void Clear();

    QString Title(const QString& column) const;
    bool Visible(const QString& column) const;

private:
    TDataDictionary() = default;
    struct Entry {
        QString title;
        bool visible = true;
    };
    QHash<QString, Entry> entries_;  // by upper-case column name
};
