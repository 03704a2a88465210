// The history of an assignment as the clerk reads it: each change's fields before and after
// under the form's labels, the changed ones marked, products by their tree codes.
#include "ScreenFixture.h"

#include "BlockingCall.h"
#include "HistoryChanges.h"
#include "QtDialogService.h"
#include "TApplication.h"
#include "TNetConnection.h"
#include "TfrmCSOSN.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

QString described(const std::vector<THistoryField>& fields) {
    QStringList lines;
    for (const THistoryField& f : fields)
        lines << f.label + u'=' + f.before + u'>' + f.after +
                     (f.changed ? QStringLiteral("*") : QStringLiteral(""));
    return lines.join(u'|');
}

}  // namespace

// The stored values of inserts, modifications and deletions as the dialog lists them: the
// form's labels in the form's order, a product by its tree code ("Todos" for none, its internal
// code marked for one no longer known), the flag as Sim/Não, dates as the form shows them, a
// field the form does not know under its own name at the end; marked (*) where they differ.
TEST(HistoryChanges, FieldsBeforeAndAfterUnderTheFormsLabels) {
    const HistoryChanges::ProductCode tree = [](const QString& product) {
        return product == QStringLiteral("0000000003")   ? QStringLiteral("1.01.001")
               : product == QStringLiteral("0000000004") ? QStringLiteral("1.01.002")
                                                         : QString();
    };
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        const char* shown;
    };
    const Case cases[] = {
        {"insert", "",
         "CDEMPRESA=01; CDINSCESTA=IE01; IDENTSAICSOSN=E; IDENTRSAIDOP=E; CDTIPOOPER=01; "
         "CDPRODUTO=0000000003; CDGRUPOFISC=001; IDCSOSNINTEREST=S; CDFISCOPERSN=101",
         "Empresa=>01*|Entrada/Saída=>Entrada*|Tipo de Operação=>01*|"
         "Inscrição Estadual=>IE01*|Produto=>1.01.001*|Grupo Fiscal=>001*|"
         "Operação Interestadual=>Sim*|CSOSN=>101*"},
        {"modification of the product, the CSOSN and the window",
         "CDINSCESTA=IE01; CDPRODUTO=0000000003; CDFISCOPERSN=101; DTINIVIG=2027-01-01",
         "CDINSCESTA=IE01; CDPRODUTO=0000000004; CDFISCOPERSN=500; DTINIVIG=2027-01-01; "
         "DTFIMVIG=2027-06-30",
         "Inscrição Estadual=IE01>IE01|Produto=1.01.001>1.01.002*|"
         "Início Vigência=01/01/2027>01/01/2027|Fim Vigência=>30/06/2027*|CSOSN=101>500*"},
        {"deletion of a rule for every product",
         "CDINSCESTA=IE01; CDPRODUTO=; CDGRUPOFISC=; IDCSOSNINTEREST=N; CDFISCOPERSN=900", "",
         "Inscrição Estadual=IE01>*|Produto=Todos>*|Grupo Fiscal=>|"
         "Operação Interestadual=Não>*|CSOSN=900>*"},
        {"a product no longer known and a field the form lacks",
         "CDPRODUTO=0000000099; NOVOCAMPO=a", "CDPRODUTO=0000000099; NOVOCAMPO=b",
         "Produto=(código interno 0000000099)>(código interno 0000000099)|NOVOCAMPO=a>b*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fields =
            HistoryChanges::fields(QString::fromUtf8(c.before), QString::fromUtf8(c.after), tree);
        EXPECT_EQ(described(fields).toStdString(), c.shown);
    }
    EXPECT_EQ(HistoryChanges::changedLabels(HistoryChanges::fields(
                  QStringLiteral("CDFISCOPERSN=101; CDINSCESTA=IE01"),
                  QStringLiteral("CDFISCOPERSN=500; CDINSCESTA=IE01"), tree)),
              QStringLiteral("CSOSN"));
}

class HistoryTest : public LoadedScreenFixture {
protected:
    const ScriptedDialogService::Shown& openHistory() {
        dialogs->clear();
        TApplication::dispatch([&] { form->mnuHistorico->Click(); });
        EXPECT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown().back().kind, ScriptedDialogService::Kind::History);
        return dialogs->shown().back();
    }
    // The record of the test's assignment, by its product and interstate flag.
    void goTo(const char* product, const char* interstate) {
        TClientDataSet& data = *form->cdsCSOSN;
        for (int r = 1; r <= data.RecordCount(); ++r) {
            data.SetRecNo(r);
            if (field("CDPRODUTO") == QLatin1String(product) &&
                field("IDCSOSNINTEREST") == QLatin1String(interstate))
                return;
        }
        ADD_FAILURE() << "the assignment is not in the grid";
    }
};

