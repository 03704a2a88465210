#include "TClientDataSet.h"

#include "Exception.h"
#include "PacketCodec.h"
#include "RecordOrder.h"
#include "TDataSource.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace {

using Cell = DataPacket::Cell;
using Notice = TDataSource::Notice;

// Values written after a load go to a second arena, so a post never reallocates (and never
// doubles) the arena of a large packet; their cells carry this bit in the offset.
constexpr uint32_t kEditBit = 0x80000000u;

QString fromView(std::string_view v) {
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

bool isAscii(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char c) { return uchar(c) < 0x80; });
}

// Two ASCII texts equal but for the letter case (as QString::compare ignoring case finds them).
bool equalAsciiIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

struct TClientDataSet::Impl {
    explicit Impl(TClientDataSet& owner) : q(owner) {}

    TClientDataSet& q;

    // Storage. A slot is one stored record: ids of the loaded packet live in loadedCells,
    // ids inserted since in addedCells, each with one cell per field. `order` lists the
    // visible ids in the current order; deleted ids simply leave it.
    std::string arena;
    std::string editArena;
    std::vector<Cell> loadedCells;
    std::vector<Cell> addedCells;
    uint32_t loadedSlots = 0;
    RecordOrder order;
    int64_t cur = -1;  // view position of the current record (of the new one while inserting)

    // Edit buffer of the current record in edit and insert state.
    std::vector<std::optional<QString>> buffer;
    bool modified = false;
    int64_t slotBeforeInsert = -1;  // the record current before Insert, for Cancel

    // The row a view reads (DisplayTextAt): fields read it instead of the current record.
    struct View {
        bool active = false;
        bool fromBuffer = false;
        uint32_t slot = 0;
        int64_t row = -1;
        // A record outside the set: its values, and the record count the handlers see.
        const std::vector<std::optional<QString>>* values = nullptr;
        int64_t count = -1;
    } view;

    // Points the fields at one row for the duration of a read, and back again, even on a throw.
    struct ViewGuard {
        Impl& d;
        View saved;
        ViewGuard(Impl& impl, View row) : d(impl), saved(impl.view) { d.view = row; }
        ~ViewGuard() { d.view = saved; }
        ViewGuard(const ViewGuard&) = delete;
        ViewGuard& operator=(const ViewGuard&) = delete;
    };

    // Change log: one entry per changed record, in the order of the first change. Values are
    // never overwritten in the arenas, so the cells from before a change are all it takes to
    // go back; the order from before the first change is kept as a copy that shares its blocks.
    enum class Kind { Inserted, Modified, Deleted };
    struct Change {
        uint32_t slot;
        Kind kind;
        std::vector<Cell> original;  // values before the first change (modified, deleted)
    };
    std::vector<Change> log;
    std::unordered_map<uint32_t, size_t> logBySlot;
    std::optional<RecordOrder> baseOrder;
    uint64_t baseEpoch = 0;
    uint64_t epoch = 0;  // bumped whenever the whole order is rebuilt

    // Called before the first change after a load or merge touches the order.
    void startLog() {
        if (!baseOrder) {
            baseOrder = order;
            baseEpoch = epoch;
        }
    }
    void logChange(uint32_t slot, Kind kind, std::vector<Cell> original) {
        startLog();
        log.push_back(Change{slot, kind, std::move(original)});
        logBySlot[slot] = log.size() - 1;
    }
    void endLog() {
        log.clear();
        logBySlot.clear();
        baseOrder.reset();
    }

    std::vector<int> indexFields;
    std::optional<QCollator> collator;

    // Records deleted (pending or merged): they are in no view. Filtering rebuilds the view
    // from every record that is not gone.
    std::vector<bool> gone;
    uint32_t goneCount = 0;
    bool isGone(uint32_t slot) const { return slot < gone.size() && gone[slot]; }
    void markGone(uint32_t slot, bool on) {
        if (slot >= gone.size())
            gone.resize(size_t(slot) + 1, false);
        if (gone[slot] != on)
            goneCount = on ? goneCount + 1 : goneCount - 1;
        gone[slot] = on;
    }
    uint32_t liveCount() const { return slotCount() - goneCount; }

    // What a cached filter result depends on: dataStamp changes when the ids are given anew (new
    // data), changeStamp when a stored value changes, a record is added or the order changes;
    // revision[slot] when that record's values change (empty until the first change).
    uint64_t dataStamp = 0;
    uint64_t changeStamp = 0;
    std::vector<uint32_t> revision;
    void touch(uint32_t slot) {
        if (slot >= revision.size())
            revision.resize(size_t(slot) + 1, 0);
        ++revision[slot];
        ++changeStamp;
    }

    // Every record in the order of the index, ties by slot (what a refilter shows, before the
    // filter): sorted once and kept up to date by posts, so that neither a refilter nor switching
    // the filter off sorts the whole set again. Deleted slots stay in it and are skipped.
    std::vector<uint32_t> sortedAll;
    bool sortedAllValid = false;
    uint32_t slotCount() const {
        const size_t n = stride();
        return loadedSlots + uint32_t(n ? addedCells.size() / n : 0);
    }
    bool filtering() const { return q.filtered_ && q.OnFilterRecord; }
    // A filter handler that raises keeps its record shown; the first failure is raised once
    // the operation that filtered has finished (raiseFilterError), so the data stays whole.
    std::exception_ptr filterError;
    bool accepts(uint32_t slot) {
        View v;
        v.active = true;
        v.slot = slot;
        ViewGuard guard(*this, v);
        try {
            return q.OnFilterRecord(q);
        } catch (...) {
            if (!filterError)
                filterError = std::current_exception();
            return true;
        }
    }
    void raiseFilterError() {
        if (std::exception_ptr e = std::exchange(filterError, nullptr))
            std::rethrow_exception(e);
    }
    // The view anew: every record that is not gone and that the filter accepts, in the
    // current order. Without a filter every record that is not gone.
    void rebuildView() {
        const std::vector<uint32_t> ids = candidates();
        order.assign(ids);  // handlers may count the records while the filter runs
        if (filtering()) {
            std::vector<uint32_t> shown;
            shown.reserve(ids.size());
            for (uint32_t s : ids)
                if (accepts(s))
                    shown.push_back(s);
            order.assign(shown);
        }
        ++epoch;
    }

