#pragma once

#include <cstdio>

class Store;
struct ServerOptions;

// "coverage": the coverage report of a header filter on a date (CoverageReport), to out as
// text, each list with its count and its rows, or as CSV (the screen's: BOM, ";", CRLF), one
// line per finding under a heading. Refusals (an unknown company, ...) raise Exception.
namespace CoverageCommand {

int run(Store& store, const ServerOptions& options, FILE* out);

}  // namespace CoverageCommand
