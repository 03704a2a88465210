/*
 * Builds a button row whose widgets belong to the dialog and wires both clicks to it.
 */
#include "DialogActions.h"

#include "TApplication.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

QPushButton* AddDialogActions(QDialog* dialog, QBoxLayout* layout, const QString& text,
                              const QString& objectName, std::function<void()> onClick) {
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* action = new QPushButton(text, dialog);
    action->setObjectName(objectName);
    auto* close = new QPushButton(QStringLiteral("Fechar"), dialog);
    close->setObjectName(QStringLiteral("btnFechar"));
    for (QPushButton* b : {action, close}) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could
        // then press one.
        b->setAutoDefault(false);
        actions->addWidget(b);
    }
    layout->addLayout(actions);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The connection ends with the dialog, but whatever onClick captures by reference must live as
    // long.
    QObject::connect(action, &QPushButton::clicked, dialog,
                     [onClick = std::move(onClick)] { TApplication::dispatch(onClick); });
    return action;
}
