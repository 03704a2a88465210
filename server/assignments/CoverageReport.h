#pragma once

#include "DataPacket.h"

#include <QDate>
#include <QString>

class Store;

// GetCoberturaCSOSN: what the assignments of a header filter leave uncovered or at risk on a
// date, as a packet of CoverageFields. Each list is one set-based statement over the store,
// whatever the number of products:
//   S, T, C  every registration of the filter × interstate flag × product (no commission item),
//            with the assignment that applies to it found at each level of precedence at once
//            (produto e grupo > produto > grupo fiscal > todos, the window holding the date);
//   I        the filter's assignments, still in force on or after the date, that name a
//            commission item, a product outside the assignment's group, or a group without
//            products;
//   V        the filter's assignments whose last day falls within the next kEndingDays, with
//            what follows them.
class CoverageReport {
public:
    explicit CoverageReport(Store& store) : store_(store) {}

    // Raises Exception naming an unknown company, registration or operation type, a direction
    // other than E or S, or a date that is not a YYYY-MM-DD date.
    DataPacket read(const QString& company, const QString& registration, const QString& direction,
                    const QString& operationType, const QString& date);

private:
    void checkFilter(const QString& company, const QString& registration, const QString& direction,
                     const QString& operationType);

    Store& store_;
};
