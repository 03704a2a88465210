/*
 * Keeps window settings in one QSettings shared by the whole process, each key starting with the
 * window's name, so that Forget can drop them together. Until SetStore has supplied a store, saves
 * are dropped and reads give empty defaults.
 */
#include "TWindowMemory.h"

#include <QSettings>

namespace {

// Built on the first call, and returned by reference so that SetStore can replace it.
std::unique_ptr<QSettings>& store() {
    static std::unique_ptr<QSettings> settings;
    return settings;
}

}  // namespace

void TWindowMemory::SetStore(std::unique_ptr<QSettings> settings) {
    // The former QSettings is destroyed here, and its destructor writes any changes still pending.
    store() = std::move(settings);
}

bool TWindowMemory::Active() {
    return store() != nullptr;
}

void TWindowMemory::SaveGeometry(const QString& window, const QByteArray& geometry) {
    if (store())
        store()->setValue(window + QStringLiteral("/geometria"), geometry);
}

QByteArray TWindowMemory::Geometry(const QString& window) {
    return store() ? store()->value(window + QStringLiteral("/geometria")).toByteArray()
                   : QByteArray();
}

void TWindowMemory::SaveTexts(const QString& window, const QMap<QString, QString>& texts) {
    if (!store())
        return;
    // Without this, texts saved earlier would linger: after {A, B}, saving {A} would still read
    // back B.
    store()->remove(window + QStringLiteral("/textos"));
    store()->beginGroup(window + QStringLiteral("/textos"));
    for (auto it = texts.begin(); it != texts.end(); ++it) store()->setValue(it.key(), it.value());
    store()->endGroup();
}

QMap<QString, QString> TWindowMemory::Texts(const QString& window) {
    QMap<QString, QString> texts;
    if (!store())
        return texts;
    store()->beginGroup(window + QStringLiteral("/textos"));
    // childKeys() lists only direct keys, so a text's name must hold no "/", which QSettings takes
    // as a group separator.
    for (const QString& key : store()->childKeys()) texts[key] = store()->value(key).toString();
    store()->endGroup();
    return texts;
}

void TWindowMemory::Forget(const QString& window) {
    if (store())
        store()->remove(window);
}

namespace {

QString gridGroup(const QString& window, const QString& grid) {
    return window + QStringLiteral("/grades/") + grid;
}

}  // namespace

void TWindowMemory::SaveGridLayout(const QString& window, const QString& grid,
                                   const TGridLayout& layout) {
    if (!store())
        return;
    QSettings& settings = *store();
    // Clears the widths of columns that the new layout no longer mentions.
    settings.remove(gridGroup(window, grid));
    settings.beginGroup(gridGroup(window, grid));
    settings.setValue(QStringLiteral("colunas"), layout.ColumnOrder);
    // A group of their own keeps field names from clashing with "colunas" or "ordem". Each
    // beginGroup needs its endGroup: the store is shared, and a group left open would prefix every
    // later key.
    settings.beginGroup(QStringLiteral("larguras"));
    for (auto it = layout.Widths.begin(); it != layout.Widths.end(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.setValue(QStringLiteral("ordem"), layout.SortField);
    settings.setValue(QStringLiteral("decrescente"), layout.Descending);
    settings.endGroup();
}

TGridLayout TWindowMemory::GridLayout(const QString& window, const QString& grid) {
    TGridLayout layout;
    if (!store())
        return layout;
    QSettings& settings = *store();
    settings.beginGroup(gridGroup(window, grid));
    layout.ColumnOrder = settings.value(QStringLiteral("colunas")).toStringList();
    settings.beginGroup(QStringLiteral("larguras"));
    for (const QString& field : settings.childKeys()) {
        bool ok = false;
        const int width = settings.value(field).toInt(&ok);
        // A width that is not a number is skipped, so the column has no entry rather than a width
        // of 0.
        if (ok)
            layout.Widths[field] = width;
    }
    settings.endGroup();
    layout.SortField = settings.value(QStringLiteral("ordem")).toString();
    layout.Descending = settings.value(QStringLiteral("decrescente")).toBool();
    settings.endGroup();
    return layout;
}
