#pragma once

#include <cstdio>

class Store;
struct ServerOptions;

// The administrator's commands of csosn-server: "user ..." manages the users, "audit --csv"
// writes the history, "tables ..." imports and lists the official reference tables, "import"
// reads a CSV file of assignments. They print their result to out and their refusals as
// Exception.
namespace AdminCommands {

int user(Store& store, const ServerOptions& options, FILE* out);
int audit(Store& store, const ServerOptions& options, FILE* out);
int tables(Store& store, const ServerOptions& options, FILE* out);
// Prints the import's report (line, situation, reason) and its summary; 1 when a line is in
// error, and nothing stored then.
int import(Store& store, const ServerOptions& options, FILE* out);

}  // namespace AdminCommands
