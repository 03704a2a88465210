/*
 * Maps each name to a loader and the values it last produced; Refresh runs the loader, stores the
 * result and then tells listeners. Readers get copies, and an unknown name reads as an empty list
 * without an entry being created.
 */
#include "TLocalCache.h"

TLocalCache& TLocalCache::instance() {
    static TLocalCache cache;
    return cache;
}

void TLocalCache::Register(const QString& name, Loader loader) {
    // Registering again swaps the loader alone; values, counter and time stay.
    entries_[name].loader = std::move(loader);
}

void TLocalCache::Unregister(const QString& name) {
    entries_.remove(name);
}

bool TLocalCache::IsRegistered(const QString& name) const {
    auto it = entries_.constFind(name);
    return it != entries_.constEnd() && bool(it->loader);
}

void TLocalCache::Refresh(const QString& name) {
    Entry& entry = entries_[name];
    // Load first: a loader that raises must not leave half-new state behind.
    QStringList values = entry.loader ? entry.loader() : entry.values;
    entry.values = std::move(values);
    ++entry.refreshCount;
    entry.lastRefresh = QDateTime::currentDateTimeUtc();
    // Emitted last, so a slot that calls Values gets the new list.
    emit refreshed(name);
}

QStringList TLocalCache::Values(const QString& name) const {
    return entries_.value(name).values;
}

int TLocalCache::RefreshCount(const QString& name) const {
    return entries_.value(name).refreshCount;
}

QDateTime TLocalCache::LastRefresh(const QString& name) const {
    return entries_.value(name).lastRefresh;
}

void TLocalCache::Clear() {
    entries_.clear();
}
