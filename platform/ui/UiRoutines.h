#pragma once

class QWidget;
class TTabSheet;

// Enables or disables the inputs and buttons inside a container (at any depth): controls whose
// IsInput() is true and that are tab stops, and every button. Read-only displays that are not
// tab stops (name boxes) and labels keep their state.
void SetChildEnabled(QWidget* container, bool on);

// Shows a page of its page control from code; runs no OnChanging and no OnChange (callers run
// their page-change routine themselves where needed).
void SetActivePage(TTabSheet* page);
