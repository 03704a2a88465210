#include "TWindowMemory.h"

#include <QSettings>

namespace {

std::unique_ptr<QSettings>& store() {
    static std::unique_ptr<QSettings> settings;
    return settings;
}

}  // namespace

void TWindowMemory::SetStore(std::unique_ptr<QSettings> settings) {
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
    for (const QString& key : store()->childKeys()) texts[key] = store()->value(key).toString();
    store()->endGroup();
    return texts;
}

void TWindowMemory::Forget(const QString& window) {
    if (store())
        store()->remove(window);
}
