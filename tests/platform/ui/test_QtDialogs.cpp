// The production dialogs, driven through their widgets.
#include "DataPacket.h"
#include "QtDialogService.h"
#include "TActivityIndicator.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TLookupDialog.h"
#include "TQuickDeletionDialog.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// The set is a function static: the first call fills it, later calls find it active and return it
// as it is, so a test that changed its rows would change them for later tests too. The tests
// expect row numbers by position in the list below: 0 Bebidas, 1 Sucos, 2 Suco de uva, 3 Águas, 4
// Limpeza.
TClientDataSet& products() {
    static TClientDataSet ds("qryProduto");
    if (!ds.Active()) {
        DataPacket p({{"CDNVPRODUTO", 1}, {"CDARVPRODUTO", 10}, {"NMPRODUTO", 40}});
        const QList<QStringList> rows = {
            {"1", "1", "Bebidas"},  {"2", "1.01", "Sucos"}, {"3", "1.01.001", "Suco de uva"},
            {"2", "1.02", "Águas"}, {"1", "2", "Limpeza"},
        };
        for (const QStringList& r : rows) {
            const size_t row = p.appendRow();
            for (int f = 0; f < 3; ++f) p.setValue(row, f, r[f]);
        }
        ds.SetData(p);
    }
    return ds;
}

// Presses the button with that text on the next message box that opens.
void pressLater(const QString& button) {
    // The timer fires once an event loop runs, which is the box's own loop, so this must be called
    // before the call that opens the box. The text is captured by value because pressLater has
    // returned by then.
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The '&' that marks a button's shortcut letter is taken out before comparing, so "&Sim"
        // would match "Sim". A text that matches no button presses nothing.
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == button)
                b->click();
    });
}

TEST(QtDialogs, MessageDlgReturnsTheButtonPressed) {
    QtDialogService dialogs;
    const struct {
        TMsgDlgButtons buttons;
        const char* press;
        int result;
    } cases[] = {{mbYesNo, "Sim", mrYes},
                 {mbYesNo, "Não", mrNo},
                 {mbOK, "OK", mrOk},
                 {mbOKCancel, "Cancelar", mrCancel}};
    // The press is queued first because messageDlg returns only after its box has closed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        pressLater(c.press);
        EXPECT_EQ(dialogs.messageDlg("Confirma exclusão?", mtConfirmation, c.buttons), c.result);
    }
}

// Enter takes the box's default button: the safe answer of a question, the first otherwise.
TEST(QtDialogs, EnterTakesTheSafeAnswerOfAQuestion) {
    QtDialogService dialogs;
    // The button set mbYesNo appears under two types: as a confirmation Enter must give mrNo, as a
    // warning mrYes, so the type decides the default. With Cancel added, a confirmation still
    // answers No.
    const struct {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        int result;
    } cases[] = {{mtConfirmation, mbYesNo, mrNo},
                 {mtConfirmation, mbYes | mbNo | mbCancel, mrNo},
                 {mtWarning, mbYesNo, mrYes},
                 {mtInformation, mbOK, mrOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            // The key goes to the box and not to one of its buttons, so the box itself has to find
            // its default button.
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(dialogs.messageDlg("Confirma a exclusão de 5 registros?", c.type, c.buttons),
                  c.result);
    }
}

// The levels of the five rows are 1, 2, 3, 2, 1. Each row hangs under the nearest earlier row of a
// lower level, so Águas, coming after Suco de uva, goes back up to Bebidas. The dialog is not run
// here; only its model and its choice are read.
TEST(QtDialogs, LookupTreeNestsRowsByLevelAndReturnsTheRow) {
    TLookupRequest request;
    request.title = "Produto";
    request.dataSet = &products();
    request.tree = true;
    request.levelField = "CDNVPRODUTO";
    request.codeField = "CDARVPRODUTO";
    request.nameField = "NMPRODUTO";
    TLookupDialog dialog(request, nullptr);
    auto* view = dialog.findChild<QTreeView*>("lstPesquisa");
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel* m = view->model();
    ASSERT_EQ(m->rowCount(), 2);  // Bebidas, Limpeza
    const QModelIndex bebidas = m->index(0, 0);
    ASSERT_EQ(m->rowCount(bebidas), 2);  // Sucos, Águas
    const QModelIndex sucos = m->index(0, 0, bebidas);
    ASSERT_EQ(m->rowCount(sucos), 1);
    const QModelIndex uva = m->index(0, 1, sucos);
    EXPECT_EQ(uva.data().toString(), "Suco de uva");
    // Within its parent this item is row 0, but chosenRow must answer 2, its place in the data
    // set. The current index is on the name column, so the choice may not depend on column 0 being
    // current.
    view->setCurrentIndex(uva);
    EXPECT_EQ(dialog.chosenRow(), 2);
}

TEST(QtDialogs, LookupOfAnEmptyListShowsItsTextInstead) {
    QtDialogService dialogs;
    TClientDataSet empty("qryVazia");
    // The field is declared by hand and CreateDataSet opens the set without rows, as no packet is
    // loaded.
    empty.AddField("CDEMPRESA", 2);
    empty.CreateDataSet();
    QString shown;
    // Capturing by reference is sound because lookupList does not return before the box is closed,
    // so the locals outlive the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    // The members are given by position: title, data set, text for an empty list, tree flag, then
    // the level, code and name fields, which stay empty for a plain table.
    TLookupRequest request{"Empresa", &empty, "Não há empresa cadastrada.", false, {}, {}, {}};
    EXPECT_EQ(dialogs.lookupList(request), std::nullopt);
    EXPECT_EQ(shown, "Não há empresa cadastrada.");
}

TEST(QtDialogs, LookupTableChoosesTheCurrentRow) {
    QtDialogService dialogs;
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TLookupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QAbstractItemView*>("lstPesquisa");
        // Nothing is typed in the search box, so list row 3 is also row 3 of the data set, Águas.
        view->setCurrentIndex(view->model()->index(3, 0));
        QTest::keyClick(view, Qt::Key_Return);
    });
    TLookupRequest request{"Produto", &products(), "vazio", false, {}, {}, {}};
    EXPECT_EQ(dialogs.lookupList(request), 3);
}

