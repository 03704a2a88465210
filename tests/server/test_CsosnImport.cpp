// ImportCSOSN on each store: a file in the layout of the screen's export (its titles, its display
// texts) read back into a header filter; a dry run reports each line and stores nothing; apply
// stores the changes in one transaction with their history rows, or nothing when a line is in
// error; the file may come back from a spreadsheet (with or without the byte-order mark, "," for
// ";", quoted fields, LF for CRLF, codes without their leading zeros).
#include "CaseName.h"
#include "CsosnFields.h"
#include "CsosnModule.h"
#include "CsosnReader.h"
#include "CsvText.h"
#include "EachStoreTest.h"
#include "ImportReport.h"
#include "MessageOf.h"
#include "ProgramRun.h"
#include "ServerProcess.h"
#include "TestSeed.h"
#include "ValidityDate.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

namespace F = CsosnFields;
namespace R = ImportReport;

// The order is that of the cells in exportRows and of the enum Col below. The three have to change
// together, because the tests edit cells by position.
const QStringList kTitles = {
    QStringLiteral("Insc. Estadual"),  QStringLiteral("Código"),
    QStringLiteral("Produto"),         QStringLiteral("CSOSN"),
    QStringLiteral("Grupo Fiscal"),    QStringLiteral("Oper. Interestadual"),
    QStringLiteral("Início Vigência"), QStringLiteral("Fim Vigência"),
    QStringLiteral("CST IBS/CBS"),     QStringLiteral("Classif. Tributária")};

// A CSOSN as the grid shows it: its code and description.
QString csosnText(const QString& code) {
    // For 102 this gives "102 - Descrição da CSOSN 102". The import is expected to take the code
    // from it, as the reasons say "CSOSN de 102 para 101", and it must also accept a bare code.
    return code + QStringLiteral(" - Descrição da CSOSN ") + code;
}

// The rows of a filter as the screen's export lays them out (the grid's texts).
QList<QStringList> exportRows(const DataPacket& p) {
    QList<QStringList> rows;
    for (size_t r = 0; r < p.rowCount(); ++r) {
        auto date = [&](int f) {
            return p.isNull(r, f) ? QString() : ValidityDate::isoToDisplay(p.text(r, f));
        };
        rows << QStringList{
            p.text(r, F::CDINSCESTA),
            p.text(r, F::CDARVPROD),
            p.isNull(r, F::CDPRODUTO) ? QStringLiteral("Todos") : p.text(r, F::NMPRODUTO),
            csosnText(p.text(r, F::CDFISCOPERSN)),
            p.text(r, F::CDGRUPOFISC) + QStringLiteral(" - ") + p.text(r, F::DSGRUPOFISC),
            p.text(r, F::IDCSOSNINTEREST) == u"S" ? QStringLiteral("Sim") : QStringLiteral("Não"),
            date(F::DTINIVIG),
            date(F::DTFIMVIG),
            p.text(r, F::CDCSTIBSCBS),
            p.text(r, F::CDCLASSTRIB)};
    }
    return rows;
}

QByteArray csvOf(const QList<QStringList>& rows, const QStringList& titles = kTitles) {
    QByteArray out(CsvText::kByteOrderMark);
    out += CsvText::record(titles);
    for (const QStringList& row : rows) out += CsvText::record(row);
    return out;
}

enum Col { Reg, Tree, Name, Code, Group, Inter, Start, End, Cst, Class };

