#pragma once

#include <QString>
#include <QStringList>

// Rules in bulk for the screen tests: `products` products of their own (codes 0000001001 on,
// tree codes 9001 on, names "Produto 001" on) and, on a registration of company 01 for entry and
// operation 01, one rule per product and interstate flag (N, S): CSOSN 101 for odd products, 102
// for even ones, no dates. The statements, for the fixture's exec().
namespace ManyRules {

inline QString productCode(int product) {
    return QStringLiteral("000000%1").arg(1000 + product);
}

inline QStringList statements(const QString& registration, int products) {
    QStringList productRows, ruleRows;
    for (int p = 1; p <= products; ++p) {
        productRows << QStringLiteral("('%1', '9%2', 'Produto %2', '3', NULL)")
                           .arg(productCode(p))
                           .arg(p, 3, 10, QLatin1Char('0'));
        for (const char* interstate : {"N", "S"})
            ruleRows << QStringLiteral("('01', '%1', 'E', 'E', '01', '%2', NULL, '%3', '%4')")
                            .arg(registration, productCode(p), QLatin1String(interstate),
                                 p % 2 ? QStringLiteral("101") : QStringLiteral("102"));
    }
    return {QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                           "IDPRODCOMISS) VALUES ") +
                productRows.join(QStringLiteral(", ")),
            QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                           "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, "
                           "CDFISCOPERSN) VALUES ") +
                ruleRows.join(QStringLiteral(", "))};
}

}  // namespace ManyRules
