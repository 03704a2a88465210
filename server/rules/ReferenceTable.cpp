/*
 * Describes each reference table as data: its columns, key, parents and accepted headings. Each
 * description is a function-local static built on first use, so the references and pointers handed
 * out stay good while the program runs and can be compared by address. The lists and the lookup by
 * command only point at these descriptions. SQL is generated from them for the two official tables
 * alone, whose rows carry validity dates.
 */
#include "ReferenceTable.h"

#include "CsosnFields.h"

namespace ReferenceTable {

namespace {

// The validity columns of every table, as the spreadsheets head them.
Column start() {
    // Ten characters hold an ISO date such as 2026-01-01.
    return {QStringLiteral("DTINIVIG"),
            10,
            Kind::Date,
            {QStringLiteral("dIniVig"), QStringLiteral("Início Vigência"),
             QStringLiteral("Início da Vigência"), QStringLiteral("Data Início Vigência")}};
}

Column end() {
    // OptionalDate is what lets columnSql leave the column nullable, and a null end means the code
    // is still valid.
    return {QStringLiteral("DTFIMVIG"),
            10,
            Kind::OptionalDate,
            {QStringLiteral("dFimVig"), QStringLiteral("Fim Vigência"),
             QStringLiteral("Fim da Vigência"), QStringLiteral("Data Fim Vigência")}};
}

namespace F = CsosnFields;

Column cstCode() {
    // Shared by both official tables, so the key of one and the column that refers to it in the
    // other cannot differ in name or size.
    return {F::name(F::CDCSTIBSCBS),
            F::size(F::CDCSTIBSCBS),
            Kind::Code,
            {QStringLiteral("CST-IBS/CBS"), QStringLiteral("CST IBS/CBS"), QStringLiteral("CST")}};
}

Column flag(const char* name, const char* heading) {
    return {QString::fromLatin1(name), 1, Kind::Flag, {QString::fromLatin1(heading)}};
}

// A column of the company's own tables: the store's name is its heading, and the label the
// screen gives it another.
Column own(const char* name, int size, Kind kind, const char* label, QStringList choices = {}) {
    // The label is decoded as UTF-8 because it may hold accents; the store's names are plain
    // ASCII.
    return {QString::fromLatin1(name),
            size,
            kind,
            {QString::fromLatin1(name), QString::fromUtf8(label)},
            std::move(choices)};
}

// A product's fiscal group: optional, and a file of products made before products had one
// leaves the stored groups as they are.
Column productGroup() {
    Column c = own("CDGRUPOFISC", 3, Kind::OptionalText, "Grupo Fiscal");
    c.mayBeAbsent = true;
    return c;
}

QString columnSql(const Column& c) {
    // Only the kinds the official tables use are told apart here: OptionalText and OptionalChoice
    // would come out NOT NULL, so a table holding them needs this test extended before it goes
    // through createSql.
    const bool required = c.kind != Kind::OptionalDate;
    // Each %1 and %2 is replaced wherever it occurs: PCREDIBS gives "PCREDIBS VARCHAR(6) NOT NULL
    // CHECK (LENGTH(PCREDIBS) <= 6)". The explicit check holds the limit even on an engine that
    // does not enforce the VARCHAR length.
    QString sql = QStringLiteral("   %1 VARCHAR(%2)%3 CHECK (LENGTH(%1) <= %2)")
                      .arg(c.name)
                      .arg(c.size)
                      .arg(required ? QStringLiteral(" NOT NULL") : QString());
    if (c.kind == Kind::Flag)
        sql += QStringLiteral(" CHECK (%1 IN ('S', 'N'))").arg(c.name);
    // Together with the upper limit above, this fixes the length exactly, so a code that lost its
    // leading zeros is refused.
    if (c.kind == Kind::Code)
        sql += QStringLiteral(" CHECK (LENGTH(%1) = %2)").arg(c.name).arg(c.size);
    return sql;
}

// Fits only a dated table with a one-column key: the date check names DTINIVIG and DTFIMVIG
// outright, and the primary key is code(), the first column. Table constraints come after all the
// columns, with the caller's own last.
QString createSql(const Table& t, const QStringList& constraints) {
    QStringList lines;
    for (const Column& c : t.columns) lines << columnSql(c);
    // Equal dates pass, so a code may be valid for a single day.
    lines << QStringLiteral("   CHECK (DTFIMVIG IS NULL OR DTFIMVIG >= DTINIVIG)");
    lines << QStringLiteral("   PRIMARY KEY (%1)").arg(t.code().name);
    lines << constraints;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n%2\n)")
        .arg(t.name, lines.join(QStringLiteral(",\n")));
}

}  // namespace

