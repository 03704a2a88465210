// The official IBS/CBS tables loaded from their spreadsheets saved as CSV: the file's reading,
// the comparison with the store (add, change, end, nothing to do), the refusal of a file with
// a bad line, and the codes valid on a date; on each store, and once through csosn-server.
#include "CsvFile.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "MessageOf.h"
#include "ProgramRun.h"
#include "ReferenceTable.h"
#include "ServerProcess.h"
#include "TableImport.h"
#include "TableListing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using What = TableImport::Step::What;

const QByteArray kCstHeading =
    "CST-IBS/CBS;Descrição CST-IBS/CBS;ind_gIBSCBS;ind_gIBSCBSMono;ind_gRed;ind_gDif;"
    "ind_gTransfCred;dIniVig;dFimVig\n";
// Each row ends with a semicolon, so dFimVig is there but empty: the code has no end yet. The
// heading must be defined above this constant, because globals of one source file are initialized
// in the order they stand.
const QByteArray kCsts = kCstHeading +
                         "000;Tributação integral;1;0;0;0;0;01/01/2026;\n"
                         "200;Alíquota reduzida;1;0;1;0;0;01/01/2026;\n"
                         "410;Imunidade e não incidência;0;0;0;0;0;01/01/2026;\n";
const QByteArray kClassHeading =
    "CST-IBS/CBS;cClassTrib;Nome cClassTrib;pRedIBS;pRedCBS;Tipo de Alíquota;ind_NFe;ind_NFCe;"
    "dIniVig;dFimVig\n";
// The first three digits of each cClassTrib repeat the CST in the first column, as the import
// demands: 200003 goes with 200.
const QByteArray kClasses = kClassHeading +
                            "000;000001;Tributadas integralmente;0;0;Padrão;1;1;01/01/2026;\n"
                            "200;200003;Cesta Básica Nacional;100;100;Padrão;1;1;01/01/2026;\n";

// The size is passed along because a string_view need not end in a zero byte. The QString holds
// its own decoded copy, so it stays valid after the row it came from is gone.
QString fromUtf8View(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Keeps the steps' order and number, so one comparison with an expected list also catches an
// extra, missing or misplaced step.
std::vector<What> whats(const TableImport::Plan& plan) {
    std::vector<What> w;
    for (const auto& s : plan.steps) w.push_back(s.what);
    return w;
}

// Each case gives the fields of every record and the line its record starts on, counted from 1 in
// the file as the user sees it.
TEST(CsvFile, ReadsTheLayoutsSpreadsheetsSave) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QStringList> fields;
        // Runs parallel to fields: the loop below reads both with the same index, so a new case
        // needs one line number for each record.
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"semicolons, CRLF, mark",
         "\xEF\xBB\xBF"
         "a;b\r\n1;2\r\n",
         {{"a", "b"}, {"1", "2"}},
         {1, 2}},
        {"commas", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"title line with a comma above semicolons",
         "Tabela, versão 1\na;b;c\n1;2;3",
         {{"Tabela, versão 1"}, {"a", "b", "c"}, {"1", "2", "3"}},
         {1, 2, 3}},
        {"quotes, separators and line breaks inside a field",
         "a;b\n\"x; \"\"y\"\"\n z\";2\n\n3;4\n",
         {{"a", "b"}, {"x; \"y\"\n z", "2"}, {"3", "4"}},
         {1, 2, 5}},
        {"windows code page", "a;b\n\xC7\xE3o;2\n", {{"a", "b"}, {"Ção", "2"}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvFile csv = CsvFile::parse(c.bytes);
        // Must stop the test on a mismatch, since the loop after it indexes the records by the
        // expected count.
        ASSERT_EQ(csv.records().size(), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(csv.records()[i].fields, c.fields[i]);
            EXPECT_EQ(csv.records()[i].line, c.lines[i]);
        }
    }
    EXPECT_EQ(messageOf([] { CsvFile::parse("a;b\n1;\"open\n2;3\n"); }),
              QStringLiteral("Linha 2: um campo entre aspas não termina até o fim do arquivo."));
}

class TableImportTest : public EachStoreTest {
protected:
    // The tests compare whole row counts and code lists, which hold only when the store starts
    // without rows.
    TestStore::Rows storeRows() const override { return TestStore::Rows::None; }

