#pragma once

// The component classes the CSOSN screen is composed of, and the names of its fields and
// parameters.
#include "CsosnDefinition.h"
#include "TBevel.h"
#include "TButtonFlat.h"
#include "TCheckBox.h"
#include "TClientDataSet.h"
#include "TColumn.h"
#include "TComboBox.h"
#include "TDBCheckBox.h"
#include "TDBComboBox.h"
#include "TDBEdit.h"
#include "TDBSortGrid.h"
#include "TDBText.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TLabel.h"
#include "TMenuItem.h"
#include "TPageControl.h"
#include "TPanel.h"
#include "TScrollBox.h"
#include "TTabSheet.h"

namespace Field = CsosnDefinition::Field;
namespace Param = CsosnDefinition::Param;