class ImportTest : public EachStoreTest {
protected:
    // A dry run and a real one take the same path and differ only in the last argument, so what
    // the first reports can be compared with what the second stores.
    PacketCodec::ServerResult import(const QByteArray& text, bool apply,
                                     const Seed::Filter& filter = Seed::kSales) {
        CsosnModule module(db->store());
        return module.ImportCSOSNAs(QStringLiteral("importador"), text, filter.company,
                                    filter.registration, filter.direction, filter.operation,
                                    apply ? RdmCSOSN::kStore : RdmCSOSN::kDryRun);
    }
    DataPacket read(const Seed::Filter& filter = Seed::kSales) {
        return CsosnReader(db->store())
            .read(filter.company, filter.registration, filter.direction, filter.operation);
    }
    int historyCount() {
        // The start value of -1 keeps a query without a row from passing for an empty history.
        long long n = -1;
        db->store().select(QStringLiteral("SELECT COUNT(*) FROM HISTCSOSN"), {},
                           [&](const SqlRow& row) { n = row.number(0); });
        return int(n);
    }
    // The report's rows as "LINE SITUATION" texts, and the reasons by line.
    static QStringList situations(const DataPacket& report) {
        QStringList out;
        for (size_t r = 0; r < report.rowCount(); ++r)
            out << report.text(r, R::LINHA) + u' ' + report.text(r, R::SITUACAO);
        return out;
    }
    static QString reasonOf(const DataPacket& report, int line) {
        for (size_t r = 0; r < report.rowCount(); ++r)
            if (report.text(r, R::LINHA) == QString::number(line))
                return report.text(r, R::MOTIVO);
        return QStringLiteral("(linha %1 fora do relatório)").arg(line);
    }
};

// The screen's case: 200 assignments exported, 3 edited, the file imported.
class ImportTwoHundredTest : public ImportTest {
protected:
    // kCompany's branch, exit, the second exit operation: a filter with no seed rows.
    const Seed::Filter filter{Seed::kCompany, Seed::kEveryRegistration, Seed::kExit,
                              Seed::kSecondExitOperation};

    void SetUp() override {
        ImportTest::SetUp();
        if (IsSkipped())
            return;
        // 2 interstate flags x 4 groups (none and three) x 25 months: 200 keys and windows.
        const QStringList groups = {QString(), Seed::kFoodGroup, Seed::kDrinksGroup,
                                    Seed::kCleaningGroup};
        for (const char* interstate : {"N", "S"})
            for (const QString& group : groups)
                for (int month = 0; month < 25; ++month) {
                    // Month 0 is 01/01/2030, month 13 is 01/02/2031 and month 24 is 01/01/2032.
                    // Each window ends on the day before the next one starts, so the 25 windows of
                    // a key touch without overlapping, and every line has exactly one stored
                    // assignment to match.
                    const QDate start(2030 + month / 12, month % 12 + 1, 1);
                    db->exec(
                        QStringLiteral(
                            "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                            "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
                            "IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, DTFIMVIG) VALUES "
                            "('%1', '%2', 'S', 'S', '%3', NULL, %4, '%5', '102', '%6', '%7')")
                            .arg(Seed::kCompany, Seed::kBranch, Seed::kSecondExitOperation,
                                 group.isEmpty() ? QStringLiteral("NULL") : u'\'' + group + u'\'',
                                 QLatin1String(interstate), start.toString(Qt::ISODate),
                                 start.addMonths(1).addDays(-1).toString(Qt::ISODate)));
                }
    }
};

