#pragma once

// The small store that the resolution tests run on: company 01 with registrations IE1 and IE2,
// exit operation types 01 and 02 and entry 01, fiscal groups 001 and 002, and four products:
// P1 and P2 in group 001, P3 in none, P4 in 002. Rules are stored by the tests themselves.
#include "EachStoreTest.h"
#include "ResolveFields.h"

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

// Failures show the answer rows as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// An item, by default of company 01, registration IE1, exit, operation type 01, not interstate.
struct ResolveItem {
    QString product;
    QString date = QStringLiteral("2027-01-05");
    QString interstate = QStringLiteral("N");
    QString company = QStringLiteral("01");
    QString registration = QStringLiteral("IE1");
    QString direction = QStringLiteral("S");
    QString operation = QStringLiteral("01");
};

inline DataPacket itemsOf(const std::vector<ResolveItem>& items) {
    DataPacket p(ResolveFields::itemFields());
    for (const ResolveItem& i : items) {
        const size_t r = p.appendRow();
        const QStringList values{i.company, i.registration, i.direction, i.operation,
                                 i.product, i.interstate,   i.date};
        for (int f = 0; f < values.size(); ++f)
            if (!values[f].isNull())
                p.setValue(r, f, values[f]);
    }
    return p;
}

class ResolveFixture : public EachStoreTest {
protected:
    using Item = ResolveItem;

    // A rule as stored; an empty product, group or date is none.
    struct Rule {
        QString registration = QStringLiteral("IE1");
        QString direction = QStringLiteral("S");
        QString operation = QStringLiteral("01");
        QString interstate = QStringLiteral("N");
        QString product, group;
        QString csosn = QStringLiteral("102");
        QString start, end;
        QString number;  // given by the store
    };

    TestStore::Rows storeRows() const override { return TestStore::Rows::None; }

    void SetUp() override {
        EachStoreTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* sql : {
                 "INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa')",
                 "INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA) VALUES ('01', 'IE1')",
                 "INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA) VALUES ('01', 'IE2')",
                 "INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) VALUES "
                 "('S', '01', 'Venda')",
                 "INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) VALUES "
                 "('S', '02', 'Outra')",
                 "INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) VALUES "
                 "('E', '01', 'Compra')",
                 "INSERT INTO GRUPOFISCAL (CDGRUPOFISC, DSGRUPOFISC) VALUES ('001', 'G')",
                 "INSERT INTO GRUPOFISCAL (CDGRUPOFISC, DSGRUPOFISC) VALUES ('002', 'H')",
                 "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                 "CDGRUPOFISC) VALUES ('P1', '101', 'Um', '3', '001')",
                 "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                 "CDGRUPOFISC) VALUES ('P2', '102', 'Dois', '3', '001')",
                 "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                 "CDGRUPOFISC) VALUES ('P3', '103', 'Tres', '3', NULL)",
                 "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                 "CDGRUPOFISC) VALUES ('P4', '104', 'Quatro', '3', '002')",
             })
            db->exec(QString::fromLatin1(sql));
    }

    // The fixture's product groups, as PRODUTO holds them ("" = none).
    static QString groupOf(const QString& product) {
        if (product == u"P1" || product == u"P2")
            return QStringLiteral("001");
        return product == u"P4" ? QStringLiteral("002") : QString();
    }

    // Stores the rule of company 01 and answers its number.
    QString store(const Rule& r) {
        auto sql = [](const QString& v) {
            return v.isEmpty() ? QStringLiteral("NULL") : u'\'' + v + u'\'';
        };
        db->exec(QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                                "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
                                "IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, DTFIMVIG) VALUES ('01', "
                                "%1, %2, %2, %3, %4, %5, %6, '%7', %8, %9)")
                     .arg(sql(r.registration), sql(r.direction), sql(r.operation), sql(r.product),
                          sql(r.group), sql(r.interstate), r.csosn, sql(r.start), sql(r.end)));
        QString number;
        db->store().select(QStringLiteral("SELECT MAX(NRINCIDCSOSN) FROM INCIDCSOSN"), {},
                           [&](const SqlRow& row) { number = QString::number(row.number(0)); });
        return number;
    }
};
