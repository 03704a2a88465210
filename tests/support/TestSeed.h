#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class Store;
struct AssignmentRow;

// The rows that the server and connection tests run on, written out in one place: a few
// reference rows and assignments, each named for the part it plays in the tests. Tests name
// these constants instead of codes, and take the expected counts from the tables below, so that
// what a test depends on shows in the test. The shipped demonstration data is no fixture: a test
// of its own checks it.
namespace Seed {

// Companies.
inline const QString kCompany = QStringLiteral("01");  // the one whose assignments tests change
inline const QString kOtherCompany = QStringLiteral("02");
inline const QString kUnknownCompany = QStringLiteral("99");  // not stored

// State registrations.
inline const QString kRegistration = QStringLiteral("111000000001");  // kCompany's main one
// kCompany's second: assignments for kOperation, none for kSecondExitOperation, so that tests
// have keys to spare there.
inline const QString kBranch = QStringLiteral("111000000002");
inline const QString kOtherCompanyRegistration = QStringLiteral("222000000001");  // not kCompany's
inline const QString kEveryRegistration = QStringLiteral("T");  // the header filter's "all"

// Directions and operation types.
inline const QString kExit = QStringLiteral("S");
inline const QString kEntry = QStringLiteral("E");
inline const QString kOperation = QStringLiteral("01");            // for entry and exit
inline const QString kSecondExitOperation = QStringLiteral("02");  // exit only
inline const QString kExitOnlyOperation = QStringLiteral("05");    // exit only
inline const QString kUnknownOperation = QStringLiteral("09");     // not stored

// Fiscal groups. kFoodGroup's description is longer than the twenty characters that the
// assignment's group column shows of it.
inline const QString kFoodGroup = QStringLiteral("001");
inline const QString kFoodGroupName = QStringLiteral("Alimentos da cesta básica");
inline const QString kDrinksGroup = QStringLiteral("002");
inline const QString kCleaningGroup = QStringLiteral("003");
inline const QString kHardwareGroup = QStringLiteral("004");
inline const QString kClothingGroup = QStringLiteral("005");
inline const QString kUnknownGroup = QStringLiteral("099");  // not stored

// Products: internal code, position in the product tree, name.
struct Product {
    QString code;
    QString tree;
    QString name;
    bool commission = false;  // a commission item, which the screen never offers
};
// Assigned on kRegistration (kFoodGroup, CSOSN 103), and that assignment is used by an invoice
// item, so it cannot be deleted.
inline const Product kProductInUse{QStringLiteral("0000000003"), QStringLiteral("101001"),
                                   QStringLiteral("Arroz agulhinha tipo 1 5 kg")};
// Assigned on kRegistration (kFoodGroup, CSOSN 103), stored before kProductInUse: numbers
// and tree codes run in opposite orders.
inline const Product kAssignedProduct{QStringLiteral("0000000004"), QStringLiteral("101002"),
                                      QStringLiteral("Feijão carioca tipo 1 1 kg")};
inline const Product kCommissionProduct{QStringLiteral("0000000092"), QStringLiteral("901001"),
                                        QStringLiteral("Comissão sobre vendas"), true};
// Products that no assignment names, for tests that store new ones.
inline const QStringList kFreeProducts = {
    QStringLiteral("0000000011"), QStringLiteral("0000000012"), QStringLiteral("0000000013"),
    QStringLiteral("0000000014"), QStringLiteral("0000000015"), QStringLiteral("0000000016"),
    QStringLiteral("0000000017"), QStringLiteral("0000000018")};
inline const QString kFreeProduct = kFreeProducts[0];
inline const QString kUnknownProduct = QStringLiteral("0000009999");  // not stored

// The official IBS/CBS tables' rows, valid since 01/01/2026 unless said otherwise.
struct ReferenceCode {
    QString code;
    QString cst;  // a classification's CST; empty for a CST
    QString description;
    QString end;  // last day of validity (AAAA-MM-DD), empty while open
};
inline const QString kFullCst = QStringLiteral("000");
inline const QString kReducedCst = QStringLiteral("200");
inline const QString kEndedCst = QStringLiteral("410");  // ended 30/06/2026
inline const QString kUnknownCst = QStringLiteral("999");
inline const QString kFullClass = QStringLiteral("000001");     // of kFullCst
inline const QString kReducedClass = QStringLiteral("200003");  // of kReducedCst
inline const QString kEndedClass = QStringLiteral("200099");    // of kReducedCst, ended
inline const QString kUnknownClass = QStringLiteral("000999");  // of kFullCst, not stored
const std::vector<ReferenceCode>& csts();
const std::vector<ReferenceCode>& classifications();

// A header filter of the screen: what GetCSOSN reads.
struct Filter {
    QString company;
    QString registration;
    QString direction;
    QString operation;

    // The four parameters as a JSON array, for request bodies.
    std::string json() const;
};
// Every registration of kCompany, exit, kOperation: the screen's usual load.
inline const Filter kSales{kCompany, kEveryRegistration, kExit, kOperation};

// The tables as stored (products without their tree's inner levels).
struct Registration {
    QString company;
    QString code;
};
struct OperationType {
    QString direction;
    QString code;
};
const QStringList& companies();
const std::vector<Registration>& registrations();
const std::vector<OperationType>& operationTypes();
const QStringList& groups();
const std::vector<Product>& products();  // every level of the tree
const std::vector<AssignmentRow>& assignments();

// How many assignments GetCSOSN answers for a filter.
int rowsOf(const Filter& filter);

// Writes every row above into a store whose schema exists and whose tables are empty.
void fill(Store& store);

}  // namespace Seed
