/*
 * Supplies column titles and visibility from registered entries, and builds a title from the
 * column's name when there is none. Names are upper-cased both when stored and when looked up, so
 * letter case does not matter.
 */
#include "TDataDictionary.h"

TDataDictionary& TDataDictionary::instance() {
    static TDataDictionary dictionary;
    return dictionary;
}

void TDataDictionary::Register(const QString& column, const QString& title, bool visible) {
    // Registering a column again replaces its title and visibility.
    entries_.insert(column.toUpper(), Entry{title, visible});
}

void TDataDictionary::Unregister(const QString& column) {
    entries_.remove(column.toUpper());
}

void TDataDictionary::Clear() {
    entries_.clear();
}

QString TDataDictionary::Title(const QString& column) const {
    const QString key = column.toUpper();
    auto it = entries_.constFind(key);
    if (it != entries_.constEnd())
        return it->title;
    static const std::pair<const char*, const char*> roles[] = {{"CD", "Código"},
                                                                {"NM", "Nome"},
                                                                {"DS", "Descrição"},
                                                                {"ID", "Indicador"},
                                                                {"NR", "Número"}};
    for (const auto& [prefix, role] : roles) {
        // "cdCliente" becomes "Código CLIENTE"; a bare "CD" has nothing after the prefix and falls
        // through to be returned as given.
        if (key.size() > 2 && key.startsWith(QLatin1String(prefix)))
            return QString::fromUtf8(role) + QLatin1Char(' ') + key.mid(2);
    }
    return column;
}

bool TDataDictionary::Visible(const QString& column) const {
    auto it = entries_.constFind(column.toUpper());
    return it == entries_.constEnd() || it->visible;
}
