#include "CsosnPackage.h"

#include "CsosnRegistration.h"
#include "ModuleValues.h"
#include "TApplication.h"
#include "TfrmCSOSN.h"

extern "C" {

void IniProc() {
    CriaCSOSN();
}

// Nothing here is guarded: a failure leaves boStCriado false and the hourglass on, and reaches
// the host through IniProc.
void CriaCSOSN() {
    Application().SetScreenCursor(crHourGlass);
    if (!boStCriado) {
        frmCSOSN = TApplication::CreateForm<TfrmCSOSN>(nullptr);
        boStCriado = true;
    }
    frmCSOSN->SetWindowState(TWindowState::wsNormal);
    frmCSOSN->Show();
    Application().SetScreenCursor(crDefault);
}

}  // extern "C"

namespace {

// What the package registers with the host while it is loaded: registered when the host loads
// it, withdrawn before its code goes. The module values are initialized and finalized by their
// own file (ModuleValues.cpp), which alone can order that before the values' own destruction.
struct PackageLifetime {
    PackageLifetime() { CsosnRegistration::registerAll(); }
    ~PackageLifetime() { CsosnRegistration::unregisterAll(); }
};
const PackageLifetime lifetime;

}  // namespace
