/*
 * Small text, mask and record helpers, along with thin calls to the dialog service, the host
 * configuration and the local cache.
 */
#include "CommonRoutines.h"

#include "DialogService.h"
#include "Exception.h"
#include "HostConfig.h"
#include "TClientDataSet.h"
#include "TField.h"
#include "TLocalCache.h"

bool EmptyString(const QString& text) {
    return text.trimmed().isEmpty();
}

QString Ajusta(const QString& code, int width) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("");
    // The last argument forbids truncation: with width 2, "1" becomes "01" while "123" stays
    // whole.
    return trimmed.rightJustified(width, QLatin1Char('0'), false);
}

void MensErro(const QString& text, bool raise) {
    if (raise)
        throw Exception(text);
    Dialogs().errorBox(text);
}

// Blanks around the type are ignored but case counts, so " F " gets a mask and "f" gets none.
QString PictPess(const QString& personType) {
    const QString type = personType.trimmed();
    if (type == QLatin1String("F"))
        return QStringLiteral("000.000.000-00;0;_");
    if (type == QLatin1String("J"))
        return QStringLiteral("00.000.000/0000-00;0;_");
    return QStringLiteral("");
}

void Seta_Campo_Null(TClientDataSet& dataSet) {
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        TField& field = dataSet.Fields(i);
        // Fields already null are skipped, so a record without blank values is left untouched.
        if (!field.IsNull() && EmptyString(field.AsString()))
            field.Clear();
    }
}

QString DBPict(int index) {
    if (index == 0)
        return HostConfig::instance().productMask();
    return QStringLiteral("");
}

void AtualizaLocalCache(const QStringList& names) {
    // Refreshes in the order given; a name listed twice is refreshed twice.
    for (const QString& name : names) TLocalCache::instance().Refresh(name);
}

void ActiveShowAvi(QWidget* window, int kind) {
    Dialogs().showActivity(window, kind);
}

void DeactiveShowAvi() {
    Dialogs().hideActivity();
}
