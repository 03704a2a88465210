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

// The package's initialization and finalization: run when the host loads and unloads it. What
// the package registers with the host goes before its code does.
struct PackageLifetime {
    PackageLifetime() {
        ModuleValues::Initialize();
        CsosnRegistration::registerAll();
    }
    ~PackageLifetime() {
        CsosnRegistration::unregisterAll();
        ModuleValues::Finalize();
    }
};
const PackageLifetime lifetime;

}  // namespace
