/*
 * Runs the real screen against a real server process and a store of its own for each test. The
 * suite builds one seeded SQLite file, and SetUp copies it, or fills a PostgreSQL store with the
 * same rows. Then come the server, the host's data module, a second connection for the tests' own
 * SQL, the scripted dialogs and last the screen, which needs all of these. TearDown takes them
 * apart from the screen down to the store. The helpers drive the form as a user would, while
 * scalar and exec go round it to the store.
 */
#include "ScreenFixture.h"

#include "SqliteLayout.h"

#include <QApplication>

#include "CsosnPackage.h"
#include "HostSession.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "ServerAddress.h"
#include "TApplication.h"
#include "TFocusManager.h"
#include "TdtmDBGeral.h"
#include "TfrmCSOSN.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "DatabaseUrl.h"
#include "LoopbackSocket.h"
#include "ProgramRun.h"
#include "TestStore.h"

#include <unistd.h>

namespace {

// Made and deleted with the suite, so tests must not write to the seed file: each later test
// copies it.
QTemporaryDir* seedDir = nullptr;
const QString kBehindTheScreen = QStringLiteral("behindTheScreen");
QString seedPath;

// These statements run on both SQLite and PostgreSQL, so they must stay valid for both. Inserts
// without a column list depend on the column order of the schema. The assignments carry their own
// numbers, 1 to 5, because the fiscal document item below refers to number 2.
const char* const kSeed[] = {
    "INSERT INTO EMPRESA VALUES ('01', 'Comercial Alfa Ltda')",
    "INSERT INTO EMPRESA VALUES ('02', 'Beta Indústria S.A.')",
    "INSERT INTO INSCRESTAD VALUES ('01', 'IE01', '12345678000195', 'Ana Souza', 'SP', 'J')",
    "INSERT INTO INSCRESTAD VALUES ('01', 'IE02', '12345678909', 'Bruno Lima', 'SP', 'F')",
    "INSERT INTO INSCRESTAD VALUES ('01', 'IE03', '98765432100', 'Carla Dias', 'MG', NULL)",
    "INSERT INTO INSCRESTAD VALUES ('02', 'IE99', '11222333000181', 'Davi Rocha', 'RJ', 'J')",
    "INSERT INTO TIPOOPERAC VALUES ('E', '01', 'Compra para comercialização')",
    "INSERT INTO TIPOOPERAC VALUES ('E', '02', 'Devolução de venda')",
    "INSERT INTO TIPOOPERAC VALUES ('S', '01', 'Venda de mercadoria')",
    "INSERT INTO TIPOOPERAC VALUES ('S', '05', 'Remessa para conserto')",
    "INSERT INTO GRUPOFISCAL VALUES ('001', 'Alimentos')",
    "INSERT INTO GRUPOFISCAL VALUES ('002', 'Bebidas')",
    "INSERT INTO GRUPOFISCAL VALUES ('010', 'Higiene')",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, CDGRUPOFISC) "
    "VALUES ('0000000001', '1', 'Alimentos', '1', NULL, NULL)",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, CDGRUPOFISC) "
    "VALUES ('0000000002', '101', 'Cereais', '2', NULL, NULL)",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, CDGRUPOFISC) "
    "VALUES ('0000000003', '101001', 'Arroz tipo 1', '3', NULL, '001')",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, CDGRUPOFISC) "
    "VALUES ('0000000004', '101002', 'Feijão carioca', '3', NULL, '001')",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, CDGRUPOFISC) "
    "VALUES ('0000000005', '101003', 'Brinde arroz', '3', 'S', NULL)",
    // The IBS/CBS tables: CST 410 and classification 000002 ended on 30/06/2026.
    "INSERT INTO CSTIBSCBS VALUES ('000', 'Tributação integral', 'S', 'N', 'N', 'N', 'N', "
    "'2026-01-01', NULL)",
    "INSERT INTO CSTIBSCBS VALUES ('200', 'Alíquota reduzida', 'S', 'N', 'S', 'N', 'N', "
    "'2026-01-01', NULL)",
    "INSERT INTO CSTIBSCBS VALUES ('410', 'Imunidade e não incidência', 'N', 'N', 'N', 'N', 'N', "
    "'2026-01-01', '2026-06-30')",
    "INSERT INTO CLASSTRIB VALUES ('000001', '000', 'Situações tributadas integralmente', '0.00', "
    "'0.00', 'Padrão', 'S', 'S', '2026-01-01', NULL)",
    "INSERT INTO CLASSTRIB VALUES ('000002', '000', 'Classificação encerrada', '0.00', '0.00', "
    "'Padrão', 'S', 'S', '2026-01-01', '2026-06-30')",
    "INSERT INTO CLASSTRIB VALUES ('000003', '000', 'Outra tributada integralmente', '0.00', "
    "'0.00', 'Padrão', 'S', 'S', '2026-01-01', NULL)",
    "INSERT INTO CLASSTRIB VALUES ('200003', '200', 'Cesta Básica Nacional de Alimentos', "
    "'100.00', "
    "'100.00', 'Padrão', 'S', 'S', '2026-01-01', NULL)",
    // Company 01, registration IE01, entry, operation 01: three assignments.
    "INSERT INTO INCIDCSOSN (NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
    "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
    "(1, '01', 'IE01', 'E', 'E', '01', NULL, NULL, 'N', '101')",
    "INSERT INTO INCIDCSOSN (NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
    "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
    "(2, '01', 'IE01', 'E', 'E', '01', '0000000003', NULL, 'N', '102')",
    "INSERT INTO INCIDCSOSN (NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
    "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
    "(3, '01', 'IE01', 'E', 'E', '01', '0000000004', '001', 'S', '500')",
    // Company 01, registration IE02, entry, operation 01.
    "INSERT INTO INCIDCSOSN (NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
    "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
    "(4, '01', 'IE02', 'E', 'E', '01', NULL, '002', 'N', '900')",
    // Company 01, registration IE01, exit, operation 01.
    "INSERT INTO INCIDCSOSN (NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
    "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
    "(5, '01', 'IE01', 'S', 'S', '01', NULL, NULL, 'N', '300')",
    // A fiscal document item that used assignment 2: its deletion is refused.
    "INSERT INTO ITEMNOTAFISC VALUES ('000000123', 1, '01', '0000000003', 2, '102')",
};

