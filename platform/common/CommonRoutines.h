#pragma once

#include "UiRoutines.h"  // SetChildEnabled, SetActivePage belong to the same library surface

#include <QString>
#include <QStringList>

class DataPacket;
struct TExportTable;
struct TShownTexts;
class QWidget;
class TClientDataSet;

// The common library's free routines, as the screens call them.

// True when text is empty or holds only blanks (unfilled mask positions, a blank list item).
bool EmptyString(const QString& text);

// The code trimmed and left-padded with zeros to width, the form the reference tables store
// codes in ("1" -> "01"). An empty or blank code stays empty; a longer code is kept whole.
QString Ajusta(const QString& code, int width);

// With raise true throws Exception(text) and does not return; with false shows text in an
// error box through the dialog service and returns.
void MensErro(const QString& text, bool raise);

// Edit mask of a registration number: "F" (natural person) the CPF mask, "J" (company) the
// CNPJ mask, any other person type no mask.
QString PictPess(const QString& personType);

// Fields of the current record whose value is empty or blank become null (last step before a
// post). The record set must be in edit or insert state when any field needs clearing.
void Seta_Campo_Null(TClientDataSet& dataSet);

// Picture masks of the host's configuration: 0 is the product-code mask. Others: no mask.
QString DBPict(int index);

// Refreshes the host's local caches of the given names (TLocalCache).
void AtualizaLocalCache(const QStringList& names);

// Shows the activity indicator over window (the main window when null) and paints it at once,
// before the blocking call that follows; kind 0 connecting, 6 loading. DeactiveShowAvi hides it.
void ActiveShowAvi(QWidget* window, int kind);
void DeactiveShowAvi();

// The quick-deletion choice: lists the records of packet, lets the user tick any number, asks
// "Confirma a exclusão de N registros?" and returns their keyField values in the packet's
// order; empty when none ticked, cancelled or not confirmed. name identifies the record kind in
// the dialog's title. shown, when given with one row per record of the packet, holds the texts
// the records are listed with (the screen's grid as the clerk sees it: masked codes, words,
// descriptions); else the packet's own values are listed. Raises when the packet lacks
// keyField.
QStringList criaExcRap(const DataPacket& packet, const QString& name, const QString& keyField,
                       const TExportTable* shown = nullptr);
// The same with the texts read as the list shows them (ShownTextsOf a grid over the packet's
// rows): nothing is composed for the rows the clerk does not see.
QStringList criaExcRap(const DataPacket& packet, const QString& name, const QString& keyField,
                       const TShownTexts& shown);
