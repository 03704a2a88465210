#pragma once

#include "DataPacket.h"
#include "SqlRow.h"

#include <QString>

class Store;

// GetCSOSN: the assignments of one company, registration ("T" = every registration),
// direction and operation type, with the product and fiscal group names joined in, as a packet
// with the sixteen fields of the screen's record set, ordered by registration, product tree
// code and number.
class CsosnReader {
public:
    explicit CsosnReader(Store& store) : store_(store) {}

    DataPacket read(const QString& company, const QString& registration, const QString& direction,
                    const QString& operationType);
    // The same rows handed to onRow one by one as the database gives them (columns in packet
    // order), never all of them in memory at once: an answer is written from them as they come.
    void each(const QString& company, const QString& registration, const QString& direction,
              const QString& operationType, const SqlRowHandler& onRow);

    // The SELECT, with six positional parameters: company, registration, registration again
    // (compared with 'T'), direction twice (assignment and operation type), operation type.
    static const QString& selectSql();

private:
    Store& store_;
};