// The query is local, so it is gone when the function returns and does not keep the connection in
// use when the caller removes it.
void execOn(const QString& connection, const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(connection));
    ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": "
                                 << query.lastError().text().toStdString();
}

}  // namespace

void ScreenFixture::SetUpTestSuite() {
    seedDir = new QTemporaryDir;
    seedPath = seedDir->filePath(QStringLiteral("seed.db"));
    // The server program creates the schema itself, so the tests run on the same tables as the
    // server does.
    const ProgramRun init =
        runProgram(QStringLiteral(CSOSN_SERVER_BIN),
                   {QStringLiteral("--db"), QStringLiteral("sqlite:") + seedPath,
                    QStringLiteral("--init-schema")},
                   30000);
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    {
        // The inner block ends the life of this handle before removeDatabase below, which warns
        // about a connection still in use otherwise.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(seedPath);
        ASSERT_TRUE(db.open());
        for (const char* sql : kSeed) execOn(QStringLiteral("seed"), QString::fromUtf8(sql));
        // Moves what is still in the write-ahead log into seed.db. SetUp copies the database file
        // without its log, so rows left there would be missing from the copies.
        execOn(QStringLiteral("seed"), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

void ScreenFixture::TearDownTestSuite() {
    delete seedDir;
    seedDir = nullptr;
}

void ScreenFixture::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    if (onPostgres()) {
        // The skip returns from SetUp before the server and the dialogs exist; TearDown recognises
        // this case by both being null.
        if (TestStore::postgresUrl().isEmpty())
            GTEST_SKIP() << TestStore::postgresSkipReason();
        pgStore_ = std::make_unique<TestStore>(TestStore::Kind::Postgres, TestStore::Rows::None);
        // Inserting explicit numbers does not advance a PostgreSQL sequence. The highest seeded
        // number is 5, so after the setval the next assignment gets 6 and does not collide with a
        // seeded one.
        for (const char* sql : kSeed) pgStore_->exec(QString::fromUtf8(sql));
        // The seed numbers its assignments itself: the next number follows them.
        pgStore_->exec(
            QStringLiteral("SELECT setval(pg_get_serial_sequence('incidcsosn', 'nrincidcsosn'), "
                           "(SELECT MAX(NRINCIDCSOSN) FROM INCIDCSOSN))"));
        storeUrl_ = pgStore_->url();
    } else {
        dbPath = dir_.filePath(QStringLiteral("csosn.db"));
        // QFile::copy refuses to overwrite, which is no obstacle because the target directory
        // belongs to this test.
        ASSERT_TRUE(QFile::copy(seedPath, dbPath));
        // The users' file beside it (the server attaches it to every connection).
        ASSERT_TRUE(
            QFile::copy(SqliteLayout::privatePath(seedPath), SqliteLayout::privatePath(dbPath)));
        storeUrl_ = QStringLiteral("sqlite:") + dbPath;
    }
    // Comes before the screen is created, because it also sets the server address that the screen
    // connects to.
    startServer();
    dtmDBGeral().Open(storeUrl_);
    {
        // The host's module reads only: the fixture writes behind the screen on its own.
        const DatabaseUrl url = DatabaseUrl::parse(storeUrl_);
        // The connection has a name of its own, so it neither replaces the default connection nor
        // shares a transaction with another one.
        QSqlDatabase db = QSqlDatabase::addDatabase(
            url.isSqlite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), kBehindTheScreen);
        if (url.isSqlite()) {
            db.setDatabaseName(url.path());
            // The server works on the same file, so a statement that meets a lock waits up to 5000
            // ms before it fails.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        } else {
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setDatabaseName(url.database());
            db.setUserName(url.user());
            db.setPassword(url.password());
            db.setConnectOptions(url.connectOptions());
        }
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    }

    dialogs = std::make_unique<ScriptedDialogService>();
    // A dialog that no test step foresaw is reported as a failure, but the test goes on.
    dialogs->OnUnexpected = [](const QString& failure) { ADD_FAILURE() << failure.toStdString(); };
    // Derived fixtures can step in here: store, server and scripted dialogs are ready, and the
    // screen does not exist yet.
    beforeScreen();

    IniProc();
    form = frmCSOSN;
    ASSERT_TRUE(form);
    ASSERT_TRUE(boStCriado);
    // Creating the screen connects under the activity indicator of kind 0.
    EXPECT_EQ(dialogs->activity(), (QStringList{"show:0", "hide"}));
    // Drops the record of the start, so a test sees only the dialogs it caused itself.
    dialogs->clear();
}

void ScreenFixture::TearDown() {
    if (!dialogs && !server_) {  // skipped before the stack came up
        pgStore_.reset();
        return;
    }
    // The guard acts when TearDown returns, so the host session is closed last, after the screen,
    // the server and the store.
    const auto endSession = qScopeGuard([] { HostSession::instance().close(); });
    if (boStCriado && frmCSOSN) {
        // Work left in progress is given up without the closing question.
        const TDataSetState state = frmCSOSN->cdsCSOSN->State();
        if (state == TDataSetState::dsInsert || state == TDataSetState::dsEdit)
            frmCSOSN->cdsCSOSN->Cancel();
        frmCSOSN->Close();
        // Deletions put off to an event loop are carried out now, while the server and the
        // connections are still up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(dialogs->failures().isEmpty()) << dialogs->failures().join(u'\n').toStdString();
    // An answer queued for a question that never came means the question is gone.
    EXPECT_EQ(dialogs->pendingAnswers(), 0) << "answers queued for dialogs that were not shown";
    // The screen and whatever it opened are closed once the test ends (a host main window that
    // the test put the screen in is the test's own).
    QStringList open;
    // topLevelWidgets also lists hidden windows, so only visible ones count as left open.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window != Application().MainWindow())
            open << window->objectName() + QLatin1Char(' ') + window->metaObject()->className();
    EXPECT_TRUE(open.isEmpty()) << "windows left open: " << open.join(u", ").toStdString();
    // Windows already reported are closed as well, so that one failing test does not make the next
    // one fail.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window != Application().MainWindow())
            window->close();
    dialogs.reset();
    dtmDBGeral().Close();
    // With false the connection is fetched without being reopened. The temporary handle ends with
    // this statement, so the removal below finds no user of it.
    QSqlDatabase::database(kBehindTheScreen, false).close();
    QSqlDatabase::removeDatabase(kBehindTheScreen);
    stopServer();
    // Has to follow stopServer, which takes hold of the port again. The store goes last because
    // the server was using it.
    releaseHeldPort();
    pgStore_.reset();
}

void ScreenFixture::startServer(int port) {
    // The requested port may be the very one held since stopServer, and the new server could not
    // bind it while the held socket exists.
    releaseHeldPort();
    server_ = std::make_unique<ServerProcess>(
        QStringList{QStringLiteral("--db"), storeUrl_, QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:%1").arg(port)} +
        serverOptions);
    // The port is read back from the running server instead of being taken from the argument, and
    // the client is pointed to it.
    port_ = server_->port();
    SetServerAddress(server_->host(), port_);
}

// A second call finds no server and leaves the held port alone. port_ keeps its value, so a test
// can start a server again at the same address.
void ScreenFixture::stopServer() {
    if (!server_)
        return;
    server_.reset();  // ended with SIGTERM, and waited for
    // Bound but not listening: a connection is refused at once, and the port cannot be handed
    // to a server of a test running beside this one.
    heldPort_ = bindLoopback(port_, true);
}

void ScreenFixture::releaseHeldPort() {
    // Zero is a valid descriptor, so -1 stands for none. Setting it back keeps a second call from
    // closing a number that may have been reused.
    if (heldPort_ >= 0)
        close(heldPort_);
    heldPort_ = -1;
}

// The move goes through the form's own focus manager rather than setFocus, so it needs a control
// of this form.
void ScreenFixture::focus(QWidget* control) {
    ASSERT_TRUE(control);
    form->FocusManager().userMoveTo(control);
}

void ScreenFixture::typeInto(TEdit* edit, const QString& text) {
    focus(edit);
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString() << " is disabled";
    TApplication::dispatch([&] {
        edit->Clear();
        edit->selectAll();  // as Tab leaves a box: the whole text selected, typing replaces it
        edit->TypeText(text);
    });
}

void ScreenFixture::click(TButtonFlat* button) {
    ASSERT_TRUE(button);
    // A disabled button would swallow the click without a sign, so it is reported by name instead.
    ASSERT_TRUE(button->Enabled()) << button->objectName().toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

// Fills the filter from company to operation type. Item 0 of the combo box is entry and item 1 is
// exit. The last step moves the focus to the grid, so that the operation box is left like the
// others before it.
void ScreenFixture::loadFilter(const QString& company, const QString& registration, bool exit,
                               const QString& operationType) {
    typeInto(form->edtCdEmpresa, company);
    typeInto(form->edtInscEsta, registration);
    focus(form->cbbEntSai);
    TApplication::dispatch([&] { form->cbbEntSai->SetItemIndex(exit ? 1 : 0); });
    typeInto(form->edtCdTipoOper, operationType);
    focus(form->dbgSitTrib);
}

// Returns the first column of the first row. A failed statement or one without rows adds a failure
// and gives an empty text; an SQL NULL gives an empty text with no failure. Read with toInt,
// either becomes 0.
QString ScreenFixture::scalar(const QString& sql) const {
    QSqlQuery query(QSqlDatabase::database(kBehindTheScreen));
    if (!query.exec(sql) || !query.next()) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return QString();
    }
    return query.value(0).toString();
}

void ScreenFixture::exec(const QString& sql) const {
    QSqlQuery query(QSqlDatabase::database(kBehindTheScreen));
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": "
                                 << query.lastError().text().toStdString();
}

void LoadedScreenFixture::SetUp() {
    ScreenFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before the form is used.
    if (HasFatalFailure())
        return;
    loadAssignments();
}

void LoadedScreenFixture::loadAssignments() {
    loadFilter("01", "IE01", false, "01");
    // Assignments 1, 2 and 3 match this filter; 4 belongs to IE02 and 5 is an exit.
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
    dialogs->clear();
}

QString LoadedScreenFixture::field(const char* name) const {
    return form->cdsCSOSN->FieldByName(QString::fromLatin1(name)).AsString();
}

// Reads each row by its number, without moving the current record, and gives the texts as
// displayed, which can differ from the raw value that field returns.
QStringList LoadedScreenFixture::column(const char* name) const {
    TClientDataSet& data = *form->cdsCSOSN;
    const int index = data.FieldByName(QString::fromLatin1(name)).Index();
    QStringList texts;
    for (int row = 0; row < data.RecordCount(); ++row) texts << data.DisplayTextAt(row, index);
    return texts;
}

// Counts in the store and not on the screen, over all companies and registrations: 5 for the plain
// seed.
int ScreenFixture::assignmentCount() const {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM INCIDCSOSN")).toInt();
}