    // Builds a new TableImport for each call, so only the store carries anything from one load to
    // the next. Both ways return the plan, which lets a test check the steps of a dry run and of a
    // real import alike. A refusal leaves as an exception, which the tests turn into text with
    // messageOf.
    TableImport::Plan load(const ReferenceTable::Table& table, const QByteArray& file,
                           bool apply = true) {
        TableImport import(db->store(), table);
        return apply ? import.apply(CsvFile::parse(file)) : import.plan(CsvFile::parse(file));
    }
    // Takes the first column of each row valid on the date. The order is kept as validRows gives
    // it, and the expected lists rely on it.
    QStringList codesOn(const ReferenceTable::Table& table, const QDate& on) {
        QStringList codes;
        for (const QStringList& row : validRows(db->store(), table, on)) codes << row.front();
        return codes;
    }
    // Counts all rows whatever their dates, so a code that has ended still counts here while
    // codesOn leaves it out. The table name goes into the SQL text because a name cannot be a
    // bound value; pass only literals.
    int stored(const QString& table) {
        int n = 0;
        db->store().select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table), {},
                           [&](const SqlRow& row) { n = int(row.number(0)); });
        return n;
    }
    const ReferenceTable::Table& cst = ReferenceTable::cstIbsCbs();
    const ReferenceTable::Table& classes = ReferenceTable::classTrib();
    // Lies after the start of the codes above, 01/01/2026, and before the end that the revision
    // test gives to code 200, 30/06/2026.
    const QDate day{2026, 6, 1};
};

TEST_P(TableImportTest, ADryRunWritesNothingAndASecondImportHasNothingToDo) {
    const TableImport::Plan dry = load(cst, kCsts, false);
    // The plan of a dry run lists the same three additions a real import would make; the count
    // after it shows that none reached the table.
    EXPECT_EQ(whats(dry), std::vector<What>(3, What::Add));
    EXPECT_EQ(stored(QStringLiteral("CSTIBSCBS")), 0);

    load(cst, kCsts);
    EXPECT_EQ(codesOn(cst, day), (QStringList{"000", "200", "410"}));
    // Index 1 is code 200, by the order checked just above. Its flags 1;0;1;0;0 come back as S, N,
    // S, N, N, its date in ISO form, and its open end as an empty text.
    const QStringList row = validRows(db->store(), cst, day)[1];
    EXPECT_EQ(row,
              (QStringList{"200", "Alíquota reduzida", "S", "N", "S", "N", "N", "2026-01-01", ""}));

    // The stored form differs from the file's (S for 1, 2026-01-01 for 01/01/2026), so the
    // comparison has to bring both to one form. Otherwise every import would report changes.
    const TableImport::Plan again = load(cst, kCsts);
    EXPECT_TRUE(again.steps.empty());
    EXPECT_EQ(again.unchanged, 3);
    EXPECT_EQ(
        TableImport(db->store(), cst).describe(again).front(),
        QStringLiteral("Nada a fazer: a tabela CST-IBS/CBS já está como o arquivo (3 códigos)."));
}

// A revision ends one code and renames another: the ended code stays stored and readable,
// valid up to its end only; a code the revision lacks is left alone.
TEST_P(TableImportTest, ALaterRevisionEndsAndChangesCodesWithoutDeletingAny) {
    load(cst, kCsts);
    const QByteArray revision =
        kCstHeading +
        "000;Tributação integral;1;0;0;0;0;01/01/2026;\n"
        "200;Alíquota reduzida;1;0;1;0;0;01/01/2026;30/06/2026\n"
        "410;Imunidade e não incidência do IBS e da CBS;0;0;0;0;0;01/01/2026;\n";
    const TableImport::Plan plan = load(cst, revision);
    // Code 200 gains only an end date, which counts as End; 410 has a new name, which counts as
    // Change. Code 000 is the same and makes no step, hence the one unchanged below.
    ASSERT_EQ(whats(plan), (std::vector<What>{What::End, What::Change}));
    EXPECT_EQ(plan.steps[0].line, 3);
    EXPECT_EQ(plan.unchanged, 1);
    // The end date itself is still valid: 200 is listed on 30/06 and gone on 01/07.
    EXPECT_EQ(codesOn(cst, QDate(2026, 6, 30)), (QStringList{"000", "200", "410"}));
    EXPECT_EQ(codesOn(cst, QDate(2026, 7, 1)), (QStringList{"000", "410"}));
    EXPECT_EQ(stored(QStringLiteral("CSTIBSCBS")), 3);

    // The file names only 000. The other two codes, 200 and 410, are counted in storedOnly and
    // make no step, so a partial file never removes what it leaves out.
    const TableImport::Plan partial =
        load(cst, kCstHeading + "000;Tributação integral;1;0;0;0;0;01/01/2026;\n");
    EXPECT_TRUE(partial.steps.empty());
    EXPECT_EQ(partial.storedOnly, 2);
    EXPECT_EQ(stored(QStringLiteral("CSTIBSCBS")), 3);
}