// values must be in the order of columns, since the key is taken from the front. With keySize 2,
// "01", "5", "123" gives "01/5"; with keySize 1 there is no slash.
QString Table::keyOf(const QStringList& values) const {
    return values.mid(0, keySize).join(u'/');
}

// Names are compared exactly, letter case included. The -1 for a missing column is what dated()
// tests.
int Table::indexOf(const QString& column) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == column)
            return int(i);
    return -1;
}

const Table& cstIbsCbs() {
    // The code has to stay first, because code() and the primary key take the front column.
    static const Table table{
        QStringLiteral("cst-ibscbs"),
        QStringLiteral("CSTIBSCBS"),
        QStringLiteral("CST-IBS/CBS"),
        {
            cstCode(),
            {F::name(F::DSCSTIBSCBS),
             F::size(F::DSCSTIBSCBS),
             Kind::Text,
             {QStringLiteral("Descrição CST-IBS/CBS"), QStringLiteral("Descrição CST"),
              QStringLiteral("Descrição")}},
            // Which groups of the item the CST asks for: the regular taxation, the single-phase
            // taxation, a reduction, a deferral, a credit transfer.
            flag("IDGIBSCBS", "ind_gIBSCBS"),
            flag("IDGIBSCBSMONO", "ind_gIBSCBSMono"),
            flag("IDGRED", "ind_gRed"),
            flag("IDGDIF", "ind_gDif"),
            flag("IDGTRANSFCRED", "ind_gTransfCred"),
            start(),
            end(),
        }};
    return table;
}

const Table& classTrib() {
    // keySize is written out only because parents follows it in the initializer. The CST, second
    // here, is not part of the key: it is the parent reference, and createStatements backs it with
    // a foreign key.
    static const Table table{
        QStringLiteral("classtrib"),
        QStringLiteral("CLASSTRIB"),
        QStringLiteral("cClassTrib"),
        {
            {F::name(F::CDCLASSTRIB),
             F::size(F::CDCLASSTRIB),
             Kind::Code,
             {QStringLiteral("cClassTrib"), QStringLiteral("Código da Classificação Tributária")}},
            cstCode(),
            {F::name(F::DSCLASSTRIB),
             F::size(F::DSCLASSTRIB),
             Kind::Text,
             {QStringLiteral("Nome cClassTrib"), QStringLiteral("Descrição cClassTrib")}},
            {QStringLiteral("PCREDIBS"), 6, Kind::Percent, {QStringLiteral("pRedIBS")}},
            {QStringLiteral("PCREDCBS"), 6, Kind::Percent, {QStringLiteral("pRedCBS")}},
            {QStringLiteral("DSTIPOALIQ"),
             40,
             Kind::Text,
             {QStringLiteral("Tipo de Alíquota"), QStringLiteral("Tipo Alíquota")}},
            // The documents the code may be used on that the invoicing program issues.
            flag("IDNFE", "ind_NFe"),
            flag("IDNFCE", "ind_NFCe"),
            start(),
            end(),
        },
        1,
        {Parent{QStringLiteral("CDCSTIBSCBS"), QStringLiteral("CSTIBSCBS"), QStringLiteral("o CST"),
                QStringLiteral("CST-IBS/CBS"), QStringLiteral("cst-ibscbs")}}};
    return table;
}

const Table& companies() {
    // Without DTINIVIG among its columns, dated() is false for this table, as for the others of
    // the company's own.
    static const Table table{
        QStringLiteral("empresas"),
        QStringLiteral("EMPRESA"),
        QStringLiteral("Empresas"),
        {own("CDEMPRESA", 2, Kind::Text, "Empresa"), own("NMEMPRESA", 40, Kind::Text, "Nome")}};
    return table;
}

const Table& registrations() {
    // The key is the company plus the registration's code, so two companies may use the same code.
    // The company is thus both half of the key and the reference to EMPRESA.
    static const Table table{
        QStringLiteral("inscricoes"),
        QStringLiteral("INSCRESTAD"),
        QStringLiteral("Inscrições estaduais"),
        {own("CDEMPRESA", 2, Kind::Text, "Empresa"), own("CDINSCESTA", 16, Kind::Text, "Código"),
         own("NRINSJURIEST", 20, Kind::OptionalText, "Inscrição"),
         own("NMREPRINSEST", 40, Kind::OptionalText, "Representante Legal"),
         own("SGESTADO", 2, Kind::OptionalText, "Estado"),
         own("IDTPIJURIEST", 1, Kind::OptionalChoice, "Pessoa",
             {QStringLiteral("F"), QStringLiteral("J")})},
        2,
        {Parent{QStringLiteral("CDEMPRESA"), QStringLiteral("EMPRESA"), QStringLiteral("a empresa"),
                QStringLiteral("Empresas"), QStringLiteral("empresas")}}};
    return table;
}

