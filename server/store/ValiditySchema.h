#pragma once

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

}  // namespace ValiditySchema
