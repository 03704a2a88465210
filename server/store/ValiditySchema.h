#pragma once

#include <QString>
#include <QStringList>

class Store;

// The validity window of the assignments (INCIDCSOSN.DTINIVIG, DTFIMVIG: null start = since
// always, null end = open) and of their history rows, added to a schema that lacks them with
// every existing row kept without dates; and the rule that two assignments of one key never
// hold on the same day.
//
// Rows without dates keep the unique key they always had: UQ_INCIDCSOSN_VIGENCIA is the key
// plus both dates, each read as a value of its own when null, so two dateless rows of a key
// collide exactly as before (a duplicate, "CSOSN_cad"/"CSOSN_cadA"). Rows with dates may share a
// key when their windows do not overlap. PostgreSQL enforces that in the database, with an
// exclusion constraint over the key and daterange(start, end) (btree_gist), so that writers of
// several server processes cannot both win; SQLite has no such constraint and one writer at a
// time, so the writer checks inside its transaction (CsosnWriter).
namespace ValiditySchema {

// Creates or completes what is missing; call inside Store::write, after the tables exist.
void apply(Store& store);

// PostgreSQL: the hash of an assignment's whole key (company, direction twice, operation type,
// registration, product or '', group or '', interstate flag) that leads the exclusion
// constraint, over the eight texts given. Over an assignment's columns (keyColumns) it is the
// constraint's own expression: a query that compares it with the hash of the key it looks
// for finds the key's rows through that index in one short search. Without it the planner may
// take that index for a search on the key's columns alone, which has to walk much of it.
QString keyHash(const QStringList& parts);
// The key's eight columns, of the table alias given (none: unqualified).
QStringList keyColumns(const QString& alias = {});

}  // namespace ValiditySchema