// One bad line among good ones: nothing is written, even when applying, and every bad line is
// named with its number (the file's own, heading and title lines counted) and why.
TEST_P(TableImportTest, AFileWithABadLineChangesNothingAndNamesEachBadLine) {
    // Gives the store known contents first, so that the last check on the codes can show the
    // refused file left them as they were.
    load(cst, kCsts);
    const QByteArray bad = "Tabela de teste\n" + kCstHeading +
                           "510;Diferimento;1;0;0;1;0;01/01/2026;\n"
                           "550;Suspensão;1;0;0;0;0;31/02/2026;\n"
                           "000;Tributação integral;1;0;0;0;0;01/01/2026;31/12/2025\n"
                           "620;Tributação monofásica;1;1;0;0;0;01/01/2026;\n"
                           "6200;Longo demais;1;1;0;0;0;01/01/2026;\n"
                           "510;Diferimento;1;0;0;1;0;01/01/2026;\n";
    const QString message = messageOf([&] { load(cst, bad); });
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "O arquivo da tabela CST-IBS/CBS tem 4 linhas recusadas; nada foi gravado.")))
        << message.toStdString();
    for (const char* reason :
         {"linha 4: dIniVig \"31/02/2026\" não é uma data (dd/mm/aaaa).",
          "linha 5: o fim da vigência (31/12/2025) é anterior ao início (01/01/2026).",
          "linha 7: CST-IBS/CBS \"6200\" inválido: o código tem 3 dígitos.",
          "linha 8: o código 510 já está na linha 3."})
        EXPECT_TRUE(message.contains(QString::fromUtf8(reason))) << reason;
    EXPECT_EQ(codesOn(cst, day), (QStringList{"000", "200", "410"}));

    // Only three of the nine columns are there. The whole message is compared, so it must name the
    // six others in the heading's order and say nothing of the data row.
    EXPECT_EQ(messageOf([&] {
                  load(cst, "CST-IBS/CBS;Descrição CST-IBS/CBS;dIniVig\n000;x;01/01/2026\n");
              }),
              QStringLiteral("O arquivo da tabela CST-IBS/CBS não tem as colunas ind_gIBSCBS, "
                             "ind_gIBSCBSMono, ind_gRed, ind_gDif, ind_gTransfCred, dFimVig "
                             "(linha 1)."));
}

// A classification belongs to the CST of its first three digits, and that CST must be loaded.
TEST_P(TableImportTest, AClassificationNeedsItsOwnLoadedCst) {
    // No CST is stored yet, so even a well-formed classification is refused. The two loads that
    // follow must stay in this order.
    EXPECT_TRUE(messageOf([&] {
                    load(classes, kClasses);
                }).contains(QStringLiteral("linha 2: o CST 000 não está na tabela CST-IBS/CBS")));
    load(cst, kCsts);
    load(classes, kClasses);
    EXPECT_EQ(codesOn(classes, day), (QStringList{"000001", "200003"}));
    // The row has the order of the table, not of the file: the classification code comes first
    // here, while the file starts with the CST. The reduction written as 100 is read back with two
    // decimals.
    EXPECT_EQ(validRows(db->store(), classes, day)[1][3], QStringLiteral("100.00"));

    // CST 200 is stored by now, so the only thing wrong is the prefix: 000002 starts with 000.
    const QString mismatch = messageOf(
        [&] { load(classes, kClassHeading + "200;000002;Outra;0;0;Padrão;1;1;01/01/2026;\n"); });
    EXPECT_TRUE(mismatch.contains(QStringLiteral(
        "linha 2: a classificação 000002 não é do CST 200: os três primeiros dígitos são o CST "
        "(rejeição 1024).")))
        << mismatch.toStdString();
    EXPECT_EQ(stored(QStringLiteral("CLASSTRIB")), 2);
}

