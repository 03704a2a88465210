#pragma once

// The entry routines of the CSOSN package (libcsosn), exported under their plain names.
extern "C" {
// The host's entry into the package: opens the CSOSN screen.
void IniProc();
// Creates the one screen window if none exists, and shows it in its normal size.
void CriaCSOSN();
}
