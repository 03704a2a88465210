#include "HostDataDictionary.h"

#include "TDataDictionary.h"

namespace HostDataDictionary {

void registerAll() {
    TDataDictionary& d = TDataDictionary::instance();
    // Columns a person reads in a list of assignments.
    d.Register(QStringLiteral("CDINSCESTA"), QStringLiteral("Insc. Estadual"));
    d.Register(QStringLiteral("CDARVPROD"), QStringLiteral("Código"));
    d.Register(QStringLiteral("NMPRODUTO"), QStringLiteral("Produto"));
    d.Register(QStringLiteral("CDFISCOPERSN"), QStringLiteral("CSOSN"));
    d.Register(QStringLiteral("CDGRUPOFISC"), QStringLiteral("Grupo Fiscal"));
    d.Register(QStringLiteral("DSGRUPOFISC"), QStringLiteral("Descrição do Grupo"));
    d.Register(QStringLiteral("IDCSOSNINTEREST"), QStringLiteral("Oper. Inter."));
    // Keys, header values and derived texts that add nothing to such a list.
    for (const char* hidden : {"IDCHECK", "NRINCIDCSOSN", "IDENTSAICSOSN", "IDENTRSAIDOP",
                               "CDTIPOOPER", "CDEMPRESA", "CDPRODUTO", "GRUPOFISC", "IDINTEREST"})
        d.Register(QString::fromLatin1(hidden), QString::fromLatin1(hidden), false);
}

}  // namespace HostDataDictionary
