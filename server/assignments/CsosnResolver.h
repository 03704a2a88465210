#pragma once

#include "DataPacket.h"

#include <QString>

class Store;

// Which assignment applies to each item of an invoice (ResolveFields): the candidates are the
// rules of the item's company, registration, direction, operation type and interstate flag
// whose product is the item's or none and whose fiscal group is the product's or none. Of
// those whose validity window holds the item's date the most specific wins (product and group,
// product, group, every product); the key and the windows leave at most one per level on a
// date. Every other candidate is listed with why it lost; an item without a rule gets a row
// saying so, an invalid item a row with the reason.
//
// Every item of a call is answered from one query, run once per distinct item key (the date
// aside), so that one snapshot of the store answers the whole call.
class CsosnResolver {
public:
    // The items a call may carry: a larger call is refused whole, with the limit in the message.
    static constexpr size_t kMaxItems = 50000;

    // A packet that is not a packet of items (a field missing): the call's parameter is wrong.
    struct MalformedItems {
        QString message;
    };

    explicit CsosnResolver(Store& store) : store_(store) {}

    // The answer packet (ResolveFields::answerFields). Raises MalformedItems, Exception for a
    // call over the limit, StoreError.
    DataPacket resolve(const DataPacket& items);

private:
    Store& store_;
};
