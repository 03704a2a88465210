/*
 * Fills an empty store with the master rows a coverage report needs and turns the report's answer
 * into strings that a test can compare. A test builds a rule with rule() and the copying methods
 * of Rule, and add() writes it to the store. report() then reads that same store, so rules have to
 * be added before it is called. list() picks one list out of the packet that comes back, and
 * mainNotInterstate() narrows its rows further by their leading text.
 */
#pragma once

// The coverage tests' fixture, once per store of the test run: one company with two
// registrations, exit operation 01, three fiscal groups and four products (one a commission
// item), the IBS/CBS classifications, and assignments that each test adds; and the report's
// lists read back as short texts.
#include "CoverageFields.h"
#include "CoverageReport.h"
#include "EachStoreTest.h"
#include "TestStore.h"

#include <QStringList>
#include <optional>
#include <string>

namespace CoverageRows {

namespace C = CoverageFields;

// SetUp() and add() write the company, direction and operation type as literals in their SQL.
// Changing kCompany, kExit or kSale here alone would make report() ask for rows that were not
// stored.
inline const QString kCompany = QStringLiteral("01");
inline const QString kMain = QStringLiteral("111");    // the registration most cases use
inline const QString kBranch = QStringLiteral("222");  // a second one, without assignments
inline const QString kExit = QStringLiteral("S");
inline const QString kSale = QStringLiteral("01");

// Fiscal groups: kGroup holds P1 and P2; kCommissionGroup only a commission item; kEmptyGroup
// nothing.
inline const QString kGroup = QStringLiteral("001");
inline const QString kCommissionGroup = QStringLiteral("002");
inline const QString kEmptyGroup = QStringLiteral("003");

// The code goes to CDPRODUTO and the tree to CDARVPROD, which is what list() shows. Without a
// group CDGRUPOFISC is NULL, and IDPRODCOMISS is S for a commission item and NULL otherwise.
struct Product {
    QString code;
    QString tree;
    std::optional<QString> group;
    bool commission = false;
};
// The products copy the group constants when they are initialised, so those have to stay above
// them.
inline const Product kP1{QStringLiteral("0000000001"), QStringLiteral("101"), kGroup};
inline const Product kP2{QStringLiteral("0000000002"), QStringLiteral("102"), kGroup};
inline const Product kP3{QStringLiteral("0000000003"), QStringLiteral("103"), std::nullopt};
inline const Product kCommission{QStringLiteral("0000000009"), QStringLiteral("901"),
                                 kCommissionGroup, true};

// Classifications: kClass open, kEndingClass ends on 05/01/2027.
inline const QString kClass = QStringLiteral("000001");
// Both codes begin with 000, the CDCSTIBSCBS that SetUp() inserts and that add() takes from the
// first three characters.
inline const QString kEndingClass = QStringLiteral("000002");

// An assignment of kCompany, exit, kSale: of kMain, not interstate, without dates and
// classification unless said.
struct Rule {
    std::optional<QString> product;
    std::optional<QString> group;
    QString code;
    QString interstate = QStringLiteral("N");
    QString registration = kMain;
    std::optional<QString> start, end;
    std::optional<QString> classification;

    // Like the three methods below, this changes a copy, so calls can be chained and a shared rule
    // stays as it was. It sets registration and flag together; to change one, pass the other's
    // present value.
    Rule on(const QString& otherRegistration, const QString& flag) const {
        Rule r = *this;
        r.registration = otherRegistration;
        r.interstate = flag;
        return r;
    }
    Rule from(const char* day) const {
        Rule r = *this;
        r.start = QString::fromLatin1(day);
        return r;
    }
    Rule until(const char* day) const {
        Rule r = *this;
        r.end = QString::fromLatin1(day);
        return r;
    }
    Rule classified(const QString& classificationCode) const {
        Rule r = *this;
        r.classification = classificationCode;
        return r;
    }
};

// With the code alone the rule names neither product nor group. For a rule by group, pass kTodos
// as the product and the group after it.
inline Rule rule(const char* code, std::optional<QString> product = {},
                 std::optional<QString> group = {}) {
    Rule r;
    r.product = std::move(product);
    r.group = std::move(group);
    r.code = QString::fromLatin1(code);
    return r;
}
inline const std::optional<QString> kTodos;  // no product, no group

// A missing value stays missing and is stored as NULL; an empty QString would become an empty text
// instead.
inline std::optional<std::string> utf8(const std::optional<QString>& text) {
    return text ? std::optional(text->toStdString()) : std::nullopt;
}

class CoverageTest : public EachStoreTest {
protected:
    TestStore::Rows storeRows() const override { return TestStore::Rows::None; }