TEST_P(ImportTwoHundredTest, ThreeEditedLinesAreThreeAlterationsWithThreeHistoryRows) {
    QList<QStringList> rows = exportRows(read(filter));
    ASSERT_EQ(rows.size(), 200);
    // The first, one in the middle and the last row, so that a line number off by one shows at
    // either end of the file.
    const int edited[] = {0, 77, 199};
    for (int r : edited) rows[r][Code] = csosnText(QStringLiteral("101"));
    const QByteArray file = csvOf(rows);

    const int before = historyCount();
    const QStringList stored = db->snapshot();
    const PacketCodec::ServerResult dry = import(file, false, filter);
    ASSERT_TRUE(dry.ok) << dry.message.toStdString();
    // The report has a row for each line of the file, in the file's order and with the unchanged
    // ones included. That is why a row of the file can be used below as a row of the report.
    ASSERT_EQ(dry.data->rowCount(), 200u);
    EXPECT_EQ(R::Summary::of(*dry.data).text(),
              QStringLiteral("0 inclusões, 3 alterações, 0 erros"));
    // The summary text leaves out the unchanged lines, so their number is checked on its own: 200
    // less the 3 edited.
    EXPECT_EQ(R::Summary::of(*dry.data).unchanged, 197);
    // Line numbers count the heading as line 1.
    for (int r : edited) {
        EXPECT_EQ(dry.data->text(size_t(r), R::LINHA), QString::number(r + 2));
        EXPECT_EQ(dry.data->text(size_t(r), R::SITUACAO), R::kAlteration);
        EXPECT_EQ(dry.data->text(size_t(r), R::MOTIVO), QStringLiteral("CSOSN de 102 para 101"));
        // An alteration names the stored assignment it changes, which shows that the line was
        // matched by its key and window although its CSOSN differs.
        EXPECT_FALSE(dry.data->text(size_t(r), R::NRINCIDCSOSN).isEmpty());
    }
    EXPECT_EQ(db->snapshot(), stored) << "a dry run stores nothing";
    EXPECT_EQ(historyCount(), before);

    const PacketCodec::ServerResult applied = import(file, true, filter);
    ASSERT_TRUE(applied.ok) << applied.message.toStdString();
    EXPECT_EQ(R::Summary::of(*applied.data).alterations, 3);
    // Only the altered lines leave history. The 197 unchanged ones must not, or importing an
    // export again would fill it with rows that say nothing.
    EXPECT_EQ(historyCount(), before + 3);
    const DataPacket now = read(filter);
    int changed = 0;
    // The rows of this filter were all inserted with 102, so each 101 found now is one that the
    // import wrote.
    for (size_t r = 0; r < now.rowCount(); ++r) changed += now.text(r, F::CDFISCOPERSN) == u"101";
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(now.rowCount(), 200u) << "nothing inserted, nothing deleted";

    // The same file again: every line unchanged.
    const PacketCodec::ServerResult again = import(file, false, filter);
    // The file now equals the store, so a second import finds nothing to do and repeating it has
    // no effect.
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(R::Summary::of(*again.data).unchanged, 200);
}

