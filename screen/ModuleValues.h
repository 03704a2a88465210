#pragma once

#include <QString>

class TfrmCSOSN;

// The module-level working values of the CSOSN package, shared by the handlers of the one
// screen instance. They have plain (unmangled) names so the package exports them as such.
extern "C" {
extern TfrmCSOSN* frmCSOSN;  // the screen; only boStCriado tells whether it is usable
extern bool boStCriado;      // the screen object exists
extern bool boAtualiza;      // a Verificar reload is running
extern QString stGrupoFisOld;
extern QString stGrupoFisNew;
extern QString stGrupoFis;
extern QString stProdOld;
extern QString stProdNew;
extern QString stProduto;
}

namespace ModuleValues {
// Run when the package is loaded: the six texts emptied, then both flags cleared.
void Initialize();
// Run when the package is unloaded: the six texts emptied; the flags and the screen untouched.
void Finalize();
}  // namespace ModuleValues