const Table& operationTypes() {
    // The direction is part of the key: "E/01" and "S/01" are two different operation types.
    static const Table table{
        QStringLiteral("tipos-operacao"),
        QStringLiteral("TIPOOPERAC"),
        QStringLiteral("Tipos de operação"),
        {own("IDENTRSAIDOP", 1, Kind::Choice, "Entrada/Saída",
             {QStringLiteral("E"), QStringLiteral("S")}),
         own("CDTIPOOPER", 2, Kind::Text, "Código"), own("NMTIPOOPER", 30, Kind::Text, "Nome")},
        2};
    return table;
}

const Table& products() {
    // The last 1 is a zero-based index into columns and means CDARVPROD, not the key CDPRODUTO. A
    // column inserted before it moves the index, so the number must change with it.
    static const Table table{
        QStringLiteral("produtos"),
        QStringLiteral("PRODUTO"),
        QStringLiteral("Produtos"),
        {own("CDPRODUTO", 10, Kind::Text, "Código interno"),
         own("CDARVPROD", 20, Kind::Text, "Código"), own("NMPRODUTO", 50, Kind::Text, "Nome"),
         own("CDNVPRODUTO", 1, Kind::Text, "Nível"),
         own("IDPRODCOMISS", 1, Kind::OptionalText, "Comissão"), productGroup()},
        1,
        {Parent{QStringLiteral("CDGRUPOFISC"), QStringLiteral("GRUPOFISCAL"),
                QStringLiteral("o grupo fiscal"), QStringLiteral("Grupos fiscais"),
                QStringLiteral("grupos")}},
        1};  // the code the clerk types names one product
    return table;
}

const Table& fiscalGroups() {
    // CDGRUPOFISC has the same name and size as the column productGroup() gives a product, and the
    // command "grupos" is the one the product's parent entry names.
    static const Table table{QStringLiteral("grupos"),
                             QStringLiteral("GRUPOFISCAL"),
                             QStringLiteral("Grupos fiscais"),
                             {own("CDGRUPOFISC", 3, Kind::Text, "Grupo Fiscal"),
                              own("DSGRUPOFISC", 30, Kind::Text, "Descrição")}};
    return table;
}

const std::vector<const Table*>& all() {
    static const std::vector<const Table*> tables = {&cstIbsCbs(), &classTrib()};
    return tables;
}

const std::vector<const Table*>& importable() {
    // Parents come before the tables that refer to them: companies before registrations, fiscal
    // groups before products. A new table goes after each of its parents.
    static const std::vector<const Table*> tables = {
        &cstIbsCbs(),      &classTrib(),    &companies(), &registrations(),
        &operationTypes(), &fiscalGroups(), &products()};
    return tables;
}

const Table* byCommand(const QString& command) {
    // The match is exact, so "Produtos" finds nothing while "produtos" finds the products table.
    for (const Table* t : importable())
        if (t->command == command)
            return t;
    return nullptr;
}

QStringList createStatements() {
    // CSTIBSCBS is created first because CLASSTRIB refers to it, and the index follows its table.
    // IF NOT EXISTS lets the statements run again on an existing store, but a table already there
    // keeps its old columns and checks when a description changes. The SUBSTR check holds in the
    // store the same rule as ClassificationCheck::pairingRefusal.
    return {
        createSql(cstIbsCbs(), {}),
        createSql(
            classTrib(),
            {QStringLiteral("   CHECK (SUBSTR(CDCLASSTRIB, 1, 3) = CDCSTIBSCBS)"),
             QStringLiteral("   FOREIGN KEY (CDCSTIBSCBS) REFERENCES CSTIBSCBS (CDCSTIBSCBS)")}),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS IX_CLASSTRIB_CST ON CLASSTRIB (CDCSTIBSCBS, CDCLASSTRIB)"),
    };
}

QString validOn(const QString& alias) {
    // The caller binds the same ISO date twice, once for each question mark. Both ends are
    // inclusive, as in ClassificationCheck::requireValid, and the outer parentheses keep the OR
    // contained when the condition is joined to others.
    return QStringLiteral("(%1.DTINIVIG <= ? AND (%1.DTFIMVIG IS NULL OR %1.DTFIMVIG >= ?))")
        .arg(alias);
}

}  // namespace ReferenceTable
