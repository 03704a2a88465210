#include "ModuleValues.h"

extern "C" {
TfrmCSOSN* frmCSOSN = nullptr;
bool boStCriado = false;
bool boAtualiza = false;
QString stGrupoFisOld;
QString stGrupoFisNew;
QString stGrupoFis;
QString stProdOld;
QString stProdNew;
QString stProduto;
}

namespace {

// Defined after the values in this file, so that it is destroyed before them whatever order the
// package's files are initialized in: on unload the texts are emptied while they still exist.
struct ValuesLifetime {
    ValuesLifetime() { ModuleValues::Initialize(); }
    ~ValuesLifetime() { ModuleValues::Finalize(); }
};
const ValuesLifetime valuesLifetime;

}  // namespace

namespace ModuleValues {

void Initialize() {
    stGrupoFisOld.clear();
    stGrupoFisNew.clear();
    stGrupoFis.clear();
    stProduto.clear();
    stProdOld.clear();
    stProdNew.clear();
    boStCriado = false;
    boAtualiza = false;
}

void Finalize() {
    stProduto.clear();
    stProdNew.clear();
    stProdOld.clear();
    stGrupoFis.clear();
    stGrupoFisNew.clear();
    stGrupoFisOld.clear();
}

}  // namespace ModuleValues