TEST_P(ImportTwoHundredTest, OneLineWithCsosn999StoresNothingAndNamesTheLine) {
    QList<QStringList> rows = exportRows(read(filter));
    // A valid edit stands in the same file on purpose: it is the change that must not be stored
    // once another line is in error.
    rows[0][Code] = csosnText(QStringLiteral("101"));
    rows[41][Code] = QStringLiteral("999");
    const QByteArray file = csvOf(rows);
    const int before = historyCount();
    const QStringList stored = db->snapshot();

    const PacketCodec::ServerResult dry = import(file, false, filter);
    ASSERT_TRUE(dry.ok);
    EXPECT_EQ(R::Summary::of(*dry.data).text(), QStringLiteral("0 inclusões, 1 alteração, 1 erro"));
    EXPECT_EQ(dry.data->text(41, R::SITUACAO), R::kError);
    EXPECT_TRUE(dry.data->text(41, R::MOTIVO).contains(QStringLiteral("CSOSN \"999\" inválido")))
        << dry.data->text(41, R::MOTIVO).toStdString();

    // With a line in error, a dry run returns its report normally while applying throws. messageOf
    // gives the text of that exception.
    const QString refusal = messageOf([&] { import(file, true, filter); });
    EXPECT_TRUE(refusal.contains(QStringLiteral("1 linha com erro"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("linha 43"))) << refusal.toStdString();
    EXPECT_EQ(db->snapshot(), stored);
    EXPECT_EQ(historyCount(), before);
}

CSOSN_ON_EACH_STORE(ImportTwoHundredTest);

// The name becomes part of the test's name, where gtest accepts only letters, digits and
// underscores, and it must be unique in the table.
struct FileForm {
    const char* name;
    bool bom;
    char separator;
    bool crlf;
    bool quoteEvery;  // as a spreadsheet may save it: every field in quotes
};

// The forms vary the mark, the separator, the line end and the quotes, first mostly one at a time
// and then together in the last. The content is the same in all, so the report must be too.
const FileForm kForms[] = {
    {"TheExportItself", true, ';', true, false}, {"WithoutByteOrderMark", false, ';', true, false},
    {"Commas", true, ',', true, false},          {"LineFeedsOnly", false, ';', false, false},
    {"EveryFieldQuoted", true, ';', true, true}, {"CommasQuotedLineFeeds", false, ',', false, true},
};

// The seed's sales rows as exported, the first one's CSOSN changed and a line added for a
// product that has no assignment (its name with the separators and quotes).
QList<QStringList> editedSales(const DataPacket& sales) {
    QList<QStringList> rows = exportRows(sales);
    rows[0][Code] = csosnText(QStringLiteral("900"));
    // The copy keeps just the registration of the first row, which has to be one the filter
    // covers; the nine other cells are replaced below.
    QStringList added = rows[0];
    added[Tree] = QStringLiteral("2.01.008");  // the last free product, through the grid's mask
    // Both separators and the quote occur in this name, so it has to be quoted and its quotes
    // doubled whichever separator a form uses.
    added[Name] = QStringLiteral("Produto; com \"aspas\", vírgula e ponto e vírgula");
    added[Code] = csosnText(QStringLiteral("300"));
    added[Group] = QStringLiteral(" - ");
    added[Inter] = QStringLiteral("Não");
    added[Start] = added[End] = QString();
    added[Cst] = QStringLiteral("0");  // "000" as a spreadsheet keeps it, without its zeros
    // This stands for 000001 without its zeros. The import has to restore the full width of both
    // codes before looking them up, as the reason expected in ImportFormTable shows.
    added[Class] = QStringLiteral("1");
    rows << added;
    return rows;
}

DataPacket salesOf(TestStore& db) {
    return CsosnReader(db.store())
        .read(Seed::kCompany, Seed::kEveryRegistration, Seed::kExit, Seed::kOperation);
}

// The table tests each open a store of their own and do not derive from ImportTest, so they import
// through this function instead of the fixture's.
PacketCodec::ServerResult importSales(TestStore& db, const QByteArray& file, bool apply) {
    CsosnModule module(db.store());
    return module.ImportCSOSNAs(QStringLiteral("importador"), file, Seed::kCompany,
                                Seed::kEveryRegistration, Seed::kExit, Seed::kOperation,
                                apply ? RdmCSOSN::kStore : RdmCSOSN::kDryRun);
}

// SQLite needs no setup and runs everywhere. PostgreSQL needs a URL from the environment of the
// run, and without one its cases are skipped, not failed.
bool skipWithoutStore(TestStore::Kind kind) {
    return kind == TestStore::Kind::Postgres && TestStore::postgresUrl().isEmpty();
}

// One template serves the three tables, since each of their case types has a member called name.
// The store comes first, which makes it easy to select the tests of one store by a filter.
template <class Case>
std::string storeAndCase(const ::testing::TestParamInfo<std::tuple<TestStore::Kind, Case>>& info) {
    return storeName(std::get<0>(info.param)) + '_' + std::get<1>(info.param).name;
}

// The file as a spreadsheet writes it back.
QByteArray written(const QList<QStringList>& rows, const FileForm& form) {
    // The file is put together by hand because CsvText::record offers just the export's own form,
    // while the separator, the line end and the quotes have to vary here.
    QByteArray out = form.bom ? QByteArray(CsvText::kByteOrderMark) : QByteArray();
    auto record = [&](const QStringList& fields) {
        QStringList cells;
        for (const QString& f : fields) {
            // A field is quoted when it holds either separator, whichever is in use, when it holds
            // a quote, or when it begins or ends with a space. The last matters for the group cell
            // " - ", which a reader that trims would otherwise change.
            const bool quote = form.quoteEvery || f.contains(u';') || f.contains(u',') ||
                               f.contains(u'"') || f != f.trimmed();
            cells << (quote ? u'"' + QString(f).replace(u'"', QStringLiteral("\"\"")) + u'"' : f);
        }
        out += cells.join(QChar(QLatin1Char(form.separator))).toUtf8();
        out += form.crlf ? "\r\n" : "\n";
    };
    // The titles go through the same function as the rows, so in the quoted forms the heading is
    // quoted too and still has to be recognised.
    record(kTitles);
    for (const QStringList& row : rows) record(row);
    return out;
}

}  // namespace

