/*
 * Keeps one shared list of screens under upper-case names, so that registering, removing and
 * finding ignore letter case.
 */
#include "TScreenCatalog.h"

#include <algorithm>

namespace {

// A copy with storage of its own: a literal of a package points into the package's image.
QString owned(const QString& text) {
    return QString(text.constData(), text.size());
}

}  // namespace

TScreenCatalog& TScreenCatalog::instance() {
    static TScreenCatalog catalog;
    return catalog;
}

void TScreenCatalog::Register(const TScreenEntry& entry) {
    TScreenEntry copy{owned(entry.name.toUpper()), owned(entry.menu), owned(entry.caption),
                      owned(entry.objectName), entry.open};
    // Removing any earlier entry first keeps names unique; since the copy is already made, entry
    // may even refer to the one removed.
    Unregister(copy.name);
    entries_.push_back(std::move(copy));
}

void TScreenCatalog::Unregister(const QString& name) {
    const QString key = name.toUpper();
    std::erase_if(entries_, [&](const TScreenEntry& e) { return e.name == key; });
}

const TScreenEntry* TScreenCatalog::Find(const QString& name) const {
    const QString key = name.trimmed().toUpper();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const TScreenEntry& e) { return e.name == key; });
    // Points into the vector, so a later Register or Unregister can leave it dangling.
    return it == entries_.end() ? nullptr : &*it;
}
