#pragma once

class Store;

// Demonstration data that looks like a real small business: three companies with state
// registrations of both person types, operation types for entry and exit, a three-level
// product tree (with commission items that the screen never offers), ten fiscal groups,
// about forty CSOSN assignments (the exits with their IBS/CBS classification, from a few rows
// of the official tables) and a few fiscal document items that use some of them.
namespace DemoData {

// Fills an empty database whose schema exists; returns false (and writes nothing) when the
// reference tables already hold data.
bool fill(Store& store);

}  // namespace DemoData