// The company's own tables: a registration needs its company stored, a key of two columns is
// matched whole, a change is reported by column, a bad line keeps everything out.
TEST_P(TableImportTest, CompanyTablesAddChangeAndRefuseByLine) {
    const auto& companies = ReferenceTable::companies();
    const auto& registrations = ReferenceTable::registrations();
    const auto& operations = ReferenceTable::operationTypes();
    const QByteArray kCompanies = "CDEMPRESA;NMEMPRESA\n01;Matriz\n02;Filial\n";
    const QByteArray kRegistrationHeading =
        "CDEMPRESA;CDINSCESTA;NRINSJURIEST;NMREPRINSEST;SGESTADO;IDTPIJURIEST\n";
    // The second row leaves its four last columns empty, to test what is stored for a value that
    // is not given.
    const QByteArray kRegistrations = kRegistrationHeading +
                                      "01;110042490114;12345678000195;Ana;SP;J\n"
                                      "02;ISENTO;;;;\n";

    // The companies are not loaded yet; the same file is accepted below once they are.
    EXPECT_TRUE(messageOf([&] { load(registrations, kRegistrations); })
                    .contains(QStringLiteral("linha 2: a empresa 01 não está na tabela Empresas; "
                                             "importe-a antes (tables import empresas).")));
    EXPECT_EQ(whats(load(companies, kCompanies)), std::vector<What>(2, What::Add));
    EXPECT_EQ(whats(load(registrations, kRegistrations)), std::vector<What>(2, What::Add));
    // This also needs an empty field to equal a stored NULL. If the two differed, the ISENTO row
    // would show up as a change on every import.
    EXPECT_TRUE(load(registrations, kRegistrations).steps.empty());
    // Starts at a value COUNT cannot give, so a query that returned no row would not pass for a
    // result.
    int empty = -1;
    db->store().select(
        QStringLiteral("SELECT COUNT(*) FROM INSCRESTAD WHERE CDINSCESTA = 'ISENTO' AND "
                       "NRINSJURIEST IS NULL AND IDTPIJURIEST IS NULL"),
        {}, [&](const SqlRow& row) { empty = int(row.number(0)); });
    EXPECT_EQ(empty, 1) << "an empty optional column is stored as no value";

    // The same code in both directions is two operation types; renaming one touches only it.
    const QByteArray kOperations =
        "IDENTRSAIDOP;CDTIPOOPER;NMTIPOOPER\n"
        "E;01;Compra\ns;01;Venda\n";
    // The second row has a small "s" for the direction. The next file writes "S" and is matched to
    // the same row, so the case of the letter does not make a new key.
    load(operations, kOperations);
    const TableImport::Plan renamed =
        load(operations, "IDENTRSAIDOP;CDTIPOOPER;NMTIPOOPER\nE;01;Compra\nS;01;Venda à vista\n");
    EXPECT_EQ(whats(renamed), std::vector<What>{What::Change});
    // The two key columns are joined with a slash. The import has already written the new name, so
    // the old one shown here comes from the plan and not from the store.
    EXPECT_EQ(TableImport(db->store(), operations).describe(renamed).front(),
              QStringLiteral("alterar S/01 (linha 3): NMTIPOOPER \"Venda\" -> \"Venda à vista\""));

    const QByteArray bad = kRegistrationHeading +
                           "01;110042490220;;;SP;X\n"
                           "01;110042490114;;Outro nome;SP;J\n"
                           "03;1234;;;;\n"
                           "01;110042490114;;;MG;F\n";
    const QString message = messageOf([&] { load(registrations, bad); });
    for (const char* reason : {"linha 2: IDTPIJURIEST \"X\" inválido: use F ou J.",
                               "linha 5: o código 01/110042490114 já está na linha 3."})
        EXPECT_TRUE(message.contains(QString::fromUtf8(reason))) << message.toStdString();
    EXPECT_EQ(stored(QStringLiteral("INSCRESTAD")), 2);
    int renamedRegistration = 0;
    db->store().select(
        QStringLiteral("SELECT COUNT(*) FROM INSCRESTAD WHERE NMREPRINSEST = 'Outro nome'"), {},
        [&](const SqlRow& row) { renamedRegistration = int(row.number(0)); });
    EXPECT_EQ(renamedRegistration, 0);
}