    void SetUp() override {
        EachStoreTest::SetUp();
        // A skip in the base SetUp() returns from that method only, so it has to be checked here
        // before the store is used.
        if (IsSkipped())
            return;
        db->exec(
            QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', "
                           "'Empresa de teste')"));
        for (const QString& registration : {kMain, kBranch})
            db->exec(QStringLiteral("INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA) VALUES "
                                    "('01', '%1')")
                         .arg(registration));
        db->exec(
            QStringLiteral("INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) "
                           "VALUES ('S', '01', 'Venda')"));
        for (const QString& group : {kGroup, kCommissionGroup, kEmptyGroup})
            db->exec(QStringLiteral("INSERT INTO GRUPOFISCAL (CDGRUPOFISC, DSGRUPOFISC) VALUES "
                                    "('%1', 'Grupo %1')")
                         .arg(group));
        // Bound arguments are used here because the commission flag and the group can be NULL,
        // which a quoted placeholder could not express.
        for (const Product& p : {kP1, kP2, kP3, kCommission})
            db->store().execute(
                QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, "
                               "CDNVPRODUTO, IDPRODCOMISS, CDGRUPOFISC) VALUES (?, ?, ?, '1', "
                               "?, ?)"),
                {p.code.toStdString(), p.tree.toStdString(), "Produto " + p.tree.toStdString(),
                 p.commission ? SqlArg("S") : SqlArg(), utf8(p.group)});
        db->exec(QStringLiteral(
            "INSERT INTO CSTIBSCBS (CDCSTIBSCBS, DSCSTIBSCBS, IDGIBSCBS, IDGIBSCBSMONO, IDGRED, "
            "IDGDIF, IDGTRANSFCRED, DTINIVIG) VALUES ('000', 'Tributação integral', 'S', 'N', "
            "'N', 'N', 'N', '2026-01-01')"));
        // The end date is put in as SQL text, either NULL or a date with its own quotes, so %2
        // stands unquoted in the statement.
        for (const auto& [code, end] : {std::pair(kClass, QStringLiteral("NULL")),
                                        std::pair(kEndingClass, QStringLiteral("'2027-01-05'"))})
            db->exec(QStringLiteral("INSERT INTO CLASSTRIB (CDCLASSTRIB, CDCSTIBSCBS, "
                                    "DSCLASSTRIB, PCREDIBS, PCREDCBS, DSTIPOALIQ, IDNFE, IDNFCE, "
                                    "DTINIVIG, DTFIMVIG) VALUES ('%1', '000', 'Classe %1', "
                                    "'0.00', '0.00', 'Padrão', 'S', 'S', '2026-01-01', %2)")
                         .arg(code, end));
    }

    void add(const Rule& r) {
        // For example, 000001 gives 000. Without a classification both columns stay NULL.
        const std::optional<QString> cst =
            r.classification ? std::optional(r.classification->left(3)) : std::nullopt;
        db->store().execute(
            QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                           "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, "
                           "CDFISCOPERSN, DTINIVIG, DTFIMVIG, CDCSTIBSCBS, CDCLASSTRIB) VALUES "
                           "('01', ?, 'S', 'S', '01', ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.registration.toStdString(), utf8(r.product), utf8(r.group),
             r.interstate.toStdString(), r.code.toStdString(), utf8(r.start), utf8(r.end),
             utf8(cst), utf8(r.classification)});
    }

    DataPacket report(const QString& date, const QString& registration = QStringLiteral("T")) {
        return CoverageReport(db->store()).read(kCompany, registration, kExit, kSale, date);
    }

    // The rows of one list as "registration flag tree CSOSN: reason", in answer order; the
    // CSOSN and the reason only where the list has them.
    QStringList list(const DataPacket& p, const QString& which) {
        // With flag N and code 102, a row of kMain for kP1 reads "111 N 101 102", followed by a
        // colon and the reason in the three lists that have one. A row without a product tree
        // shows "-" in its place.
        QStringList rows;
        for (size_t r = 0; r < p.rowCount(); ++r) {
            if (p.text(r, C::LISTA) != which)
                continue;
            QString row =
                QStringLiteral("%1 %2 %3")
                    .arg(p.text(r, C::CDINSCESTA), p.text(r, C::IDCSOSNINTEREST),
                         p.isNull(r, C::CDARVPROD) ? QStringLiteral("-") : p.text(r, C::CDARVPROD));
            if (!p.isNull(r, C::CDFISCOPERSN))
                row += u' ' + p.text(r, C::CDFISCOPERSN);
            if (which == C::kUnreachable || which == C::kEnding || which == C::kUnclassified)
                row += QStringLiteral(": ") + p.text(r, C::MOTIVO);
            rows << row;
        }
        return rows;
    }
};

// The rows of kMain with the flag N, the ones the rules of most cases name.
inline QStringList mainNotInterstate(const QStringList& rows) {
    // Relies on list() starting each row with registration and flag: the prefix is "111 N ", and
    // the order of the rows is kept.
    QStringList kept;
    for (const QString& row : rows)
        if (row.startsWith(kMain + QStringLiteral(" N ")))
            kept << row;
    return kept;
}

}  // namespace CoverageRows
