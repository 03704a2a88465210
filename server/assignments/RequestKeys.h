#pragma once

#include "PacketCodec.h"

#include <QString>
#include <optional>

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

// Inside the change's transaction: keeps outcome for key. Raises Taken when another call with
// the same key was stored first (the transaction must then roll back); StoreError otherwise.
void keep(Store& store, const QString& key, const QString& user,
          const PacketCodec::ServerResult& outcome);

struct Taken {};

// Deletes outcomes past kKeepHours; at most once every few minutes per process.
void purgeOld(Store& store);

}  // namespace RequestKeys