TEST(QtDialogs, QuickDeletionReturnsTheTickedRowsInOrder) {
    TQuickDeletionDialog dialog("Exclusão Rápida", products(), nullptr);
    auto* view = dialog.findChild<QAbstractItemView*>("lstExcRap");
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_TRUE(model->flags(model->index(4, 0)) & Qt::ItemIsUserCheckable);
    // The rows are ticked in the order 4, 1 while {1, 4} is expected: the answer follows the list
    // and not the order of ticking.
    model->setData(model->index(4, 0), Qt::Checked, Qt::CheckStateRole);
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(dialog.checkedRows(), (std::vector<int>{1, 4}));
    // NMPRODUTO is field 2 of the data set but column 3 here, because column 0 holds the tick and
    // the fields start at column 1.
    EXPECT_EQ(model->data(model->index(3, 3)).toString(), "Águas");
    // A click on a row's text ticks it, a second one clears it.
    dialog.show();
    // The clicks below need real cell positions, which are settled once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Column 1 is a text cell outside the tick column, so this checks that the whole row reacts.
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the view.
    const QRect cell = view->visualRect(model->index(2, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dialog.checkedRows(), (std::vector<int>{1, 2, 4}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dialog.checkedRows(), (std::vector<int>{1, 4}));
    // Every row at once, and none.
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnMarcarTodos"), Qt::LeftButton);
    // Rows 1 and 4 were ticked already. The button sets ticks and does not flip them, or only 0, 2
    // and 3 would be left.
    EXPECT_EQ(dialog.checkedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnDesmarcarTodos"), Qt::LeftButton);
    EXPECT_TRUE(dialog.checkedRows().empty());
}

// A list wider than the dialog keeps every column in sight (the long texts elided), Tab leaves
// the list, and the marking buttons have their keys.
TEST(QtDialogs, QuickDeletionShowsEveryColumnAndKeepsTheKeyboard) {
    TClientDataSet wide("cdsLargo");
    DataPacket p({{"CODIGO", 3}, {"DESCRICAO", 400}, {"INTEREST", 1}});
    const size_t row = p.appendRow();
    p.setValue(row, 0, QStringLiteral("101"));
    // The phrase has 57 characters, so the text is 228 long, far wider than a 640 pixel dialog can
    // show.
    p.setValue(row, 1,
               QString("Tributada pelo Simples Nacional com permissão de crédito ").repeated(4));
    p.setValue(row, 2, QStringLiteral("S"));
    wide.SetData(p);
    TQuickDeletionDialog dialog("Exclusão Rápida", wide, nullptr);
    dialog.resize(640, 420);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTableView*>("lstExcRap");
    ASSERT_NE(view, nullptr);
    int total = 0;
    // The sum takes in every model column, the tick column too. If it is no larger than the
    // viewport, no column needs sideways scrolling.
    for (int c = 0; c < view->model()->columnCount(); ++c) total += view->columnWidth(c);
    EXPECT_LE(total, view->viewport()->width());
    // With this off, Tab moves to the next control; otherwise the table would use it to go from
    // cell to cell.
    EXPECT_FALSE(view->tabKeyNavigation());
    EXPECT_EQ(dialog.findChild<QPushButton*>("btnMarcarTodos")->text(), "&Marcar todos");
    EXPECT_EQ(dialog.findChild<QPushButton*>("btnDesmarcarTodos")->text(), "&Desmarcar todos");
}

TEST(QtDialogs, ActivityIndicatorIsPaintedOverTheMainWindow) {
    QMainWindow window;
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(600, 400);
    window.show();
    // The application object is global while the window is a local, so each test that sets it puts
    // null back before the window is destroyed.
    Application().SetMainWindow(&window, area);
    QtDialogService dialogs;
    dialogs.showActivity(nullptr, 6);
    auto* indicator = window.findChild<TActivityIndicator*>("aviActivity");
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(window.rect().contains(indicator->geometry()));
    dialogs.hideActivity();
    EXPECT_FALSE(indicator->isVisible());
    // hideActivity hides the indicator at once, but its deletion waits for an event loop and none
    // runs in this test, so the pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<TActivityIndicator*>("aviActivity"), nullptr);
    Application().SetMainWindow(nullptr, nullptr);
}

// A box never opens behind the "connecting" or "working" indicator.
TEST(QtDialogs, TheIndicatorClosesBeforeAnErrorBox) {
    QMainWindow window;
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.show();
    Application().SetMainWindow(&window, area);
    QtDialogService dialogs;
    dialogs.showActivity(nullptr, 0);
    ASSERT_TRUE(dialogs.activityShown());
    // Starts as true so that the test fails if the box never opens and the lambda never runs.
    bool shownWithTheBox = true;
    QTimer::singleShot(0, [&] {
        auto* indicator = window.findChild<TActivityIndicator*>("aviActivity");
        // Both signs are read while the box is open: the service's own state and the widget. The
        // widget may be gone already or still be waiting for deletion, hence the null test before
        // isVisible.
        shownWithTheBox = dialogs.activityShown() || (indicator && indicator->isVisible());
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    dialogs.errorBox(QStringLiteral("Não foi possível conectar ao servidor de aplicação."));
    EXPECT_FALSE(shownWithTheBox);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application().SetMainWindow(nullptr, nullptr);
}

// The login dialog through the dialog service: Entrar only with both boxes filled, the
// password typed without echo, what was typed answered, Cancelar answering nothing.
TEST(QtDialogs, LoginDialogAnswersWhatWasTyped) {
    QtDialogService dialogs;
    const auto typeAndPress = [](const char* user, const char* password, const char* button) {
        // The capture copies the three pointers, not the texts. That holds because the callers
        // pass string literals, which live as long as the program.
        QTimer::singleShot(0, [=] {
            QWidget* login = QApplication::activeModalWidget();
            ASSERT_NE(login, nullptr);
            EXPECT_EQ(login->objectName(), u"frmLogin");
            auto* edtUsuario = login->findChild<QLineEdit*>(QStringLiteral("edtUsuario"));
            auto* edtSenha = login->findChild<QLineEdit*>(QStringLiteral("edtSenha"));
            auto* btnEntrar = login->findChild<QPushButton*>(QStringLiteral("btnEntrar"));
            ASSERT_TRUE(edtUsuario && edtSenha && btnEntrar);
            EXPECT_EQ(edtSenha->echoMode(), QLineEdit::Password);
            EXPECT_EQ(edtUsuario->text(), u"maria") << "the name given is filled in";
            // Replaces the name given to login, so a later "ana" can only come from the box and
            // not from the argument.
            edtUsuario->setText(QString::fromUtf8(user));
            EXPECT_FALSE(btnEntrar->isEnabled()) << "no password yet";
            edtSenha->insert(QString::fromUtf8(password));
            EXPECT_EQ(btnEntrar->isEnabled(), *user && *password);
            login->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
    };
    // The password has a space and accented letters, 9 characters that make 11 bytes in UTF-8. The
    // answer is compared as bytes, so a change of encoding on the way would show.
    typeAndPress("ana", "s3nha ção", "btnEntrar");
    const auto typed = dialogs.login(QStringLiteral("Entre"), QStringLiteral("maria"));
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->user, u"ana");
    EXPECT_EQ(typed->password, QByteArray("s3nha ção"));

    // Both boxes are filled here as well, so the missing answer comes from Cancelar and not from
    // an empty box.
    typeAndPress("ana", "x", "btnCancelar");
    EXPECT_FALSE(dialogs.login(QStringLiteral("Entre"), QStringLiteral("maria")).has_value());
}

}  // namespace
