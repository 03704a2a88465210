#pragma once

#include "PacketCodec.h"
#include "SqlArg.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class Store;

// The outcomes of keyed writes: a client that sends SetCSOSN with a request key of its own
// choosing (HTTP header Idempotency-Key) may send it again when the answer was lost, and gets
// the first outcome instead of a second application or a refusal about its own change. The
// outcome is written in the change's own transaction, so that it exists exactly when the
// change does, and kept kKeepHours.
namespace RequestKeys {

constexpr int kKeepHours = 24;
constexpr int kMaxLength = 128;

// A key a client may choose: 1 to kMaxLength of letters, digits and - _ . :
bool valid(const QString& key);

struct Stored {
    QString user;                       // who made the call
    PacketCodec::ServerResult outcome;  // what it answered
};

// The outcome kept for key, if any (older than kKeepHours counts as none).
std::optional<Stored> find(Store& store, const QString& key);

// Inside the change's transaction, first: keeps outcome for key. Raises Taken when the key's
// outcome is kept already (a repeat, or another call with the same key that was stored first:
// the transaction must then roll back, and find() tells that outcome); StoreError otherwise.
void keep(Store& store, const QString& key, const QString& user,
          const PacketCodec::ServerResult& outcome);

struct Taken {};

// The outcome of a keyed write kept by the change's own statement (PostgreSQL, one change that
// is one statement): a part of that statement that writes the key's row only when the change
// changed a row, so that the key costs no round trip of its own. A key kept already makes the
// statement fail as a whole (a unique violation), nothing applied.
class KeptWithChange {
public:
    KeptWithChange(const QString& key, const QString& user,
                   const PacketCodec::ServerResult& outcome);

    // "k AS (INSERT INTO REQUISICAO ... SELECT ... FROM c LIMIT 1)", for
    // AuditTrail::Row::withChange's alsoFromChange; c is the change's part.
    static const QString& sql();
    // Its parameters, viewing this object's texts.
    void appendArgs(std::vector<SqlArg>& args) const;

private:
    std::string key_, user_, when_, outcome_;
};

// Deletes outcomes past kKeepHours; at most once every few minutes per process.
void purgeOld(Store& store);

}  // namespace RequestKeys