// Each form of the file, on each store: the same report.
class ImportFormTable : public ::testing::TestWithParam<std::tuple<TestStore::Kind, FileForm>> {};

TEST_P(ImportFormTable, ReadsTheSameLinesInEveryForm) {
    const auto [kind, form] = GetParam();
    if (skipWithoutStore(kind))
        GTEST_SKIP() << TestStore::postgresSkipReason();
    // Each case has a fresh store, so no case depends on the order in which they run.
    TestStore db(kind);
    const DataPacket sales = salesOf(db);
    const PacketCodec::ServerResult r = importSales(db, written(editedSales(sales), form), false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const R::Summary s = R::Summary::of(*r.data);
    EXPECT_EQ(s.text(), QStringLiteral("1 inclusão, 1 alteração, 0 erros"));
    // The first of the stored rows was edited and the added line is not one of them, so the
    // unchanged are one fewer than the rows read.
    EXPECT_EQ(s.unchanged, int(sales.rowCount()) - 1);
    const size_t last = r.data->rowCount() - 1;
    EXPECT_EQ(r.data->text(last, R::SITUACAO), R::kInsertion);
    EXPECT_EQ(r.data->text(last, R::LINHA), QString::number(int(sales.rowCount()) + 2));
    // The cells held "0" and "1", so this reason also proves that the leading zeros were restored
    // to 000 and 000001.
    EXPECT_EQ(r.data->text(last, R::MOTIVO),
              QStringLiteral("nova: CSOSN 300; CST IBS/CBS 000; classificação tributária 000001"));
    EXPECT_EQ(r.data->text(0, R::SITUACAO), R::kAlteration);
    EXPECT_EQ(r.data->text(0, R::MOTIVO), QStringLiteral("CSOSN de 102 para 900"));
}

// Two stores and six forms give twelve tests, each named after its store and its form.
INSTANTIATE_TEST_SUITE_P(Forms, ImportFormTable,
                         ::testing::Combine(::testing::Values(TestStore::Kind::Sqlite,
                                                              TestStore::Kind::Postgres),
                                            ::testing::ValuesIn(kForms)),
                         storeAndCase<FileForm>);

namespace {

// A fault in the added line of editedSales (the file's last line), and what its reason says.
struct LineFault {
    const char* name;
    // A lambda without captures converts to this pointer. An edit may append lines, but the faulty
    // one must end up last, because the test looks for the error on the last line.
    void (*edit)(QList<QStringList>& rows);
    const char* reason;
};

// The last row is looked up at each call. After an edit appends a copy, the same expression means
// the copy, and the line before it stays as it was.
QStringList& added(QList<QStringList>& rows) {
    return rows.last();
}

const LineFault kFaults[] = {
    {"UnknownCsosn", [](auto& rows) { added(rows)[Code] = QStringLiteral("999"); },
     "CSOSN \"999\" inválido"},
    {"UnknownProduct", [](auto& rows) { added(rows)[Tree] = QStringLiteral("999999"); },
     "Produto de código 999999 não cadastrado."},
    {"UnknownGroup", [](auto& rows) { added(rows)[Group] = QStringLiteral("099 - Outro"); },
     "Grupo fiscal 099 não cadastrado."},
    {"UnknownRegistration", [](auto& rows) { added(rows)[Reg] = QStringLiteral("999"); },
     "Inscrição estadual 999 não cadastrada para a empresa 01."},
    {"NoRegistrationUnderEveryRegistration", [](auto& rows) { added(rows)[Reg] = QString(); },
     "Linha sem inscrição estadual"},
    {"InterstateNeitherYesNorNo", [](auto& rows) { added(rows)[Inter] = QStringLiteral("Talvez"); },
     "Oper. Interestadual \"Talvez\" inválida"},
    {"ImpossibleDate", [](auto& rows) { added(rows)[Start] = QStringLiteral("31/02/2027"); },
     "Início Vigência \"31/02/2027\" inválida"},
    {"EndBeforeStart",
     [](auto& rows) {
         // The two dates are one day apart in the wrong order, the smallest window that must be
         // refused.
         added(rows)[Start] = QStringLiteral("01/02/2027");
         added(rows)[End] = QStringLiteral("31/01/2027");
     },
     "a data final 31/01/2027 é anterior à data inicial 01/02/2027"},
    {"ClassificationOfAnotherCst", [](auto& rows) { added(rows)[Cst] = QStringLiteral("200"); },
     "rejeição 1024"},
    {"UnknownCst",
     [](auto& rows) {
         // The classification is emptied so that the unknown CST is the only thing wrong in the
         // line. Left in place, it would also belong to another CST.
         added(rows)[Cst] = QStringLiteral("999");
         added(rows)[Class] = QString();
     },
     "CST IBS/CBS 999 não cadastrado."},
    {"RepeatsAnEarlierLine", [](auto& rows) { rows << rows.last(); }, "Repete a linha"},
    // The first line's key (a stored dateless assignment) from 2027 on.
    {"OverlapsAStoredWindow",
     [](auto& rows) {
         // The copied row takes the product, group and flag of a stored assignment that has no
         // dates. With a start of its own it is no longer that assignment but a new window, and
         // one without dates already holds every day from 2027 on.
         added(rows) = rows.first();
         added(rows)[Start] = QStringLiteral("01/01/2027");
     },
     "se sobrepõe à da CSOSN nº"},
    {"OverlapsAnotherLine",
     [](auto& rows) {
         // The first of the two lines is open from 01/01/2027, and the second asks for June 2027,
         // which lies inside it. Neither is stored yet, so the lines have to be compared with each
         // other and not just with the store.
         added(rows)[Start] = QStringLiteral("01/01/2027");
         rows << rows.last();
         added(rows)[Start] = QStringLiteral("01/06/2027");
         added(rows)[End] = QStringLiteral("30/06/2027");
     },
     "se sobrepõe à da linha"},
};

}  // namespace

class ImportLineFaultTable
    : public ::testing::TestWithParam<std::tuple<TestStore::Kind, LineFault>> {};

// The faulty line is reported with its reason and the other lines as they are; applying the
// file stores nothing and names the line.
TEST_P(ImportLineFaultTable, IsAnErrorOfItsLineAndApplyingStoresNothing) {
    const auto [kind, fault] = GetParam();
    if (skipWithoutStore(kind))
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(kind);
    QList<QStringList> rows = editedSales(salesOf(db));
    fault.edit(rows);
    const QByteArray file = csvOf(rows);
    const int lastLine = int(rows.size()) + 1;

    const PacketCodec::ServerResult r = importSales(db, file, false);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(r.data->rowCount(), size_t(rows.size()));
    const size_t last = r.data->rowCount() - 1;
    EXPECT_EQ(r.data->text(last, R::LINHA), QString::number(lastLine));
    EXPECT_EQ(r.data->text(last, R::SITUACAO), R::kError);
    EXPECT_TRUE(r.data->text(last, R::MOTIVO).contains(QString::fromUtf8(fault.reason)))
        << r.data->text(last, R::MOTIVO).toStdString();
    // When two lines clash, only the later one is in error. The earlier keeps its own situation,
    // so the count stays at one for the cases of repetition and overlap as well.
    EXPECT_EQ(R::Summary::of(*r.data).errors, 1);
    // The first line's valid edit is still reported as an alteration: an error does not stop the
    // other lines from being judged.
    EXPECT_EQ(r.data->text(0, R::SITUACAO), R::kAlteration);

    const QStringList stored = db.snapshot();
    const QString refusal = messageOf([&] { importSales(db, file, true); });
    // The refusal names the line, so the user can find the fault without a dry run first.
    EXPECT_TRUE(refusal.contains(QStringLiteral("linha %1").arg(lastLine)))
        << refusal.toStdString();
    EXPECT_EQ(db.snapshot(), stored);
}

INSTANTIATE_TEST_SUITE_P(Faults, ImportLineFaultTable,
                         ::testing::Combine(::testing::Values(TestStore::Kind::Sqlite,
                                                              TestStore::Kind::Postgres),
                                            ::testing::ValuesIn(kFaults)),
                         storeAndCase<LineFault>);

namespace {

// A file the import cannot read at all, and what the refusal says.
struct UnreadableFile {
    const char* name;
    // The bytes and not a decoded text, because one case is not text at all. It holds zero bytes,
    // so it is built with its length of 10; without that, the array would end at the first zero.
    QByteArray text;
    const char* reason;
};

// The two reasons for a heading differ: a first line that is not the export's heading, or no line
// at all, is refused as such, while a heading that is recognised but incomplete is refused with
// the name of the column it lacks.
const UnreadableFile kUnreadable[] = {
    {"NotText", QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10), "não é um texto"},
    {"NoHeading", "Empresa;Produto\r\n01;101001\r\n", "não tem o cabeçalho da exportação"},
    {"Empty", "", "não tem o cabeçalho da exportação"},
    {"HeadingWithoutGroup",
     "Insc. Estadual;Código;CSOSN;Oper. Interestadual\r\n111000000001;;102;Não\r\n",
     "não tem a coluna \"Grupo Fiscal\""},
    {"QuoteThatNeverEnds",
     "Insc. Estadual;Código;CSOSN;Grupo Fiscal;Oper. Interestadual\r\n\"111000000001;;102; - "
     ";Não\r\n",
     "entre aspas não termina"},
};

}  // namespace

