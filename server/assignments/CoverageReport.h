#pragma once

#include "CoverageFields.h"
#include "DataPacket.h"

#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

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
// The findings are handed on as the database gives them, in answer order, so that a report of
// many registrations × products is never whole in memory: S and T come from one pass over the
// products (ordered by list), I and V from theirs, C from a second pass over the products (only
// on a date on which the classification is required).
class CoverageReport {
public:
    // One finding: its values in CoverageFields order, UTF-8, std::nullopt for null. The views
    // hold only while the handler runs.
    using Finding = std::array<std::optional<std::string_view>, CoverageFields::Count>;
    using FindingHandler = std::function<void(const Finding&)>;

    explicit CoverageReport(Store& store) : store_(store) {}

    // Raises Exception naming an unknown company, registration or operation type, a direction
    // other than E or S, or a date that is not a YYYY-MM-DD date; such a refusal comes before
    // the first finding. What onFinding raises stops the report and passes on.
    void each(const QString& company, const QString& registration, const QString& direction,
              const QString& operationType, const QString& date, const FindingHandler& onFinding);

    // The findings of each() as one packet.
    DataPacket read(const QString& company, const QString& registration, const QString& direction,
                    const QString& operationType, const QString& date);

private:
    void checkFilter(const QString& company, const QString& registration, const QString& direction,
                     const QString& operationType);

    Store& store_;
};