// The code a clerk types names one product: a second product with it is refused before
// anything is written, in the file and against the store.
TEST_P(TableImportTest, AProductsTypedCodeNamesOneProduct) {
    const auto& products = ReferenceTable::products();
    const QByteArray kHeading = "CDPRODUTO;CDARVPROD;NMPRODUTO;CDNVPRODUTO;IDPRODCOMISS\n";
    load(products, kHeading + "P1;101;Arroz;3;\n");
    const QString message =
        messageOf([&] { load(products, kHeading + "P2;102;Feijão;3;\nP3;102;Milho;3;\n"); });
    EXPECT_TRUE(message.contains(QStringLiteral("linha 3: CDARVPROD 102 já está na linha 2.")))
        << message.toStdString();
    // Here the file agrees with itself and the clash is with P1 in the store, so the message names
    // the product that holds the code instead of a line.
    const QString taken = messageOf([&] { load(products, kHeading + "P4;101;Trigo;3;\n"); });
    EXPECT_TRUE(taken.contains(QStringLiteral("linha 2: CDARVPROD 101 já é de P1 no banco.")))
        << taken.toStdString();
    // P2 was refused along with P3, though its own line was good; only P1 is stored.
    EXPECT_EQ(stored(QStringLiteral("PRODUTO")), 1);
}

// A product's fiscal group: stored when the file has the column, refused when the group is not
// stored, cleared by an empty value, and kept as it is by a file without the column.
TEST_P(TableImportTest, AProductsGroupIsCheckedAndAFileWithoutTheColumnKeepsIt) {
    const auto& products = ReferenceTable::products();
    load(ReferenceTable::fiscalGroups(), "CDGRUPOFISC;DSGRUPOFISC\n001;Alimentos\n002;Bebidas\n");
    // COALESCE turns a missing group into "-", so each value can be dereferenced and a product
    // without a group still shows. ORDER BY keeps the list the same on each store.
    auto groups = [&] {
        QStringList out;
        db->store().select(
            QStringLiteral("SELECT CDPRODUTO, COALESCE(CDGRUPOFISC, '-') FROM PRODUTO ORDER BY 1"),
            {}, [&](const SqlRow& row) {
                out << fromUtf8View(*row.value(0)) + u'=' + fromUtf8View(*row.value(1));
            });
        return out;
    };
    const QByteArray kHeading =
        "CDPRODUTO;CDARVPROD;NMPRODUTO;CDNVPRODUTO;IDPRODCOMISS;Grupo Fiscal\n";
    load(products, kHeading + "P1;101;Arroz;3;;001\nP2;102;Cola;3;;002\nP3;103;Avulso;3;;\n");
    EXPECT_EQ(groups(), (QStringList{"P1=001", "P2=002", "P3=-"}));

    // Group 099 was never loaded. The message gives the command that loads groups, because they
    // must be stored before the products that use them.
    const QString unknown =
        messageOf([&] { load(products, kHeading + "P1;101;Arroz;3;;001\nP2;102;Cola;3;;099\n"); });
    EXPECT_TRUE(unknown.contains(QStringLiteral(
        "linha 3: o grupo fiscal 099 não está na tabela Grupos fiscais; importe-a antes "
        "(tables import grupos).")))
        << unknown.toStdString();

    // An older export without the column: names change, groups stay; a new product has none.
    const TableImport::Plan older =
        load(products,
             "CDPRODUTO;CDARVPROD;NMPRODUTO;CDNVPRODUTO;IDPRODCOMISS\n"
             "P1;101;Arroz tipo 1;3;\nP2;102;Cola;3;\nP4;104;Novo;3;\n");
    // P1 has a new name and P4 is new. P2 makes no step: the file says nothing of its group, and
    // that silence is not a difference.
    EXPECT_EQ(whats(older), (std::vector<What>{What::Change, What::Add}));
    EXPECT_EQ(groups(), (QStringList{"P1=001", "P2=002", "P3=-", "P4=-"}));

    // Here the column is present and empty, which is a value: it clears the group. The name is the
    // same as before, so the group is the only column reported.
    const TableImport::Plan cleared = load(products, kHeading + "P2;102;Cola;3;;\n");
    EXPECT_EQ(TableImport(db->store(), products).describe(cleared).front(),
              QStringLiteral("alterar P2 (linha 2): CDGRUPOFISC \"002\" -> \"\""));
    EXPECT_EQ(groups(), (QStringList{"P1=001", "P2=-", "P3=-", "P4=-"}));
}