class ImportUnreadableTable
    : public ::testing::TestWithParam<std::tuple<TestStore::Kind, UnreadableFile>> {};

TEST_P(ImportUnreadableTable, IsRefusedWithTheReasonAndStoresNothing) {
    const auto [kind, file] = GetParam();
    if (skipWithoutStore(kind))
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(kind);
    const QStringList stored = db.snapshot();
    // A file that cannot be read has no lines to report on, so even the dry run throws. That
    // differs from a line in error, where the dry run returns a report.
    for (bool apply : {false, true}) {
        const QString refusal = messageOf([&] { importSales(db, file.text, apply); });
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(file.reason))) << refusal.toStdString();
    }
    EXPECT_EQ(db.snapshot(), stored);
}

INSTANTIATE_TEST_SUITE_P(Files, ImportUnreadableTable,
                         ::testing::Combine(::testing::Values(TestStore::Kind::Sqlite,
                                                              TestStore::Kind::Postgres),
                                            ::testing::ValuesIn(kUnreadable)),
                         storeAndCase<UnreadableFile>);

class ImportCommandTest : public EachStoreTest {
protected:
    ProgramRun importFile(const QByteArray& text, const QStringList& more) {
        // The name is the same at each call, so a new file replaces the one before. The last check
        // of the test counts on it and imports the file left there.
        const QString path = dir.filePath(QStringLiteral("csosn.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closing writes out what is still buffered; the other process could otherwise read an
        // incomplete file.
        f.close();
        return runProgram(
            ServerProcess::binary(),
            QStringList{QStringLiteral("--db"), db->url(), QStringLiteral("import"), path,
                        QStringLiteral("--company"), Seed::kCompany, QStringLiteral("--direction"),
                        Seed::kExit, QStringLiteral("--operation"), Seed::kOperation} +
                more);
    }
    int historyCount() {
        long long n = -1;
        db->store().select(QStringLiteral("SELECT COUNT(*) FROM HISTCSOSN"), {},
                           [&](const SqlRow& row) { n = row.number(0); });
        return int(n);
    }
    // The directory is removed with its files when the test object is destroyed, after the last
    // run of the program.
    QTemporaryDir dir;
};

// csosn-server import: the same report as the call, a dry run unless --apply, exit status 1
// and nothing stored when a line is in error.
TEST_P(ImportCommandTest, ReportsEachLineAndStoresOnlyWithApplyAndNoError) {
    const DataPacket sales = salesOf(*db);
    const QList<QStringList> rows = editedSales(sales);
    const QByteArray file = csvOf(rows);
    const QStringList stored = db->snapshot();
    const int history = historyCount();

    const ProgramRun dry = importFile(file, {});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString() << dry.out.toStdString();
    const QStringList lines = dry.out.split(u'\n', Qt::SkipEmptyParts);
    // One line for each row, then the summary, then a closing line. When the changes are stored
    // that closing line is "Gravado.".
    ASSERT_EQ(lines.size(), rows.size() + 2) << dry.out.toStdString();
    // The columns are separated by tabs: the line, its situation and the reason. An unchanged line
    // has no reason and ends after the second column, without a tab behind it.
    EXPECT_EQ(lines[0], QStringLiteral("linha 2\talteração\tCSOSN de 102 para 900"));
    EXPECT_EQ(lines[1], QStringLiteral("linha 3\tsem mudança"));
    // The added row is the last, at index n - 1 of the output and on line n + 1 of the file.
    EXPECT_TRUE(lines[rows.size() - 1].startsWith(
        QStringLiteral("linha %1\tinclusão\tnova: CSOSN 300").arg(rows.size() + 1)))
        << lines[rows.size() - 1].toStdString();
    EXPECT_EQ(lines[rows.size()], QStringLiteral("1 inclusão, 1 alteração, 0 erros"));
    EXPECT_EQ(db->snapshot(), stored);

    const ProgramRun applied = importFile(file, {QStringLiteral("--apply")});
    ASSERT_EQ(applied.exitCode, 0) << applied.err.toStdString() << applied.out.toStdString();
    EXPECT_TRUE(applied.out.endsWith(QStringLiteral("Gravado.\n"))) << applied.out.toStdString();
    // The insertion adds one assignment and the alteration changes one in place, so the total
    // grows by one while the history grows by two.
    EXPECT_EQ(db->count(), stored.size() + 1);
    EXPECT_EQ(historyCount(), history + 2);

    // The rows are exported again after the import, so the file agrees with the store and the edit
    // below is the only thing that can be refused.
    QList<QStringList> faulty = exportRows(salesOf(*db));
    faulty[1][Code] = QStringLiteral("999");
    const QStringList before = db->snapshot();
    const ProgramRun refused = importFile(csvOf(faulty), {QStringLiteral("--apply")});
    // The status is compared with 1 itself because scripts may tell a file with errors by it. The
    // report still goes to the standard output, so the reason of each line can be read after a
    // refusal.
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("linha 3\terro\tCSOSN \"999\" inválido")))
        << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("1 erro\n"))) << refused.out.toStdString();
    EXPECT_EQ(db->snapshot(), before);

    // The file exists from the run before, so the missing filter is the only thing wrong and the
    // message has to ask for --company.
    const ProgramRun unfiltered = runProgram(
        ServerProcess::binary(), {QStringLiteral("--db"), db->url(), QStringLiteral("import"),
                                  dir.filePath(QStringLiteral("csosn.csv"))});
    EXPECT_NE(unfiltered.exitCode, 0);
    EXPECT_TRUE(unfiltered.err.contains(QStringLiteral("--company")))
        << unfiltered.err.toStdString();
}

CSOSN_ON_EACH_STORE(ImportCommandTest);
