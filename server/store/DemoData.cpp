/*
 * Fills an empty store with a small consistent set of example rows, in one transaction. fill
 * writes companies, registrations, operations, groups and products first, then the assignments
 * that name them, then the tables read from embedded CSV files through TableImport, and last the
 * updates and invoice items that build on all of these. The constant arrays above it refer to each
 * other by text: assignments name products by tree code, which productOf turns into the stored
 * product code. The order of the steps matters, since later ones select or name rows that earlier
 * ones wrote.
 */
#include "DemoData.h"

#include "CsvFile.h"
#include "Exception.h"
#include "ReferenceTable.h"
#include "Store.h"
#include "TableImport.h"

#include <QFile>

#include <QStringList>
#include <QVariant>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace DemoData {

namespace {

// Check digits of CPF (11 digits) and CNPJ (14 digits) numbers, so that the demo numbers are
// valid ones.
QString withCheckDigits(const QString& base, const std::vector<int>& weights1,
                        const std::vector<int>& weights2) {
    // Weighted sum modulo 11. A remainder of 0 or 1 gives the digit 0, as 11 minus it would not be
    // a single digit; otherwise 9 gives 2, for example. The number of weights decides how many
    // digits are read, so there must be at least as many digits as weights.
    auto digit = [](const QString& digits, const std::vector<int>& weights) {
        int sum = 0;
        for (size_t i = 0; i < weights.size(); ++i)
            sum += digits[qsizetype(i)].digitValue() * weights[i];
        const int rest = sum % 11;
        return rest < 2 ? 0 : 11 - rest;
    };
    // The second digit is calculated over the base and the first digit together, so the order of
    // the two lines is fixed and weights2 has one entry more than weights1.
    QString n = base;
    n += QString::number(digit(n, weights1));
    n += QString::number(digit(n, weights2));
    return n;
}

// For 529982247 the sums are 295 and 347, with remainders 9 and 6, so the digits are 2 and 5 and
// the result ends in 25.
QString cpf(const QString& nineDigits) {
    return withCheckDigits(nineDigits, {10, 9, 8, 7, 6, 5, 4, 3, 2},
                           {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
}

// The weights run from 2 to 9 from the right and start over. For 123456780001 the sums are 222 and
// 237, with remainders 2 and 6, which gives the digits 9 and 5.
QString cnpj(const QString& twelveDigits) {
    return withCheckDigits(twelveDigits, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2},
                           {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

// Values are bound in the order of the statement's marks. A null QVariant becomes NULL and
// anything else goes as text, numbers included, so 1 is sent as "1". An empty string is not turned
// into NULL here; the caller uses orNull or a null QVariant for that.
void insert(Store& store, const QString& sql, const QVariantList& values) {
    std::vector<std::optional<std::string>> texts;
    // The texts stay alive in this vector until execute has returned, so the arguments built from
    // them can refer to them.
    for (const QVariant& v : values)
        texts.push_back(v.isNull() ? std::nullopt : std::optional(v.toString().toStdString()));
    std::vector<SqlArg> args(texts.begin(), texts.end());
    store.execute(sql, args);
}

// Turns the "" that the tables below use for none into a null QVariant, which insert sends as
// NULL. A null pointer gives the same.
QVariant orNull(const char* text) {
    return text && *text ? QVariant(QString::fromUtf8(text))
                         : QVariant(QMetaType::fromType<QString>());
}

struct Product {
    const char* tree;  // CDARVPROD, raw digits of the mask 9.99.999
    const char* name;
    bool commission;
};

// Level by the length of the tree code: 1, 3 or 6 digits.
const Product kProducts[] = {
    {"1", "Alimentos", false},
    {"101", "Cereais e grãos", false},
    {"101001", "Arroz agulhinha tipo 1 5 kg", false},
    {"101002", "Feijão carioca tipo 1 1 kg", false},
    {"101003", "Milho para pipoca 500 g", false},
    {"102", "Laticínios", false},
    {"102001", "Leite UHT integral 1 L", false},
    {"102002", "Queijo muçarela fatiado kg", false},
    {"103", "Panificação", false},
    {"103001", "Pão francês kg", false},
    {"103002", "Bolo de fubá unidade", false},
    {"2", "Bebidas", false},
    {"201", "Refrigerantes", false},
    {"201001", "Refrigerante de cola 2 L", false},
    {"201002", "Refrigerante de guaraná 2 L", false},
    {"202", "Sucos e águas", false},
    {"202001", "Suco de laranja integral 1 L", false},
    {"202002", "Água mineral sem gás 500 ml", false},
    {"3", "Higiene e limpeza", false},
    {"301", "Limpeza doméstica", false},
    {"301001", "Detergente líquido neutro 500 ml", false},
    {"301002", "Sabão em pó 1 kg", false},
    {"302", "Higiene pessoal", false},
    {"302001", "Sabonete em barra 90 g", false},
    {"302002", "Creme dental 90 g", false},
    {"9", "Serviços e comissões", true},
    {"901", "Comissões", true},
    {"901001", "Comissão sobre vendas", true},
    {"901002", "Comissão de representação", true},
};

// The code comes from the position in kProducts, padded to ten digits: index 0 gives 0000000011
// and index 2, the tree 101001, gives 0000000013. A row put in the middle of the array shifts the
// codes of all that follow it.
QString productCode(int index) {
    return QStringLiteral("%1").arg(index + 11, 10, 10, QLatin1Char('0'));
}

// A product's fiscal group follows its branch of the tree: foods in the basic basket's group,
// drinks and cleaning products in theirs; commission items have none.
QVariant groupOf(const Product& p) {
    if (p.commission)
        return QVariant(QMetaType::fromType<QString>());
    // The first digit of the tree code is the branch, so a whole branch shares a group: 1, 101 and
    // 101001 all get 001. A new branch needs a case here, or its products have no group.
    switch (p.tree[0]) {
        case '1':
            return u"001"_s;
        case '2':
            return u"002"_s;
        case '3':
            return u"003"_s;
        default:
            return QVariant(QMetaType::fromType<QString>());
    }
}

// Looks the tree code up among kProducts and gives the product code of that position. Both "" and
// an unknown tree give an empty string, which fill stores as NULL, meaning every product; a tree
// named in kAssignments must therefore be spelled exactly as in kProducts.
QString productOf(const char* tree) {
    if (!*tree)
        return {};
    for (int i = 0; i < int(std::size(kProducts)); ++i)
        if (qstrcmp(kProducts[i].tree, tree) == 0)
            return productCode(i);
    return {};
}

// One row of INCIDCSOSN in text form. Company and registration together must name a registration
// that fill inserts, and direction with operation one of its operations: code 01 exists for both
// "E" and "S", with different meanings.
struct Assignment {
    const char* company;
    const char* registration;
    const char* direction;
    const char* operation;
    const char* product;  // tree code, "" = every product
    const char* group;    // "" = none
    const char* interstate;
    const char* csosn;
};

// Typical rules of Simples Nacional companies: sales with or without ICMS credit, products
// under tax substitution, exempt bands, purchases and returns as "other".
const Assignment kAssignments[] = {
    {"01", "110042490114", "S", "01", "", "", "N", "102"},
    {"01", "110042490114", "S", "01", "", "", "S", "101"},
    {"01", "110042490114", "S", "01", "201001", "002", "N", "500"},
    {"01", "110042490114", "S", "01", "201002", "002", "N", "500"},
    {"01", "110042490114", "S", "01", "202001", "002", "N", "102"},
    {"01", "110042490114", "S", "01", "301001", "003", "N", "202"},
    {"01", "110042490114", "S", "01", "302002", "003", "S", "201"},
    {"01", "110042490114", "S", "01", "101001", "001", "N", "103"},
    {"01", "110042490114", "S", "01", "101002", "001", "N", "103"},
    {"01", "110042490114", "S", "02", "", "", "N", "101"},
    {"01", "110042490114", "S", "03", "", "", "N", "900"},
    {"01", "110042490114", "S", "05", "", "", "N", "400"},
    {"01", "110042490114", "E", "01", "", "", "N", "900"},
    {"01", "110042490114", "E", "03", "", "", "N", "900"},
    {"01", "110042490220", "S", "01", "", "", "N", "102"},
    {"01", "110042490220", "S", "01", "1", "001", "N", "103"},
    {"01", "110042490220", "S", "01", "2", "002", "N", "500"},
    {"01", "110042490220", "S", "04", "", "", "N", "400"},
    {"01", "0623079040081", "S", "01", "", "", "N", "102"},
    {"01", "0623079040081", "S", "01", "", "", "S", "102"},
    {"01", "0623079040081", "S", "01", "102001", "001", "N", "300"},
    {"01", "0623079040081", "E", "02", "", "", "N", "900"},
    {"02", "9044016688", "S", "01", "", "", "N", "101"},
    {"02", "9044016688", "S", "01", "", "", "S", "101"},
    {"02", "9044016688", "S", "01", "201", "002", "N", "500"},
    {"02", "9044016688", "S", "01", "202", "002", "S", "201"},
    {"02", "9044016688", "S", "01", "301", "003", "N", "202"},
    {"02", "9044016688", "S", "01", "302", "003", "N", "203"},
    {"02", "9044016688", "S", "02", "", "", "N", "101"},
    {"02", "9044016688", "E", "01", "", "", "N", "900"},
    {"02", "9044016688", "E", "04", "", "", "S", "900"},
    {"02", "9055123412", "S", "01", "", "", "N", "102"},
    {"02", "9055123412", "S", "01", "101", "001", "N", "300"},
    {"03", "110987654110", "S", "01", "", "", "N", "102"},
    {"03", "110987654110", "S", "01", "103001", "001", "N", "103"},
    {"03", "110987654110", "S", "01", "103002", "001", "N", "103"},
    {"03", "110987654110", "S", "01", "201001", "002", "N", "500"},
    {"03", "110987654110", "S", "02", "", "", "N", "102"},
    {"03", "110987654110", "E", "01", "", "", "N", "900"},
    {"03", "110987654110", "E", "01", "102002", "001", "N", "900"},
    {"03", "ISENTO", "S", "01", "", "", "N", "102"},
};

}  // namespace

// Returns true if the data was written and false if the store already had a company, in which case
// nothing is touched. Errors come out as exceptions.
bool fill(Store& store) {
    bool filled = false;
    store.write([&] {
        // Counted inside the transaction, so that the check and the inserts belong together.
        // Companies alone decide whether the store is empty; the other tables are not looked at.
        long long companies = 0;
        store.select(QStringLiteral("SELECT COUNT(*) FROM EMPRESA"), {},
                     [&](const SqlRow& row) { companies = row.number(0); });
        const bool empty = companies == 0;
        // Set again within the body and made true only at its end, so the result describes the
        // last run of the body and not an earlier one.
        filled = false;
        if (!empty)
            return false;

        const QString company =
            QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?)");
        insert(store, company, {u"01"_s, u"Comercial Andrade & Filhos Ltda"_s});
        insert(store, company, {u"02"_s, u"Distribuidora Serra Verde Ltda"_s});
        insert(store, company, {u"03"_s, u"Padaria e Confeitaria Bom Gosto ME"_s});

        const QString registration = QStringLiteral(
            "INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST, NMREPRINSEST, "
            "SGESTADO, IDTPIJURIEST) VALUES (?, ?, ?, ?, ?, ?)");
        // The base given to cnpj is the eight digits of the company and the four of the branch, so
        // the first three registrations differ in 0001, 0002 and 0003 and get check digits of
        // their own. Persons use cpf with nine digits and the type "F" in place of "J".
        insert(store, registration,
               {u"01"_s, u"110042490114"_s, cnpj(u"123456780001"_s), u"Carlos Eduardo Andrade"_s,
                u"SP"_s, u"J"_s});
        insert(store, registration,
               {u"01"_s, u"110042490220"_s, cnpj(u"123456780002"_s), u"Carlos Eduardo Andrade"_s,
                u"SP"_s, u"J"_s});
        insert(store, registration,
               {u"01"_s, u"0623079040081"_s, cnpj(u"123456780003"_s), u"Marina Andrade Souza"_s,
                u"MG"_s, u"J"_s});
        insert(store, registration,
               {u"02"_s, u"9044016688"_s, cnpj(u"457812930001"_s), u"Roberto Lima Pereira"_s,
                u"PR"_s, u"J"_s});
        insert(store, registration,
               {u"02"_s, u"9055123412"_s, cpf(u"529982247"_s), u"João Batista Moreira"_s, u"PR"_s,
                u"F"_s});
        insert(store, registration,
               {u"03"_s, u"110987654110"_s, cnpj(u"089765430001"_s), u"Ana Paula Ribeiro"_s,
                u"SP"_s, u"J"_s});
        insert(
            store, registration,
            {u"03"_s, u"ISENTO"_s, cpf(u"318574962"_s), u"Ana Paula Ribeiro"_s, u"SP"_s, u"F"_s});

        const QString operation = QStringLiteral(
            "INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) VALUES (?, ?, ?)");
        const std::pair<const char*, const char*> entries[] = {
            {"01", "Compra para comercialização"},
            {"02", "Compra para industrialização"},
            {"03", "Devolução de venda"},
            {"04", "Transferência recebida"}};
        for (const auto& [code, name] : entries)
            insert(store, operation, {u"E"_s, QString::fromUtf8(code), QString::fromUtf8(name)});
        const std::pair<const char*, const char*> exits[] = {{"01", "Venda de mercadoria"},
                                                             {"02", "Venda de produção própria"},
                                                             {"03", "Devolução de compra"},
                                                             {"04", "Remessa para conserto"},
                                                             {"05", "Bonificação"}};
        for (const auto& [code, name] : exits)
            insert(store, operation, {u"S"_s, QString::fromUtf8(code), QString::fromUtf8(name)});

        const QString group =
            QStringLiteral("INSERT INTO GRUPOFISCAL (CDGRUPOFISC, DSGRUPOFISC) VALUES (?, ?)");
        const char* groups[] = {"Alimentos da cesta básica",
                                "Bebidas frias",
                                "Higiene e limpeza",
                                "Eletroeletrônicos",
                                "Material de construção",
                                "Vestuário e calçados",
                                "Autopeças",
                                "Medicamentos",
                                "Papelaria",
                                "Combustíveis e lubrificantes"};
        // Codes are the position plus one in three digits, 001 to 010. The first three must stay
        // in place, because groupOf and kAssignments name them by these codes. The bound is the
        // number of names in the array and has to change with it.
        for (int i = 0; i < 10; ++i)
            insert(store, group,
                   {QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')),
                    QString::fromUtf8(groups[i])});

        const QString product = QStringLiteral(
            "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, "
            "CDGRUPOFISC) VALUES (?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < int(std::size(kProducts)); ++i) {
            const Product& p = kProducts[i];
            const int length = int(qstrlen(p.tree));
            // The length of the tree code gives the level: "1" is level 1, "101" level 2 and
            // "101001" level 3. Any length other than 1 or 3 counts as level 3.
            const QString level = length == 1 ? u"1"_s : length == 3 ? u"2"_s : u"3"_s;
            insert(store, product,
                   {productCode(i), QString::fromUtf8(p.tree), QString::fromUtf8(p.name), level,
                    p.commission ? QVariant(u"S"_s) : QVariant(QMetaType::fromType<QString>()),
                    groupOf(p)});
        }

        const QString assignment = QStringLiteral(
            "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
            "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const Assignment& a : kAssignments) {
            // Empty for an assignment to every product, and written as NULL below. The direction
            // is bound twice, since the table keeps it both for the assignment and as part of the
            // operation's key.
            const QString p = productOf(a.product);
            insert(store, assignment,
                   {QString::fromUtf8(a.company), QString::fromUtf8(a.registration),
                    QString::fromUtf8(a.direction), QString::fromUtf8(a.direction),
                    QString::fromUtf8(a.operation),
                    p.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(p),
                    orNull(a.group), QString::fromUtf8(a.interstate), QString::fromUtf8(a.csosn)});
        }

        // The official IBS/CBS codes that the assignments name, from the files of the tables'
        // own layout (their first line says which version of the tables they come from).
        for (const ReferenceTable::Table* table : ReferenceTable::all()) {
            QFile file(QStringLiteral(":/rules/%1.csv").arg(table->command));
            // The file is a resource built into the program under the table's command name, so
            // each table in all() needs one. Without it the exception leaves the body of the
            // transaction and fill does not complete.
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(
                    QStringLiteral("Os dados de demonstração da tabela %1 não estão no programa.")
                        .arg(table->title));
            // Uses applyWithin and not apply, because the transaction of this body is already open
            // and the imported rows belong to it.
            TableImport(store, *table).applyWithin(CsvFile::parse(file.readAll()));
        }
        // The exits ready for the 2027 invoices: the basic food basket at its reduced rate,
        // everything else fully taxed; the entries left for the clerk to classify.
        store.execute(
            QStringLiteral("UPDATE INCIDCSOSN SET CDCSTIBSCBS = '200', CDCLASSTRIB = '200003' "
                           "WHERE IDENTSAICSOSN = 'S' AND CDGRUPOFISC = '001'"));
        // COALESCE is needed for the assignments without a group: NULL <> '001' is not true in
        // SQL, and they would be left without a classification. With it, this update and the one
        // before cover every exit between them, without overlap.
        store.execute(
            QStringLiteral("UPDATE INCIDCSOSN SET CDCSTIBSCBS = '000', CDCLASSTRIB = '000001' "
                           "WHERE IDENTSAICSOSN = 'S' AND COALESCE(CDGRUPOFISC, '') <> '001'"));

        // Items of two invoices of company 01 that applied its first assignments: those can no
        // longer be deleted.
        const QString item = QStringLiteral(
            "INSERT INTO ITEMNOTAFISC (NRNOTAFISC, NRITEMNOTA, CDEMPRESA, CDPRODUTO, "
            "NRINCIDCSOSN, CDFISCOPERSN) "
            "SELECT ?, CAST(? AS INTEGER), CDEMPRESA, ?, NRINCIDCSOSN, CDFISCOPERSN FROM "
            "INCIDCSOSN "
            "WHERE CDEMPRESA = '01' AND CDINSCESTA = '110042490114' AND IDENTSAICSOSN = 'S' "
            "AND CDTIPOOPER = '01' AND COALESCE(CDPRODUTO, '') = ? "
            "AND COALESCE(CDGRUPOFISC, '') = ? AND IDCSOSNINTEREST = ?");
        // The product is given twice: first as the one sold on the item, then as the one the
        // assignment names. The row is selected from INCIDCSOSN, which supplies its own number
        // NRINCIDCSOSN, so the group and the interstate flag must match an entry of kAssignments;
        // with no match the statement inserts nothing and reports no error. The item number
        // arrives as text, hence the CAST.
        insert(store, item,
               {u"000012345"_s, 1, productOf("101001"), productOf("101001"), u"001"_s, u"N"_s});
        insert(store, item,
               {u"000012345"_s, 2, productOf("201001"), productOf("201001"), u"002"_s, u"N"_s});
        // Sells 102001 under the general assignment, the one without product and group. The two
        // empty strings match its NULL columns through COALESCE, while a bound NULL would match no
        // row.
        insert(store, item, {u"000012346"_s, 1, productOf("102001"), u""_s, u""_s, u"N"_s});
        filled = true;
        return true;
    });
    return filled;
}

}  // namespace DemoData
