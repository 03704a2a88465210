/*
 * Gives out one dialog service, the Qt one unless setInstance has put another in its place, and
 * checks a lookup's data set and result around showLookup.
 */
#include "DialogService.h"

#include "QtDialogService.h"
#include "TClientDataSet.h"

namespace {
DialogService* current = nullptr;

DialogService& production() {
    static QtDialogService* service = new QtDialogService;  // lives as long as the process
    return *service;
}
}  // namespace

DialogService::~DialogService() = default;

DialogService& DialogService::instance() {
    return current ? *current : production();
}

// The replaced service is not deleted; passing nullptr brings the Qt one back.
DialogService* DialogService::setInstance(DialogService* service) {
    DialogService* previous = current;
    current = service;
    return previous;
}

std::optional<int> DialogService::lookupList(const TLookupRequest& request) {
    if (!request.dataSet || !request.dataSet->Active() || request.dataSet->IsEmpty()) {
        messageDlg(request.emptyText, mtInformation, mbOK);
        return std::nullopt;
    }
    std::optional<int> row = showLookup(request);
    // With 3 records, rows 0 to 2 pass; -1 or 3 counts as no choice.
    if (row && (*row < 0 || *row >= request.dataSet->RecordCount()))
        return std::nullopt;
    return row;
}