    // Every record not deleted, in the order a refilter shows them: by the index (ties by slot),
    // else by slot (the load order, then the records inserted since).
    std::vector<uint32_t> candidates() {
        const uint32_t count = slotCount();
        std::vector<uint32_t> ids;
        ids.reserve(liveCount());
        if (indexFields.empty()) {
            for (uint32_t s = 0; s < count; ++s)
                if (!isGone(s))
                    ids.push_back(s);
            return ids;
        }
        if (!sortedAllValid) {
            sortedAll.clear();
            sortedAll.reserve(liveCount());
            for (uint32_t s = 0; s < count; ++s)
                if (!isGone(s))
                    sortedAll.push_back(s);
            sortByIndex(sortedAll);
            sortedAllValid = true;
        }
        for (uint32_t s : sortedAll)
            if (!isGone(s))
                ids.push_back(s);
        return ids;
    }

    // Keeps sortedAll in step with a record added or whose index values changed.
    void placeInSortedAll(uint32_t slot, bool wasThere) {
        if (!sortedAllValid || indexFields.empty())
            return;
        if (wasThere)
            std::erase(sortedAll, slot);
        const int sign = q.descending_ ? -1 : 1;
        const auto at = std::lower_bound(sortedAll.begin(), sortedAll.end(), slot,
                                         [&](uint32_t inList, uint32_t placed) {
                                             const int r = sign * compareSlots(inList, placed);
                                             return r != 0 ? r < 0 : inList < placed;
                                         });
        sortedAll.insert(at, slot);
    }

    std::vector<TDataSource*> sources;
    bool pendingReset = false;
    bool pendingRecord = false;

    size_t stride() const { return q.fields_.size(); }

    Cell* cellsOf(uint32_t slot) {
        const size_t n = stride();
        return slot < loadedSlots ? &loadedCells[size_t(slot) * n]
                                  : &addedCells[size_t(slot - loadedSlots) * n];
    }
    const Cell* cellsOf(uint32_t slot) const { return const_cast<Impl*>(this)->cellsOf(slot); }

    std::string_view bytes(Cell c) const {
        if (c.isNull())
            return {};
        if (c.offset & kEditBit)
            return std::string_view(editArena.data() + (c.offset & ~kEditBit), c.length);
        return std::string_view(arena.data() + c.offset, c.length);
    }

    std::optional<QString> stored(uint32_t slot, int field) const {
        const Cell c = cellsOf(slot)[field];
        if (c.isNull())
            return std::nullopt;
        return fromView(bytes(c));
    }

    Cell store(const std::optional<QString>& value) {
        if (!value)
            return Cell{};
        const QByteArray utf8 = value->toUtf8();
        if (editArena.size() + size_t(utf8.size()) >= kEditBit)
            throw Exception(
                QStringLiteral("Os dados alterados do registro excedem o tamanho máximo."));
        const Cell c{uint32_t(editArena.size()) | kEditBit, uint32_t(utf8.size())};
        editArena.append(utf8.constData(), size_t(utf8.size()));
        return c;
    }

    bool inserting() const { return q.state_ == TDataSetState::dsInsert; }
    bool editing() const {
        return q.state_ == TDataSetState::dsEdit || q.state_ == TDataSetState::dsInsert;
    }
    int64_t viewCount() const { return int64_t(order.size()) + (inserting() ? 1 : 0); }

    // What a view row shows: the edit buffer for the record being edited or inserted, else a slot.
    bool rowIsBuffer(int64_t row) const { return editing() && row == cur; }
    uint32_t slotAt(int64_t row) const {
        if (inserting() && row > cur)
            return order[size_t(row - 1)];
        return order[size_t(row)];
    }

    // --- notices and events ---------------------------------------------------------------
    void send(Notice notice, TField* field = nullptr) {
        if (q.disableCount_ > 0 && notice != Notice::StateChanged) {
            if (notice == Notice::DataReset)
                pendingReset = true;
            else
                pendingRecord = true;
            return;
        }
        const std::vector<TDataSource*> snapshot = sources;
        for (TDataSource* s : snapshot)
            if (std::find(sources.begin(), sources.end(), s) != sources.end())
                s->notify(notice, field);
    }

    void fire(const Event& event) {
        if (event)
            event(q);
    }

    void setState(TDataSetState state) {
        if (q.state_ == state)
            return;
        q.state_ = state;
        send(Notice::StateChanged);
    }

    // Like setState, but the data sources hear of it also when the state stays the same: the
    // data were replaced (a reload, emptied, changes withdrawn).
    void announceState(TDataSetState state) {
        if (q.state_ != state)
            setState(state);
        else
            send(Notice::StateChanged);
    }

    // --- loading a packet -----------------------------------------------------------------
    Exception badPacket(const QString& why) const {
        return Exception(
            QStringLiteral("%1: pacote de dados inválido: %2").arg(q.displayName(), why));
    }

    // The packet's shape: fields named once each, whole rows, values inside its arena. Returns
    // the packet's field positions by exact name.
    QHash<QString, int> checkPacket(const DataPacket& packet) const {
        const auto& pfields = packet.fields();
        const size_t pn = pfields.size();
        if (pn == 0)
            throw badPacket(QStringLiteral("o pacote não tem campos."));
        QHash<QString, int> byName;  // a hash keeps a packet of many fields cheap
        byName.reserve(qsizetype(pn));
        for (size_t i = 0; i < pn; ++i) {
            if (byName.contains(pfields[i].name))
                throw badPacket(
                    QStringLiteral("o campo \"%1\" aparece mais de uma vez.").arg(pfields[i].name));
            byName.insert(pfields[i].name, int(i));
        }
        const auto& pcells = packet.cells();
        if (pcells.size() % pn != 0)
            throw badPacket(QStringLiteral("os registros não têm %1 valores cada.").arg(pn));
        if (pcells.size() / pn >= kEditBit)
            throw badPacket(QStringLiteral("registros demais."));
        const size_t arenaSize = packet.arena().size();
        if (arenaSize >= kEditBit)
            throw badPacket(QStringLiteral("os valores excedem o tamanho máximo."));
        for (const Cell& c : pcells)
            if (!c.isNull() &&
                (size_t(c.offset) > arenaSize || size_t(c.length) > arenaSize - c.offset))
                throw badPacket(QStringLiteral("um valor aponta para fora dos dados do pacote."));
        return byName;
    }

