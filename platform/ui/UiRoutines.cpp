/*
 * Switches the inputs of a container on or off together, and activates a page through its own page
 * control; null arguments are ignored.
 */
#include "UiRoutines.h"

#include "TControl.h"
#include "TPageControl.h"
#include "TTabSheet.h"

#include <QAbstractButton>
#include <QWidget>

void SetChildEnabled(QWidget* container, bool on) {
    if (!container)
        return;
    for (QWidget* w : container->findChildren<QWidget*>()) {
        // Buttons are settled first, so the tab stop test below does not apply to them.
        if (qobject_cast<QAbstractButton*>(w)) {
            w->setEnabled(on);
            continue;
        }
        const TControl* control = dynamic_cast<TControl*>(w);
        if (control && control->IsInput() && control->TabStop())
            w->setEnabled(on);
    }
}

void SetActivePage(TTabSheet* page) {
    if (page && page->PageControl())
        page->PageControl()->SetActivePage(page);
}
