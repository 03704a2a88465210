#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// The host's local caches: named lists of values that screens read instead of querying the
// database each time. A package registers a loader per name when it is loaded; AtualizaLocalCache
// asks for a refresh after a change. Every refresh raises the name's counter, stamps its time and
// emits refreshed(), so other screens can tell their copy is stale.
class TLocalCache : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QStringList()>;

    static TLocalCache& instance();

    void Register(const QString& name, Loader loader);
    // Forgets the name's loader and values (a package that goes takes its loaders along).
    void Unregister(const QString& name);
    bool IsRegistered(const QString& name) const;

    // Runs the name's loader and keeps its values. A name without a loader holds no values, but
    // the request is still counted. A failing loader leaves the old values, counter and time.
    void Refresh(const QString& name);

    QStringList Values(const QString& name) const;
    int RefreshCount(const QString& name) const;
    QDateTime LastRefresh(const QString& name) const;  // invalid before the first refresh

    // Forgets every loader and value (tests start from an empty registry).
    void Clear();

signals:
    void refreshed(const QString& name);

private:
    TLocalCache() = default;
    struct Entry {
        Loader loader;
        QStringList values;
        int refreshCount = 0;
        QDateTime lastRefresh;
    };
    QHash<QString, Entry> entries_;
};