    // The packet column of each field: declared fields by name (exact, then ignoring case),
    // else the packet's own fields in their order. keepFields tells whether the fields the set
    // has now stay (always for declared ones; for lent ones, when the packet has the same).
    std::vector<int> bindColumns(const DataPacket& packet, const QHash<QString, int>& byName,
                                 bool& keepFields) const {
        const auto& pfields = packet.fields();
        const size_t pn = pfields.size();
        std::vector<int> column;
        keepFields = true;
        if (q.persistent_) {
            for (const auto& f : q.fields_) {
                int found = byName.value(f->FieldName(), -1);
                for (size_t i = 0; i < pn && found < 0; ++i)
                    if (pfields[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0)
                        found = int(i);
                if (found < 0)
                    throw badPacket(QStringLiteral("falta o campo \"%1\".").arg(f->FieldName()));
                column.push_back(found);
            }
            return column;
        }
        keepFields = q.fields_.size() == pn;
        for (size_t i = 0; i < pn && keepFields; ++i)
            keepFields = q.fields_[i]->FieldName() == pfields[i].name &&
                         q.fields_[i]->Size() == pfields[i].size;
        column.resize(pn);
        std::iota(column.begin(), column.end(), 0);
        return column;
    }

    // The ordering for the new data: the current one, carried over to new fields when they
    // still have its fields; nothing when they do not (the ordering is then dropped).
    std::optional<std::vector<int>> orderingFor(const DataPacket& packet, bool keepFields) const {
        if (q.indexFieldNames_.isEmpty())
            return std::vector<int>{};
        if (keepFields)
            return resolveIndex(q.indexFieldNames_);
        const auto& pfields = packet.fields();
        std::vector<int> index;
        for (const QString& part : q.indexFieldNames_.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            int found = -1;
            for (size_t i = 0; i < pfields.size() && found < 0; ++i)
                if (pfields[i].name.compare(part.trimmed(), Qt::CaseInsensitive) == 0)
                    found = int(i);
            if (found < 0)
                return std::nullopt;
            index.push_back(found);
        }
        return index;
    }

    // Replaces the storage with the packet's, in load order: the arena is taken over as it is,
    // the cells too when the columns are the packet's own, else gathered field by field.
    void adopt(DataPacket&& packet, const std::vector<int>& column, bool keepFields) {
        const auto& pfields = packet.fields();
        const size_t pn = pfields.size();
        const size_t n = column.size();
        const size_t rows = packet.cells().size() / pn;
        bool identity = n == pn;
        for (size_t i = 0; i < n && identity; ++i) identity = column[i] == int(i);

        dropBuffer();
        clearStorage();
        if (!keepFields) {
            q.fields_.clear();
            for (size_t i = 0; i < pn; ++i)
                q.fields_.push_back(
                    std::make_unique<TField>(q, int(i), pfields[i].name, pfields[i].size));
        }
        arena = std::move(packet.mutableArena());
        if (identity) {
            loadedCells = std::move(packet.mutableCells());
        } else {
            const auto& pcells = packet.cells();
            loadedCells.resize(rows * n);
            for (size_t r = 0; r < rows; ++r)
                for (size_t f = 0; f < n; ++f)
                    loadedCells[r * n + f] = pcells[r * pn + size_t(column[f])];
            packet.mutableCells().clear();
            packet.mutableCells().shrink_to_fit();
        }
        loadedSlots = uint32_t(rows);
        std::vector<uint32_t> ids(rows);
        std::iota(ids.begin(), ids.end(), 0u);
        order.assign(ids);
    }

    void dropBuffer() {
        buffer.clear();
        modified = false;
    }

    // --- ordering -------------------------------------------------------------------------
    QCollator& coll() {
        if (!collator) {
            collator.emplace(QLocale(QLocale::Portuguese, QLocale::Brazil));
            collator->setCaseSensitivity(Qt::CaseSensitive);
        }
        return *collator;
    }

    std::vector<int> resolveIndex(const QString& names) const {
        std::vector<int> result;
        for (const QString& part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = part.trimmed();
            if (name.isEmpty())
                continue;
            TField* f = q.FindField(name);
            if (!f)
                throw Exception(QStringLiteral("%1: campo \"%2\" não encontrado para ordenação.")
                                    .arg(q.displayName(), name));
            result.push_back(f->Index());
        }
        return result;
    }

    // Ascending and stable by the index fields; null sorts as the empty text, first.
    void sortAll() {
        ++epoch;
        std::vector<uint32_t> ids = order.toVector();
        sortByIndex(ids);
        order.assign(ids);
    }

    // Stable by the index fields; without an index by slot (load order: loaded ids by number,
    // then inserted ones in insertion order).
    void sortByIndex(std::vector<uint32_t>& ids) {
        const size_t n = ids.size();
        if (indexFields.empty()) {
            std::sort(ids.begin(), ids.end());
            return;
        }
        QCollator& c = coll();
        std::vector<std::vector<QCollatorSortKey>> keys(indexFields.size());
        for (size_t k = 0; k < indexFields.size(); ++k) {
            keys[k].reserve(n);
            for (size_t i = 0; i < n; ++i)
                keys[k].push_back(c.sortKey(fromView(bytes(cellsOf(ids[i])[indexFields[k]]))));
        }
        std::vector<uint32_t> idx(n);
        std::iota(idx.begin(), idx.end(), 0u);
        const bool down = q.descending_;
        std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
            for (const auto& column : keys) {
                const int r = column[a].compare(column[b]);
                if (r != 0)
                    return down ? r > 0 : r < 0;
            }
            return false;
        });
        std::vector<uint32_t> sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = ids[idx[i]];
        ids = std::move(sorted);
    }

    int compareSlots(uint32_t a, uint32_t b) {
        QCollator& c = coll();
        for (int f : indexFields) {
            const int r = c.compare(fromView(bytes(cellsOf(a)[f])), fromView(bytes(cellsOf(b)[f])));
            if (r != 0)
                return r;
        }
        return 0;
    }

    // Where a record goes in the current order: after its equals (the index is stable, and a
    // changed record is the latest among them). Without an index it keeps `fallback`.
    size_t placeFor(uint32_t slot, size_t fallback) {
        if (indexFields.empty())
            return std::min(fallback, order.size());
        size_t lo = 0, hi = order.size();
        const int sign = q.descending_ ? -1 : 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (sign * compareSlots(slot, order[mid]) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    int64_t positionOf(uint32_t slot) const { return order.find(slot); }

    void reindexLog() {
        logBySlot.clear();
        for (size_t i = 0; i < log.size(); ++i) logBySlot[log[i].slot] = i;
    }

    void clearStorage() {
        arena.clear();
        arena.shrink_to_fit();
        editArena.clear();
        editArena.shrink_to_fit();
        loadedCells.clear();
        loadedCells.shrink_to_fit();
        addedCells.clear();
        addedCells.shrink_to_fit();
        order.clear();
        gone.clear();
        goneCount = 0;
        revision.clear();
        sortedAll.clear();
        sortedAllValid = false;
        ++dataStamp;
        ++changeStamp;
        loadedSlots = 0;
        endLog();
        cur = -1;
        ++epoch;
    }

    void moveTo(int64_t pos) {
        if (pos == cur)
            return;
        cur = pos;
        send(Notice::RecordChanged);
        fire(q.AfterScroll);
    }

    void checkBrowseMode() {
        if (!editing())
            return;
        q.UpdateRecord();
        if (modified)
            q.Post();
        else
            q.Cancel();
    }
};

// =============================================================================================

TClientDataSet::TClientDataSet(QString name)
    : d(std::make_unique<Impl>(*this)), name_(std::move(name)) {}

TClientDataSet::~TClientDataSet() {
    // Sources outlive their data set often (the form tears down in any order): unlink them
    // without notices, no handler may run against a half-destroyed object.
    for (TDataSource* s : d->sources) s->dataSet_ = nullptr;
}

QString TClientDataSet::displayName() const {
    return name_.isEmpty() ? QStringLiteral("Registro") : name_;
}

TField& TClientDataSet::AddField(const QString& name, int size, const QString& displayLabel,
                                 bool visible) {
    if (Active())
        throw Exception(QStringLiteral("%1: campos só podem ser definidos com o registro fechado.")
                            .arg(displayName()));
    if (!persistent_)
        fields_.clear();  // fields taken from an earlier packet give way to declared ones
    for (const auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            throw Exception(
                QStringLiteral("%1: o campo \"%2\" já existe.").arg(displayName(), name));
    persistent_ = true;
    fields_.push_back(std::make_unique<TField>(*this, int(fields_.size()), name, size));
    TField& f = *fields_.back();
    f.SetDisplayLabel(displayLabel);
    f.SetVisible(visible);
    return f;
}

TField* TClientDataSet::FindField(const QString& name) const {
    for (const auto& f : fields_)
        if (f->FieldName() == name)
            return f.get();
    for (const auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField& TClientDataSet::FieldByName(const QString& name) const {
    if (TField* f = FindField(name))
        return *f;
    throw Exception(QStringLiteral("%1: campo \"%2\" não encontrado.").arg(displayName(), name));
}

// --- data ----------------------------------------------------------------------------------

void TClientDataSet::SetData(const DataPacket& packet) {
    DataPacket copy = packet;
    SetData(std::move(copy));
}

void TClientDataSet::SetDataJson(std::string_view json) {
    SetData(PacketCodec::decodePacket(json));
}

void TClientDataSet::SetData(DataPacket&& packet) {
    // Everything is checked before anything changes: a bad packet leaves the old data.
    const QHash<QString, int> byName = d->checkPacket(packet);
    bool keepFields = true;
    const std::vector<int> columns = d->bindColumns(packet, byName, keepFields);
    std::optional<std::vector<int>> ordering = d->orderingFor(packet, keepFields);

    const bool wasActive = Active();
    d->adopt(std::move(packet), columns, keepFields);
    if (ordering)
        d->indexFields = std::move(*ordering);
    else {
        d->indexFields.clear();
        indexFieldNames_.clear();  // its fields are gone with the old ones
        descending_ = false;
    }
    if (d->filtering() || !d->indexFields.empty())
        d->rebuildView();
    d->cur = d->order.empty() ? -1 : 0;
    bof_ = true;
    eof_ = d->order.empty();

    // Announced also when the set was open already: what follows the state (available actions,
    // pages) depends on whether the new data hold records.
    d->announceState(TDataSetState::dsBrowse);
    d->send(Notice::DataReset);
    if (!wasActive)
        d->fire(AfterOpen);
    d->fire(AfterScroll);
    d->raiseFilterError();
}

DataPacket TClientDataSet::GetData() const {
    std::vector<PacketField> pf;
    pf.reserve(fields_.size());
    for (const auto& f : fields_) pf.push_back(PacketField{f->FieldName(), f->Size()});
    DataPacket packet(std::move(pf));
    if (!Active())
        return packet;
    // The arenas are copied whole (two memcpy) and only the cells are gathered in order:
    // cheaper than copying 1.6 million small values one by one.
    std::string& arena = packet.mutableArena();
    arena.reserve(d->arena.size() + d->editArena.size());
    arena = d->arena;
    const uint32_t editBase = uint32_t(d->arena.size());
    arena.append(d->editArena);
    const size_t n = fields_.size();
    std::vector<Cell>& cells = packet.mutableCells();
    cells.resize(d->order.size() * n);
    Cell* out = cells.data();
    d->order.walk([&](uint32_t slot) {
        const Cell* in = d->cellsOf(slot);
        for (size_t f = 0; f < n; ++f) {
            Cell c = in[f];
            if (!c.isNull() && (c.offset & kEditBit))
                c.offset = (c.offset & ~kEditBit) + editBase;
            *out++ = c;
        }
        return true;
    });
    return packet;
}

std::string TClientDataSet::GetDataJson() const {
    return PacketCodec::encode(GetData());
}

DeltaPacket TClientDataSet::GetDelta() const {
    std::vector<PacketField> pf;
    for (const auto& f : fields_) pf.push_back(PacketField{f->FieldName(), f->Size()});
    DeltaPacket delta(std::move(pf));
    const int n = FieldCount();
    auto addRow = [&](const Cell* cells) {
        DataPacket& rows = delta.rows();
        const size_t r = rows.appendRow();
        for (int f = 0; f < n; ++f)
            if (!cells[f].isNull())
                rows.setValue(r, f, d->bytes(cells[f]));
        return int64_t(r);
    };
    for (const Impl::Change& c : d->log) {
        switch (c.kind) {
            case Impl::Kind::Inserted:
                delta.addChange({DeltaPacket::Op::Insert, -1, addRow(d->cellsOf(c.slot))});
                break;
            case Impl::Kind::Modified: {
                const int64_t oldRow = addRow(c.original.data());
                delta.addChange({DeltaPacket::Op::Modify, oldRow, addRow(d->cellsOf(c.slot))});
                break;
            }
            case Impl::Kind::Deleted:
                delta.addChange({DeltaPacket::Op::Delete, addRow(c.original.data()), -1});
                break;
        }
    }
    return delta;
}

int TClientDataSet::GetChangeCount() const {
    return int(d->log.size());
}

void TClientDataSet::MergeChangeLog() {
    d->endLog();
}

void TClientDataSet::CancelUpdates() {
    if (d->editing())
        Cancel();
    if (d->log.empty())
        return;
    const int64_t oldPos = d->cur;
    const int64_t oldSlot =
        d->cur >= 0 && d->cur < int64_t(d->order.size()) ? int64_t(d->order[size_t(d->cur)]) : -1;
    const size_t n = fields_.size();
    for (const Impl::Change& c : d->log) {
        if (c.kind != Impl::Kind::Inserted)
            std::copy(c.original.begin(), c.original.begin() + int64_t(n), d->cellsOf(c.slot));
        d->markGone(c.slot, c.kind == Impl::Kind::Inserted);
        d->touch(c.slot);
    }
    d->sortedAllValid = false;  // values of the index may have gone back
    if (d->filtering()) {
        // The records come back as they were: the filter decides anew which are shown.
        d->endLog();
        d->rebuildView();
    } else {
        // The order from before the first change; records inserted since are simply not in it.
        d->order = std::move(*d->baseOrder);
        const bool resort = d->baseEpoch != d->epoch;  // ordered differently meanwhile
        d->endLog();
        if (resort)
            d->sortAll();
    }
    int64_t pos = oldSlot >= 0 ? d->positionOf(uint32_t(oldSlot)) : -1;
    if (pos < 0)
        pos = d->order.empty() ? -1 : std::clamp<int64_t>(oldPos, 0, int64_t(d->order.size()) - 1);
    bof_ = d->order.empty();
    eof_ = d->order.empty();
    d->cur = pos;
    d->announceState(TDataSetState::dsBrowse);  // the data went back: records may be gone or back
    d->send(Notice::DataReset);
    const int64_t newSlot = pos >= 0 ? int64_t(d->order[size_t(pos)]) : -1;
    if (newSlot != oldSlot || pos != oldPos)
        d->fire(AfterScroll);
    d->raiseFilterError();
}

void TClientDataSet::CreateDataSet() {
    if (fields_.empty())
        throw Exception(QStringLiteral("%1: não há campos definidos.").arg(displayName()));
    const bool wasActive = Active();
    d->dropBuffer();
    d->clearStorage();
    bof_ = eof_ = true;
    d->announceState(TDataSetState::dsBrowse);
    d->send(Notice::DataReset);
    if (!wasActive)
        d->fire(AfterOpen);
    d->fire(AfterScroll);
}

void TClientDataSet::EmptyDataSet() {
    if (!Active())
        return;
    checkWritable();
    d->dropBuffer();
    d->clearStorage();
    bof_ = eof_ = true;
    d->announceState(TDataSetState::dsBrowse);
    d->send(Notice::DataReset);
    d->fire(AfterScroll);
}

void TClientDataSet::Close() {
    if (!Active())
        return;
    d->dropBuffer();
    d->clearStorage();
    bof_ = eof_ = true;
    d->setState(TDataSetState::dsInactive);
    d->send(Notice::DataReset);
    d->fire(AfterClose);
}

// --- ordering ------------------------------------------------------------------------------

void TClientDataSet::SetIndexFieldNames(const QString& names, bool descending) {
    std::vector<int> index = d->resolveIndex(names);  // raises before anything changes
    if (Active())
        d->checkBrowseMode();
    indexFieldNames_ = names;
    descending_ = descending && !index.empty();
    d->indexFields = std::move(index);
    d->sortedAllValid = false;
    ++d->changeStamp;
    if (!Active())
        return;
    const int64_t slot = d->cur >= 0 ? int64_t(d->order[size_t(d->cur)]) : -1;
    d->sortAll();
    if (slot >= 0)
        d->cur = d->positionOf(uint32_t(slot));
    d->send(Notice::DataReset);
}

// --- filter --------------------------------------------------------------------------------

void TClientDataSet::SetFiltered(bool on) {
    if (filtered_ == on)
        return;
    filtered_ = on;
    Refilter();
}

void TClientDataSet::Refilter() {
    if (!Active())
        return;
    d->checkBrowseMode();
    const int64_t oldPos = d->cur;
    const int64_t oldSlot =
        d->cur >= 0 && d->cur < int64_t(d->order.size()) ? int64_t(d->order[size_t(d->cur)]) : -1;
    d->rebuildView();
    afterRefilter(oldPos, oldSlot);
}

void TClientDataSet::ShowFiltered(const std::vector<uint32_t>& ids) {
    if (!Active())
        return;
    d->checkBrowseMode();
    filtered_ = true;
    const int64_t oldPos = d->cur;
    const int64_t oldSlot =
        d->cur >= 0 && d->cur < int64_t(d->order.size()) ? int64_t(d->order[size_t(d->cur)]) : -1;
    const uint32_t count = d->slotCount();
    std::vector<uint32_t> shown;
    shown.reserve(ids.size());
    for (uint32_t s : ids)
        if (s < count && !d->isGone(s))
            shown.push_back(s);
    d->order.assign(shown);
    ++d->epoch;
    afterRefilter(oldPos, oldSlot);
}

std::vector<uint32_t> TClientDataSet::FilterCandidates() const {
    if (!Active())
        return {};
    return d->candidates();
}

std::vector<uint32_t> TClientDataSet::ShownRecordIds() const {
    return Active() ? d->order.toVector() : std::vector<uint32_t>{};
}

void TClientDataSet::afterRefilter(int64_t oldPos, int64_t oldSlot) {
    int64_t pos = oldSlot >= 0 ? d->positionOf(uint32_t(oldSlot)) : -1;
    if (pos < 0)
        pos = d->order.empty() ? -1 : 0;
    d->cur = pos;
    bof_ = pos <= 0;
    eof_ = d->order.empty();
    // Records came or went from view, like a reload: what depends on an empty set follows.
    d->announceState(TDataSetState::dsBrowse);
    d->send(Notice::DataReset);
    const int64_t newSlot = pos >= 0 ? int64_t(d->order[size_t(pos)]) : -1;
    if (newSlot != oldSlot || pos != oldPos)
        d->fire(AfterScroll);
    d->raiseFilterError();
}

// --- navigation ----------------------------------------------------------------------------

int TClientDataSet::RecordCount() const {
    if (d->view.active && d->view.count >= 0)
        return int(d->view.count);
    return Active() ? int(d->viewCount()) : 0;
}

int TClientDataSet::RecNo() const {
    // A record outside the set is shown while the set may be closed (its load under way).
    if (d->view.active && d->view.values)
        return int(d->view.row + 1);
    if (!Active())
        return 0;
    if (d->view.active)
        return int(d->view.row + 1);
    return d->viewCount() == 0 ? 0 : int(d->cur + 1);
}

void TClientDataSet::SetRecNo(int recNo) {
    if (!Active())
        return;
    d->checkBrowseMode();
    const int64_t count = int64_t(d->order.size());
    if (count == 0)
        return;
    bof_ = eof_ = false;
    d->moveTo(std::clamp<int64_t>(recNo, 1, count) - 1);
}

void TClientDataSet::First() {
    if (!Active())
        return;
    d->checkBrowseMode();
    bof_ = true;
    eof_ = d->order.empty();
    if (!d->order.empty())
        d->moveTo(0);
}

void TClientDataSet::Last() {
    if (!Active())
        return;
    d->checkBrowseMode();
    eof_ = true;
    bof_ = d->order.empty();
    if (!d->order.empty())
        d->moveTo(int64_t(d->order.size()) - 1);
}

void TClientDataSet::Next() {
    if (!Active())
        return;
    d->checkBrowseMode();
    if (d->order.empty() || d->cur + 1 >= int64_t(d->order.size())) {
        eof_ = true;
        return;
    }
    bof_ = eof_ = false;
    d->moveTo(d->cur + 1);
}

void TClientDataSet::Prior() {
    if (!Active())
        return;
    d->checkBrowseMode();
    if (d->order.empty() || d->cur <= 0) {
        bof_ = true;
        return;
    }
    bof_ = eof_ = false;
    d->moveTo(d->cur - 1);
}

bool TClientDataSet::Locate(const QString& fieldName, const QString& value, LocateOptions options) {
    const TField& field = FieldByName(fieldName);
    if (!Active())
        return false;
    d->checkBrowseMode();
    const int f = field.Index();
    const Qt::CaseSensitivity cs =
        options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QByteArray utf8 = value.toUtf8();
    const std::string_view wanted(utf8.constData(), size_t(utf8.size()));
    const bool wantedAscii = isAscii(wanted);
    const size_t pos = d->order.walk([&](uint32_t slot) {
        const std::string_view v = d->bytes(d->cellsOf(slot)[f]);  // null reads as empty
        if (!options.caseInsensitive && !options.partialKey)
            return v != wanted;  // byte equality of UTF-8 is text equality
        if (!options.partialKey && wantedAscii && isAscii(v))
            return !equalAsciiIgnoringCase(v, wanted);  // codes: no text built per record
        const QString text = fromView(v);
        return !(options.partialKey ? text.startsWith(value, cs) : text.compare(value, cs) == 0);
    });
    if (pos == d->order.size())
        return false;
    bof_ = eof_ = false;
    d->moveTo(int64_t(pos));
    return true;
}

// --- editing -------------------------------------------------------------------------------

void TClientDataSet::Edit() {
    checkWritable();
    if (!Active())
        throw Exception(QStringLiteral("%1: o registro não está aberto.").arg(displayName()));
    if (d->editing())
        return;
    if (d->order.empty()) {
        // Nothing to change: the edit starts a new record, where what is typed goes.
        Append();
        return;
    }
    d->fire(BeforeEdit);
    const uint32_t slot = d->order[size_t(d->cur)];
    d->buffer.resize(fields_.size());
    for (int f = 0; f < FieldCount(); ++f) d->buffer[size_t(f)] = d->stored(slot, f);
    d->modified = false;
    d->setState(TDataSetState::dsEdit);
    d->fire(AfterEdit);
}

void TClientDataSet::Insert() {
    beginInsert(false);
}

void TClientDataSet::Append() {
    beginInsert(true);
}

// A new empty record before the current one, or after the last.
void TClientDataSet::beginInsert(bool atEnd) {
    checkWritable();
    if (!Active())
        throw Exception(QStringLiteral("%1: o registro não está aberto.").arg(displayName()));
    d->checkBrowseMode();
    d->fire(BeforeInsert);
    d->slotBeforeInsert = d->cur >= 0 ? int64_t(d->order[size_t(d->cur)]) : -1;
    d->cur = atEnd ? int64_t(d->order.size()) : std::max<int64_t>(d->cur, 0);
    d->buffer.assign(fields_.size(), std::nullopt);
    d->modified = false;
    bof_ = eof_ = false;
    d->setState(TDataSetState::dsInsert);
    d->send(Notice::DataReset);
    d->fire(AfterInsert);
    d->fire(AfterScroll);
}

void TClientDataSet::UpdateRecord() {
    if (!d->editing())
        return;
    const std::vector<TDataSource*> snapshot = d->sources;
    for (TDataSource* s : snapshot)
        if (std::find(d->sources.begin(), d->sources.end(), s) != d->sources.end())
            s->updateData();
}

bool TClientDataSet::Modified() const {
    return d->editing() && d->modified;
}

void TClientDataSet::Post() {
    if (!d->editing())
        throw Exception(QStringLiteral("%1: o registro não está em edição nem em inclusão.")
                            .arg(displayName()));
    UpdateRecord();
    d->fire(BeforePost);
    if (!d->editing())
        return;  // the handler cancelled
    const size_t n = fields_.size();
    bool reset = false;
    if (d->inserting()) {
        std::vector<Cell> cells(n);
        for (size_t f = 0; f < n; ++f) cells[f] = d->store(d->buffer[f]);
        const uint32_t slot = d->loadedSlots + uint32_t(d->addedCells.size() / n);
        d->startLog();
        d->addedCells.insert(d->addedCells.end(), cells.begin(), cells.end());
        const size_t pos = d->placeFor(slot, size_t(d->cur));
        d->order.insert(pos, slot);
        d->cur = int64_t(pos);
        d->logChange(slot, Impl::Kind::Inserted, {});
        d->touch(slot);
        d->placeInSortedAll(slot, false);
        reset = true;
    } else {
        const uint32_t slot = d->order[size_t(d->cur)];
        Cell* cells = d->cellsOf(slot);
        std::vector<size_t> changed;
        for (size_t f = 0; f < n; ++f) {
            const Cell c = cells[f];
            const std::optional<QString>& b = d->buffer[f];
            const bool same =
                c.isNull() ? !b.has_value() : (b.has_value() && fromView(d->bytes(c)) == *b);
            if (!same)
                changed.push_back(f);
        }
        if (!changed.empty()) {
            std::vector<Cell> newCells(changed.size());
            for (size_t i = 0; i < changed.size(); ++i)
                newCells[i] = d->store(d->buffer[changed[i]]);
            cells = d->cellsOf(slot);
            if (!d->logBySlot.count(slot))
                d->logChange(slot, Impl::Kind::Modified, std::vector<Cell>(cells, cells + n));
            for (size_t i = 0; i < changed.size(); ++i) cells[changed[i]] = newCells[i];
            d->touch(slot);
            if (!d->indexFields.empty()) {
                const bool keyChanged = std::any_of(changed.begin(), changed.end(), [&](size_t f) {
                    return std::find(d->indexFields.begin(), d->indexFields.end(), int(f)) !=
                           d->indexFields.end();
                });
                if (keyChanged) {
                    d->placeInSortedAll(slot, true);
                    d->order.erase(size_t(d->cur));
                    const size_t pos = d->placeFor(slot, size_t(d->cur));
                    d->order.insert(pos, slot);
                    d->cur = int64_t(pos);
                    reset = true;
                }
            }
        }
    }
    d->dropBuffer();
    d->setState(TDataSetState::dsBrowse);
    d->send(reset ? Notice::DataReset : Notice::RecordChanged);
    d->fire(AfterPost);
}

void TClientDataSet::Cancel() {
    if (!d->editing())
        return;
    d->fire(BeforeCancel);
    if (!d->editing())
        return;
    const bool wasInsert = d->inserting();
    d->dropBuffer();
    if (wasInsert) {
        int64_t pos = d->slotBeforeInsert >= 0 ? d->positionOf(uint32_t(d->slotBeforeInsert)) : -1;
        if (pos < 0)
            pos = d->order.empty() ? -1 : std::min<int64_t>(d->cur, int64_t(d->order.size()) - 1);
        d->cur = pos;
        bof_ = eof_ = d->order.empty();
    }
    d->setState(TDataSetState::dsBrowse);
    d->send(wasInsert ? Notice::DataReset : Notice::RecordChanged);
    d->fire(AfterCancel);
    if (wasInsert)
        d->fire(AfterScroll);
}

void TClientDataSet::Delete() {
    checkWritable();
    if (!Active())
        throw Exception(QStringLiteral("%1: o registro não está aberto.").arg(displayName()));
    if (d->inserting()) {
        Cancel();
        return;
    }
    if (d->order.empty())
        throw Exception(QStringLiteral("%1: não há registro para excluir.").arg(displayName()));
    d->fire(BeforeDelete);
    if (d->order.empty())
        return;
    const size_t n = fields_.size();
    const uint32_t slot = d->order[size_t(d->cur)];
    const auto it = d->logBySlot.find(slot);
    if (it == d->logBySlot.end()) {
        const Cell* cells = d->cellsOf(slot);
        d->logChange(slot, Impl::Kind::Deleted, std::vector<Cell>(cells, cells + n));
    } else if (d->log[it->second].kind == Impl::Kind::Inserted) {
        // Inserted and deleted before anyone saw it: nothing to send.
        d->log.erase(d->log.begin() + int64_t(it->second));
        d->reindexLog();
        if (d->log.empty())
            d->endLog();
    } else {
        d->log[it->second].kind =
            Impl::Kind::Deleted;  // keeps the values from before the modification
    }
    d->order.erase(size_t(d->cur));
    d->markGone(slot, true);
    d->dropBuffer();
    if (d->order.empty()) {
        d->cur = -1;
        bof_ = eof_ = true;
    } else {
        d->cur = std::min<int64_t>(d->cur, int64_t(d->order.size()) - 1);
        bof_ = eof_ = false;
    }
    d->setState(TDataSetState::dsBrowse);
    d->send(Notice::DataReset);
    d->fire(AfterDelete);
    d->fire(AfterScroll);
}

void TClientDataSet::DisableControls() {
    ++disableCount_;
}

void TClientDataSet::EnableControls() {
    if (disableCount_ == 0)
        return;
    if (--disableCount_ > 0)
        return;
    const bool reset = d->pendingReset;
    d->pendingReset = d->pendingRecord = false;
    d->send(reset ? Notice::DataReset : Notice::RecordChanged);
}

// --- view access ---------------------------------------------------------------------------

QString TClientDataSet::DisplayTextAt(int row, int fieldIndex) const {
    if (!Active() || row < 0 || row >= d->viewCount() || fieldIndex < 0 ||
        fieldIndex >= FieldCount())
        return {};
    Impl::View v;
    v.active = true;
    v.row = row;
    v.fromBuffer = d->rowIsBuffer(row);
    if (!v.fromBuffer)
        v.slot = d->slotAt(row);
    Impl::ViewGuard guard(*d, v);
    return fields_[size_t(fieldIndex)]->DisplayText();
}

QString TClientDataSet::DisplayTextOf(const std::vector<std::optional<QString>>& values, int row,
                                      int recordCount, int fieldIndex) const {
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    Impl::View v;
    v.active = true;
    v.row = row;
    v.values = &values;
    v.count = recordCount;
    Impl::ViewGuard guard(*d, v);
    return fields_[size_t(fieldIndex)]->DisplayText();
}

// The stored records, also while a load opens the set and filters them (still inactive then).
int TClientDataSet::RecordIdLimit() const {
    return int(d->slotCount());
}

int TClientDataSet::RecordIdAt(int row) const {
    if (!Active() || row < 0 || row >= d->viewCount() || d->rowIsBuffer(row))
        return -1;
    return int(d->slotAt(row));
}

int TClientDataSet::CurrentRecordId() const {
    if (d->view.active)
        return d->view.values || d->view.fromBuffer ? -1 : int(d->view.slot);
    if (!Active() || d->editing() || d->order.empty() || d->cur < 0)
        return -1;
    return int(d->order[size_t(d->cur)]);
}

uint64_t TClientDataSet::DataStamp() const {
    return d->dataStamp;
}

uint64_t TClientDataSet::ChangeStamp() const {
    return d->changeStamp;
}

uint32_t TClientDataSet::RecordRevision(int id) const {
    return id >= 0 && size_t(id) < d->revision.size() ? d->revision[size_t(id)] : 0;
}

void TClientDataSet::ReadRecord(int id, const std::function<void()>& read) const {
    if (id < 0 || uint32_t(id) >= d->slotCount())
        return;
    Impl::View v;
    v.active = true;
    v.slot = uint32_t(id);
    v.count = d->liveCount();
    Impl::ViewGuard guard(*d, v);
    read();
}

std::optional<QString> TClientDataSet::ValueAt(int row, int fieldIndex) const {
    if (!Active() || row < 0 || row >= d->viewCount() || fieldIndex < 0 ||
        fieldIndex >= FieldCount())
        return std::nullopt;
    if (d->rowIsBuffer(row))
        return d->buffer[size_t(fieldIndex)];
    return d->stored(d->slotAt(row), fieldIndex);
}

std::optional<QString> TClientDataSet::fieldValue(int fieldIndex) const {
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return std::nullopt;
    // A view's row (also the filter's, while a load opens the record set).
    if (d->view.active) {
        if (d->view.values)
            return size_t(fieldIndex) < d->view.values->size()
                       ? (*d->view.values)[size_t(fieldIndex)]
                       : std::nullopt;
        if (d->view.fromBuffer)
            return d->buffer[size_t(fieldIndex)];
        return d->stored(d->view.slot, fieldIndex);
    }
    if (!Active())
        return std::nullopt;
    if (d->editing())
        return d->buffer[size_t(fieldIndex)];
    if (d->order.empty() || d->cur < 0)
        return std::nullopt;
    return d->stored(d->order[size_t(d->cur)], fieldIndex);
}

void TClientDataSet::setFieldValue(int fieldIndex, const std::optional<QString>& value) {
    checkWritable();
    TField& field = Fields(fieldIndex);
    if (!d->editing())
        throw Exception(QStringLiteral("%1: o registro não está em edição nem em inclusão; o campo "
                                       "\"%2\" não pode ser alterado.")
                            .arg(displayName(), field.FieldName()));
    d->buffer[size_t(fieldIndex)] = value;
    d->modified = true;
    d->send(Notice::FieldChanged, &field);
}

void TClientDataSet::attach(TDataSource* source) {
    if (std::find(d->sources.begin(), d->sources.end(), source) == d->sources.end())
        d->sources.push_back(source);
}

void TClientDataSet::detach(TDataSource* source) {
    std::erase(d->sources, source);
}

size_t TClientDataSet::memoryUsage() const {
    size_t log = d->log.capacity() * sizeof(Impl::Change) + d->logBySlot.size() * 32;
    for (const Impl::Change& c : d->log) log += c.original.capacity() * sizeof(Cell);
    size_t fields = 0;
    for (const auto& f : fields_) fields += sizeof(TField) + size_t(f->FieldName().capacity()) * 2;
    return sizeof(*this) + sizeof(Impl) + d->gone.capacity() / 8 + d->arena.capacity() +
           d->editArena.capacity() +
           (d->loadedCells.capacity() + d->addedCells.capacity()) * sizeof(Cell) +
           d->order.memoryBytes() + d->buffer.capacity() * sizeof(std::optional<QString>) + log +
           fields;
}
