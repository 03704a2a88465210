#pragma once

#include "PacketCodec.h"

#include <QByteArray>
#include <QString>

class CsosnWriter;
class Store;

// ImportCSOSN: reads a CSV file of assignments as the screen's export writes it (ExportColumns)
// into one header filter, and reports what each data line would do; on request stores all of
// it through the writer, in one transaction with its history rows.
//
// The file's columns hold the grid's texts; the filter places what they lack: the company,
// direction and operation type always, the registration for a line without one (none when the
// filter has every registration, "T"). A line is matched to a stored assignment of the filter
// by its key: registration, product (by its tree code), fiscal group, interstate flag and
// validity window. A match whose CSOSN and IBS/CBS codes are the line's is "sem mudança", one
// that differs an alteration of those codes (a column missing from the file keeps the stored
// codes), a line without a match an insertion. Nothing is deleted.
//
// A line is in error when a value is none of the forms its column takes, a reference is not
// stored (registration, product, group), the writer's checks refuse the row (SetCSOSN's, run
// on the same rows: CsosnWriter::refusals), it repeats the key of an earlier line, or its window
// overlaps another assignment of the same parameters, stored or in the file.
class CsosnImport {
public:
    CsosnImport(Store& store, CsosnWriter& writer) : store_(store), writer_(writer) {}

    struct Filter {
        QString company;
        QString registration;  // "T": every line names its own
        QString direction;
        QString operationType;
    };

    // The report packet (ImportReport) with ok true; with apply and no line in error, everything
    // stored first. ok false, nothing stored, when apply meets a line in error (the message
    // names the first one and counts them), when the file cannot be read at all (not text, no
    // heading of the export) or when the filter names no stored company, registration or
    // operation type. text: the file's bytes, UTF-8 with or without its mark (or the Windows
    // code page).
    PacketCodec::ServerResult run(const QByteArray& text, const Filter& filter, bool apply,
                                  const QString& who);

private:
    Store& store_;
    CsosnWriter& writer_;
};
