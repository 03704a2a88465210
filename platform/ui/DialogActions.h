#pragma once

#include <QString>

#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

// The closing row of a working dialog: one action button (text, objectName) and "Fechar", right
// aligned, neither taking Enter as its default. The action runs onClick through the
// application's dispatch (its failures shown as every handler's are); "Fechar" rejects the
// dialog. Returns the action button, for the dialog to enable or disable it.
QPushButton* AddDialogActions(QDialog* dialog, QBoxLayout* layout, const QString& text,
                              const QString& objectName, std::function<void()> onClick);
