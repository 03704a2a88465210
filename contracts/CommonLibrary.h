#pragma once

// What the CSOSN screen uses of the host's common component library and of the desktop
// framework's routines: validation and formatting routines, messages, lookup queries and
// buttons, the server connection and its result check, the server address, the activity
// indicator, the local cache, picture masks, page and container routines, and dialogs.
#include "CheckResultServ.h"
#include "CommonRoutines.h"
#include "DialogService.h"
#include "EditMask.h"
#include "Exception.h"
#include "ServerAddress.h"
#include "TADOIBQuery.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TMessages.h"
#include "TNetConnection.h"
#include "UiRoutines.h"
