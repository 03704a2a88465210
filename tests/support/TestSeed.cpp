/*
 * Holds the test rows as tables and writes them into a store. Each table is a function-local
 * static, built on its first call from the constants in the header and then shared by reference.
 * fill() walks the same tables that tests read for their expected values, and rowsOf() counts over
 * assignments(), so a row added to a table reaches both the store and the expected counts. The
 * insertion order in fill() matters, since later rows name codes stored by earlier ones.
 */
#include "TestSeed.h"

#include "AssignmentRow.h"
#include "Store.h"

#include <algorithm>
#include <optional>

namespace Seed {

namespace {

// Runs one insert; null for an absent value.
void insert(Store& store, const QString& sql, const std::vector<std::optional<QString>>& values) {
    // Only an absent optional becomes null; an empty string is passed on as empty text, so a
    // caller that means null has to pass nullopt.
    std::vector<std::optional<std::string>> texts;
    for (const auto& v : values)
        texts.push_back(v ? std::optional(v->toStdString()) : std::nullopt);
    const std::vector<SqlArg> args(texts.begin(), texts.end());
    store.execute(sql, args);
}

// Starts from a default AssignmentRow and overwrites the eight fields given, so a field not named
// here keeps its default. An empty product and group make a general assignment, one for the whole
// key.
AssignmentRow assignment(const QString& company, const QString& registration,
                         const QString& direction, const QString& operation,
                         std::optional<QString> product, std::optional<QString> group,
                         const QString& interstate, const QString& code) {
    AssignmentRow a;
    a.company = company;
    a.registration = registration;
    a.direction = direction;
    a.operationType = operation;
    a.product = std::move(product);
    a.group = std::move(group);
    a.interstate = interstate;
    a.code = code;
    return a;
}

// Values of the interstate flag. kYes has the same text as kExit but belongs to another column.
const QString kNo = QStringLiteral("N");
const QString kYes = QStringLiteral("S");

}  // namespace

// kSales gives ["01","T","S","01"]. The values are not escaped, so they must hold no quotes or
// backslashes. The single arg() call with four values fills the places in one pass, so a percent
// sign within a value is not taken for a place marker.
std::string Filter::json() const {
    return QStringLiteral("[\"%1\",\"%2\",\"%3\",\"%4\"]")
        .arg(company, registration, direction, operation)
        .toStdString();
}

const QStringList& companies() {
    static const QStringList rows = {kCompany, kOtherCompany};
    return rows;
}

const std::vector<Registration>& registrations() {
    static const std::vector<Registration> rows = {
        {kCompany, kRegistration}, {kCompany, kBranch}, {kOtherCompany, kOtherCompanyRegistration}};
    return rows;
}

// An operation type is identified by direction and code together: kOperation appears once for
// entry and once for exit, as two separate rows.
const std::vector<OperationType>& operationTypes() {
    static const std::vector<OperationType> rows = {{kEntry, kOperation},
                                                    {kExit, kOperation},
                                                    {kExit, kSecondExitOperation},
                                                    {kExit, kExitOnlyOperation}};
    return rows;
}

const QStringList& groups() {
    static const QStringList rows = {kFoodGroup, kDrinksGroup, kCleaningGroup, kHardwareGroup,
                                     kClothingGroup};
    return rows;
}

const std::vector<Product>& products() {
    // The length of the tree code gives the level, and a code starts with its parent's: "1", then
    // "101", then "101001". Each parent is listed before its children.
    static const std::vector<Product> rows = [] {
        std::vector<Product> p = {
            {QStringLiteral("0000000001"), QStringLiteral("1"), QStringLiteral("Alimentos")},
            {QStringLiteral("0000000002"), QStringLiteral("101"), QStringLiteral("Grãos")},
            kProductInUse,
            kAssignedProduct,
            {QStringLiteral("0000000005"), QStringLiteral("2"), QStringLiteral("Bebidas")},
            {QStringLiteral("0000000006"), QStringLiteral("201"), QStringLiteral("Refrigerantes")},
            {QStringLiteral("0000000090"), QStringLiteral("9"), QStringLiteral("Comissões"), true},
            {QStringLiteral("0000000091"), QStringLiteral("901"), QStringLiteral("Sobre vendas"),
             true},
            kCommissionProduct,
        };
        // The free products hang under "201": the first gets tree code "201001" and the name
        // "Refrigerante de teste 1 2 L". The pattern has room for nine; a tenth would get the
        // seven-character code "2010010".
        for (int i = 0; i < kFreeProducts.size(); ++i)
            p.push_back({kFreeProducts[i], QStringLiteral("20100%1").arg(i + 1),
                         QStringLiteral("Refrigerante de teste %1 2 L").arg(i + 1)});
        return p;
    }();
    return rows;
}

// In the order they are stored: kBranch's first, so that numbers do not follow registrations.
const std::vector<AssignmentRow>& assignments() {
    // Products are assigned at different levels of the tree: 0000000001 is the top-level "1" and
    // 0000000006 the second-level "201", while kProductInUse and kAssignedProduct are leaves. No
    // row may name one of kFreeProducts, which tests count on being unassigned.
    static const std::vector<AssignmentRow> rows = {
        assignment(kCompany, kBranch, kExit, kOperation, {}, {}, kNo, "102"),
        assignment(kCompany, kBranch, kExit, kOperation, QStringLiteral("0000000001"), kFoodGroup,
                   kNo, "103"),
        assignment(kCompany, kRegistration, kExit, kOperation, kAssignedProduct.code, kFoodGroup,
                   kNo, "103"),
        // The main key's general assignment: what AssignmentRow's defaults name.
        AssignmentRow{},
        // Its interstate twin.
        assignment(kCompany, kRegistration, kExit, kOperation, {}, {}, kYes, "101"),
        assignment(kCompany, kRegistration, kExit, kOperation, kProductInUse.code, kFoodGroup, kNo,
                   "103"),
        assignment(kCompany, kRegistration, kExit, kOperation, QStringLiteral("0000000006"),
                   kDrinksGroup, kNo, "500"),
        assignment(kCompany, kRegistration, kEntry, kOperation, {}, {}, kNo, "900"),
        assignment(kCompany, kRegistration, kExit, kExitOnlyOperation, {}, {}, kNo, "400"),
        assignment(kOtherCompany, kOtherCompanyRegistration, kExit, kOperation, {}, {}, kNo, "101"),
        assignment(kOtherCompany, kOtherCompanyRegistration, kExit, kOperation,
                   QStringLiteral("0000000005"), kDrinksGroup, kNo, "500"),
        assignment(kOtherCompany, kOtherCompanyRegistration, kEntry, kOperation, {}, {}, kNo,
                   "900"),
    };
    return rows;
}

// The interstate flag is not compared, so a general assignment and its interstate twin count as
// two. For kSales, the rows spelled out through assignment() give six: two of kBranch and four of
// kRegistration. The default AssignmentRow counts too when its fields match the filter.
int rowsOf(const Filter& f) {
    return int(std::count_if(assignments().begin(), assignments().end(), [&](const auto& a) {
        return a.company == f.company &&
               (f.registration == kEveryRegistration || a.registration == f.registration) &&
               a.direction == f.direction && a.operationType == f.operation;
    }));
}

const std::vector<ReferenceCode>& csts() {
    static const std::vector<ReferenceCode> rows = {
        {kFullCst, {}, QStringLiteral("Tributação integral"), {}},
        {kReducedCst, {}, QStringLiteral("Alíquota reduzida"), {}},
        {kEndedCst,
         {},
         QStringLiteral("Imunidade e não incidência"),
         QStringLiteral("2026-06-30")}};
    return rows;
}

// kEndedClass has ended while its CST, kReducedCst, is still open, so a test can tell an ended
// classification from an ended CST.
const std::vector<ReferenceCode>& classifications() {
    static const std::vector<ReferenceCode> rows = {
        {kFullClass, kFullCst, QStringLiteral("Tributadas integralmente"), {}},
        {kReducedClass, kReducedCst, QStringLiteral("Cesta Básica Nacional de Alimentos"), {}},
        {kEndedClass, kReducedCst, QStringLiteral("Redução encerrada"),
         QStringLiteral("2026-06-30")}};
    return rows;
}

// Expects empty tables: the codes are fixed, so a second call would store the same rows again or
// fail on their keys. All the inserts run inside one store.write call, from the reference rows to
// the assignments and then the invoice item that points at one of them.
void fill(Store& store) {
    store.write([&] {
        for (const QString& code : companies())
            insert(store,
                   QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?)"),
                   {code, QStringLiteral("Empresa de teste %1 Ltda").arg(code)});
        for (const Registration& r : registrations())
            insert(
                store,
                QStringLiteral("INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST, "
                               "NMREPRINSEST, SGESTADO, IDTPIJURIEST) VALUES (?, ?, ?, ?, ?, ?)"),
                {r.company, r.code, QStringLiteral("11222333000181"),
                 QStringLiteral("Responsável de teste"), QStringLiteral("SP"),
                 QStringLiteral("J")});
        // kExit with code 05 is named "Saída de teste 05".
        for (const OperationType& t : operationTypes())
            insert(store,
                   QStringLiteral("INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) "
                                  "VALUES (?, ?, ?)"),
                   {t.direction, t.code,
                    QStringLiteral("%1 de teste %2")
                        .arg(t.direction == kEntry ? QStringLiteral("Entrada")
                                                   : QStringLiteral("Saída"),
                             t.code)});
        // Only kFoodGroup gets a name of its own, the long one; the others are named after their
        // code, such as "Grupo de teste 002".
        for (const QString& code : groups())
            insert(
                store,
                QStringLiteral("INSERT INTO GRUPOFISCAL (CDGRUPOFISC, DSGRUPOFISC) VALUES (?, ?)"),
                {code, code == kFoodGroup ? kFoodGroupName
                                          : QStringLiteral("Grupo de teste %1").arg(code)});
        for (const Product& p : products()) {
            // The level comes from the length of the tree code: "1" is level 1, "101" level 2 and
            // "101001" level 3. Any other length also counts as 3.
            const QString level = QString::number(p.tree.size() == 1   ? 1
                                                  : p.tree.size() == 3 ? 2
                                                                       : 3);
            // An ordinary product gets null in IDPRODCOMISS, not "N"; only a commission item has a
            // value there.
            insert(store,
                   QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, "
                                  "CDNVPRODUTO, IDPRODCOMISS) VALUES (?, ?, ?, ?, ?)"),
                   {p.code, p.tree, p.name, level,
                    p.commission ? std::optional(QStringLiteral("S")) : std::nullopt});
        }
        // An open validity is an empty string in the tables but must be null in DTFIMVIG, and
        // insert() would store the empty string as it is.
        auto orNone = [](const QString& text) {
            return text.isEmpty() ? std::nullopt : std::optional(text);
        };
        for (const ReferenceCode& c : csts())
            insert(store,
                   QStringLiteral("INSERT INTO CSTIBSCBS (CDCSTIBSCBS, DSCSTIBSCBS, IDGIBSCBS, "
                                  "IDGIBSCBSMONO, IDGRED, IDGDIF, IDGTRANSFCRED, DTINIVIG, "
                                  "DTFIMVIG) VALUES (?, ?, 'S', 'N', 'N', 'N', 'N', "
                                  "'2026-01-01', ?)"),
                   {c.code, c.description, orNone(c.end)});
        // Stored after the CSTs, since each classification names one of them in CDCSTIBSCBS.
        for (const ReferenceCode& c : classifications())
            insert(store,
                   QStringLiteral("INSERT INTO CLASSTRIB (CDCLASSTRIB, CDCSTIBSCBS, DSCLASSTRIB, "
                                  "PCREDIBS, PCREDCBS, DSTIPOALIQ, IDNFE, IDNFCE, DTINIVIG, "
                                  "DTFIMVIG) VALUES (?, ?, ?, '0.00', '0.00', 'Padrão', 'S', "
                                  "'S', '2026-01-01', ?)"),
                   {c.code, c.cst, c.description, orNone(c.end)});
        // The direction is passed twice because the table has two columns for it, IDENTSAICSOSN
        // and IDENTRSAIDOP. NRINCIDCSOSN is not given, so the database has to number the rows as
        // they are inserted.
        for (const AssignmentRow& a : assignments())
            insert(
                store,
                QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                               "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
                               "IDCSOSNINTEREST, CDFISCOPERSN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {a.company, a.registration, a.direction, a.direction, a.operationType, a.product,
                 a.group, a.interstate, a.code});
        // An invoice item that applied kProductInUse's assignment.
        insert(store,
               QStringLiteral("INSERT INTO ITEMNOTAFISC (NRNOTAFISC, NRITEMNOTA, CDEMPRESA, "
                              "CDPRODUTO, NRINCIDCSOSN, CDFISCOPERSN) SELECT '000000123', 1, "
                              "CDEMPRESA, CDPRODUTO, NRINCIDCSOSN, CDFISCOPERSN FROM INCIDCSOSN "
                              "WHERE CDEMPRESA = ? AND CDINSCESTA = ? AND IDENTSAICSOSN = ? AND "
                              "CDTIPOOPER = ? AND CDPRODUTO = ?"),
               {kCompany, kRegistration, kExit, kOperation, kProductInUse.code});
        return true;
    });
}

}  // namespace Seed