// Tests written with TEST_P run only for the parameters their suite is instantiated with, so the
// tests of this fixture depend on this line.
CSOSN_ON_EACH_STORE(TableImportTest);

// The command: a dry run by default, --apply to write, a refusal as a failure of the program.
TEST(TablesCommand, ImportsAndListsThroughTheProgram) {
    TestStore db(TestStore::Kind::Sqlite, TestStore::Rows::None);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("cst.csv"));
    const QString bad = dir.filePath(QStringLiteral("ruim.csv"));
    {
        // The block closes both files at its end, which writes out their buffered text before the
        // program opens them.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kCsts);
        QFile b(bad);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        b.write(kCstHeading + "000;;1;0;0;0;0;01/01/2026;\n");
    }
    // Each call is a new process on the same database, so what one run leaves for the next is only
    // what it wrote there.
    auto tables = [&](const QStringList& words) {
        return runProgram(ServerProcess::binary(), QStringList{"--db", db.url(), "tables"} + words);
    };
    const ProgramRun dry = tables({"import", "cst-ibscbs", good});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(
        dry.out.contains(QStringLiteral("incluir 200 (linha 3): Alíquota reduzida; "
                                        "vigência de 01/01/2026 a —")))
        << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("Simulação: nada foi gravado.")));
    EXPECT_EQ(tables({"list", "cst-ibscbs"}).out.count(u'\n'), 1);  // the heading alone

    EXPECT_EQ(tables({"import", "cst-ibscbs", good, "--apply"}).exitCode, 0);
    // Four line ends: the heading and the three codes valid on that day. On the day before they
    // start, only the heading is left.
    const ProgramRun list = tables({"list", "cst-ibscbs", "--date", "01/06/2026"});
    EXPECT_EQ(list.out.count(u'\n'), 4) << list.out.toStdString();
    EXPECT_EQ(tables({"list", "cst-ibscbs", "--date", "31/12/2025"}).out.count(u'\n'), 1);
    EXPECT_TRUE(tables({"import", "cst-ibscbs", good, "--apply"})
                    .out.startsWith(QStringLiteral("Nada a fazer")));

    const ProgramRun refused = tables({"import", "cst-ibscbs", bad, "--apply"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("linha 2: Descrição CST-IBS/CBS vazio.")))
        << refused.err.toStdString();
    // A table name the program does not know is refused, and so is listing empresas, a table that
    // the import below does accept.
    EXPECT_NE(tables({"import", "ncm", good}).exitCode, 0);
    EXPECT_NE(tables({"list", "empresas"}).exitCode, 0);

    // A company file: one bad line keeps all out and is named; a good one adds; again, nothing.
    const QString companies = dir.filePath(QStringLiteral("empresas.csv"));
    // Truncate drops the old text, so no rest of a longer file stays behind a shorter one. The
    // file is closed when the lambda returns, before the program reads it. A failed ASSERT here
    // leaves only the lambda, not the test.
    auto writeCompanies = [&](const QByteArray& text) {
        QFile f(companies);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // Code 002 has three characters where CDEMPRESA takes at most two. The good line for 01 is
    // kept out with it, as the next import needs to add both.
    writeCompanies("CDEMPRESA;NMEMPRESA\n01;Matriz\n002;Filial\n");
    const ProgramRun badCompanies = tables({"import", "empresas", companies, "--apply"});
    EXPECT_EQ(badCompanies.exitCode, 1);
    EXPECT_TRUE(badCompanies.err.contains(QStringLiteral("linha 3: CDEMPRESA com mais de 2")))
        << badCompanies.err.toStdString();
    writeCompanies("CDEMPRESA;NMEMPRESA\n01;Matriz\n02;Filial\n");
    const ProgramRun added = tables({"import", "empresas", companies, "--apply"});
    EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(QStringLiteral("incluir 02 (linha 3): Filial")))
        << added.out.toStdString();
    EXPECT_TRUE(tables({"import", "empresas", companies})
                    .out.startsWith(QStringLiteral("Nada a fazer: a tabela Empresas")));
    // A date that cannot be read is an error; the program does not fall back to another day.
    EXPECT_NE(tables({"list", "classtrib", "--date", "ontem"}).exitCode, 0);
}

}  // namespace