// An insert lists its values; a modification of the product and the CSOSN marks those two,
// with the products as the form shows their tree codes, never by their internal codes; each
// change says when, who and how.
TEST_F(HistoryTest, InsertAndModificationShowWhatChanged) {
    click(form->sbtIncluir);
    typeInto(form->dbeCdInscEsta, QStringLiteral("IE01"));
    typeInto(form->dbeCdProduto, QStringLiteral("101001"));
    form->chbOperaInter->click();
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(1); });
    click(form->sbtConfirmar);
    ASSERT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    goTo("0000000003", "S");
    const QString oldProduct =
        form->cdsCSOSN->FieldByName(QStringLiteral("CDARVPROD")).DisplayText();
    const QString oldCode = form->cdsCSOSN->FieldByName(QStringLiteral("CDFISCOPERSN")).AsString();
    ASSERT_FALSE(oldProduct.isEmpty());

    const QString inserted = openHistory().text;
    EXPECT_EQ(dialogs->shown().back().rows, 1);
    EXPECT_TRUE(inserted.contains(QStringLiteral(" | Inclusão | IE01 | ") + oldProduct +
                                  QStringLiteral(" | ")))
        << inserted.toStdString();
    EXPECT_TRUE(inserted.contains(QStringLiteral("Inscrição Estadual:  -> IE01 [alterado]")))
        << inserted.toStdString();
    EXPECT_TRUE(inserted.contains(QStringLiteral("Produto:  -> ") + oldProduct +
                                  QStringLiteral(" [alterado]")))
        << inserted.toStdString();

    click(form->sbtAlterar);
    typeInto(form->dbeCdProduto, QStringLiteral("101002"));
    form->chbOperaInter->click();
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(6); });
    click(form->sbtConfirmar);
    ASSERT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    goTo("0000000004", "N");
    const QString newProduct =
        form->cdsCSOSN->FieldByName(QStringLiteral("CDARVPROD")).DisplayText();
    const QString newCode = form->cdsCSOSN->FieldByName(QStringLiteral("CDFISCOPERSN")).AsString();
    ASSERT_NE(newProduct, oldProduct);
    ASSERT_NE(newCode, oldCode);

    const QString modified = openHistory().text;
    EXPECT_EQ(dialogs->shown().back().rows, 2);
    for (const QString& expected :
         {QStringLiteral(" | Alteração | IE01 | ") + newProduct +
              QStringLiteral(" |  |  | Produto, "),
          QStringLiteral("Produto: ") + oldProduct + QStringLiteral(" -> ") + newProduct +
              QStringLiteral(" [alterado]"),
          QStringLiteral("CSOSN: ") + oldCode + QStringLiteral(" -> ") + newCode +
              QStringLiteral(" [alterado]"),
          QStringLiteral("Inscrição Estadual: IE01 -> IE01\n"),
          QStringLiteral("Operação Interestadual: Sim -> Não [alterado]")})
        EXPECT_TRUE(modified.contains(expected)) << expected.toStdString() << "\nin\n"
                                                 << modified.toStdString();
    EXPECT_FALSE(modified.contains(QStringLiteral("000000000")))
        << "an internal product code shows";
}

// The history's real dialog on screen: its list paints the first changes of a long history while
// the answer is still held after its first piece, and lists every change once it is in.
class HistoryArrivingTest : public HistoryTest {
protected:
    // The dialogs of the application for the history, the scripted ones for the rest: the list's
    // first paint of rows during the call is recorded, and the dialog closed once it is in.
    class OnScreen : public QtDialogService {
    public:
        std::atomic<bool> seen{false};
        int rowsSeen = 0;
        int rowsAtTheEnd = -1;

        void showHistory(const QString& title, const THistoryLayout& layout,
                         const HistoryLoad& load) override {
            qApp->installEventFilter(&probe_);
            QTimer close;
            close.setInterval(10);
            QObject::connect(&close, &QTimer::timeout, [this] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (!dialog || dialog->objectName() != u"frmHistorico" || InsideBlockingCall())
                    return;
                rowsAtTheEnd = dialog->findChild<QAbstractItemView*>(QStringLiteral("dbgHistorico"))
                                   ->model()
                                   ->rowCount();
                dialog->close();
            });
            close.start();
            QtDialogService::showHistory(title, layout, load);
            qApp->removeEventFilter(&probe_);
        }

    private:
        class Probe : public QObject {
        public:
            explicit Probe(OnScreen& owner) : owner_(owner) {}
            bool eventFilter(QObject* watched, QEvent* event) override {
                auto* widget = qobject_cast<QWidget*>(watched);
                auto* list =
                    widget ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
                if (event->type() == QEvent::Paint && !owner_.seen && InsideBlockingCall() &&
                    list && list->objectName() == u"dbgHistorico" &&
                    list->model()->rowCount() > 0) {
                    owner_.rowsSeen = list->model()->rowCount();
                    owner_.seen = true;
                }
                return false;
            }

        private:
            OnScreen& owner_;
        };
        Probe probe_{*this};
    };
};

TEST_F(HistoryArrivingTest, TheFirstChangesShowBeforeTheWholeHistoryArrived) {
    const QString number = field("NRINCIDCSOSN");
    const int changes = 3000;  // an answer of several pieces
    exec(QStringLiteral(
             "INSERT INTO HISTCSOSN (DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, "
             "CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, "
             "CDGRUPOFISC, IDCSOSNINTEREST, DSANTIGO, DSNOVO) "
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
             "SELECT '2027-01-02T10:00:00.000Z', 'ana', 'A', NRINCIDCSOSN, CDEMPRESA, "
             "CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
             "IDCSOSNINTEREST, 'CDINSCESTA=IE01; CDFISCOPERSN=' || i, "
             "'CDINSCESTA=IE01; CDFISCOPERSN=' || (i + 1) FROM n, INCIDCSOSN "
             "WHERE NRINCIDCSOSN = %1")
             .arg(number)
             .arg(changes));
    OnScreen onScreen;
    DialogService* scripted = DialogService::setInstance(&onScreen);
    // The answer waits after its first piece until the list has painted rows (or 10 s).
    form->netCSOSN->OnAnswerPiece = [&onScreen](std::string_view) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!onScreen.seen && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    TApplication::dispatch([&] { form->mnuHistorico->Click(); });
    form->netCSOSN->OnAnswerPiece = nullptr;
    DialogService::setInstance(scripted);

    ASSERT_TRUE(onScreen.seen) << "no changes painted during the call";
    EXPECT_GT(onScreen.rowsSeen, 0);
    EXPECT_LT(onScreen.rowsSeen, changes) << "the whole history was in before the first paint";
    EXPECT_EQ(onScreen.rowsAtTheEnd, changes);
}
