#pragma once

// What the CSOSN screen uses of the host's common component library (platform/common):
// validation and formatting routines, messages, lookup queries and buttons, the server
// connection and its result check, the server address, the activity indicator and the local
// cache. Target csosn_common_library.
#include "CheckResultServ.h"
#include "CommonRoutines.h"
#include "ServerAddress.h"
#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TMessages.h"
#include "TNetConnection.h"
