// The tester's answer, as the server gives it: the rule that applies to each product of a small
// tree of rules, the candidates that lost and why, no rule at all, and the server's refusals.
#include "RuleFixture.h"

#include "ScreenComponents.h"
#include "TableExport.h"
#include "TfrmCSOSN.h"
#include "TfrmSimulacao.h"

#include <QPushButton>

class ResolutionTest : public RuleScreenFixture {
protected:
    TfrmSimulacao* open(const QString& registration = kRuleRegistration) {
        loadFilter("01", registration, false, "01");
        dialogs->clear();
        form->mnuSimular->trigger();
        return form->frmSimulacao;
    }
    // Asks for a product on a date (digits of dd/mm/aaaa); the result line.
    QString ask(TfrmSimulacao* window, const QString& product, const QString& date = "02012027",
                bool interstate = false) {
        typeIn(window->edtSimProduto, product);
        typeIn(window->edtSimData, date);
        window->chbSimInterest->SetChecked(interstate);
        window->btnSimular->click();
        return window->lblSimResultado->Caption();
    }
    // The candidates' column as the grid shows it, in the server's order.
    static QStringList candidates(TfrmSimulacao* window, const char* field) {
        TClientDataSet& shown = *window->cdsSimCandidatos;
        QStringList texts;
        if (!shown.Active())
            return texts;
        const int index = shown.FieldByName(QString::fromLatin1(field)).Index();
        for (int row = 0; row < shown.RecordCount(); ++row)
            texts << shown.DisplayTextAt(row, index);
        return texts;
    }
};

// The most specific rule wins: P1 its product's, P2 its group's, P3 only "Todos"; the others
// are listed after the winner, each losing to it.
TEST_F(ResolutionTest, TheMostSpecificRuleApplies) {
    TfrmSimulacao* window = open();
    ASSERT_TRUE(window);
    const QString product = QString::number(productRule), group = QString::number(groupRule),
                  todos = QString::number(todosRule);
    struct Case {
        QString product, result;
        QStringList numbers, levels, codes;
    } cases[] = {
        {kP1,
         QStringLiteral("CSOSN 500 — regra nº %1 (produto)").arg(product),
         {product, group, todos},
         {"produto", "grupo fiscal", "todos"},
         {"500", "400", "102"}},
        {kP2,
         QStringLiteral("CSOSN 400 — regra nº %1 (grupo fiscal)").arg(group),
         {group, todos},
         {"grupo fiscal", "todos"},
         {"400", "102"}},
        {kP3,
         QStringLiteral("CSOSN 102 — regra nº %1 (todos)").arg(todos),
         {todos},
         {"todos"},
         {"102"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product.toStdString());
        EXPECT_EQ(ask(window, c.product), c.result);
        EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
        EXPECT_EQ(candidates(window, "NRINCIDCSOSN"), c.numbers);
        EXPECT_EQ(candidates(window, "NIVEL"), c.levels);
        EXPECT_EQ(candidates(window, "CDFISCOPERSN"), c.codes);
        const QStringList reasons = candidates(window, "MOTIVO");
        ASSERT_EQ(reasons.size(), c.numbers.size());
        EXPECT_EQ(reasons.first(), "Aplica-se");
        for (qsizetype i = 1; i < reasons.size(); ++i)
            EXPECT_TRUE(reasons[i].contains(c.numbers.first())) << reasons[i].toStdString();
    }
    // The grid shows the number, the level, the code and why each lost.
    const QStringList titles = ExportTableOf(*window->dbgSimCandidatos).headers;
    for (const char* title : {"Nº da regra", "Nível", "CSOSN", "Por que perdeu"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title;
    window->close();
}

// With "Todos" gone the product of no group has no rule: an answer of its own, no candidate.
// An interstate item meets none of the rules, which are all for operations within the state.
TEST_F(ResolutionTest, NoRuleIsAnAnswerOfItsOwn) {
    exec(QStringLiteral("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = %1").arg(todosRule));
    TfrmSimulacao* window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(ask(window, kP3), "Nenhuma regra se aplica.");
    EXPECT_TRUE(candidates(window, "NRINCIDCSOSN").isEmpty());
    EXPECT_EQ(ask(window, kP1, "02012027", true), "Nenhuma regra se aplica.");
    EXPECT_EQ(ask(window, kP1),
              QStringLiteral("CSOSN 500 — regra nº %1 (produto)").arg(productRule));
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    window->close();
}

// A rule outside its window on the date loses to the one that holds, and says so.
TEST_F(ResolutionTest, ARuleOutsideItsWindowLosesOnThatDate) {
    exec(QStringLiteral("UPDATE INCIDCSOSN SET DTFIMVIG = '2027-01-31' WHERE NRINCIDCSOSN = %1")
             .arg(productRule));
    TfrmSimulacao* window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(ask(window, kP1, "31012027"),
              QStringLiteral("CSOSN 500 — regra nº %1 (produto)").arg(productRule));
    EXPECT_EQ(ask(window, kP1, "01022027"),
              QStringLiteral("CSOSN 400 — regra nº %1 (grupo fiscal)").arg(groupRule));
    const QStringList numbers = candidates(window, "NRINCIDCSOSN");
    const qsizetype lost = numbers.indexOf(QString::number(productRule));
    ASSERT_GT(lost, 0) << numbers.join(u',').toStdString();
    EXPECT_TRUE(candidates(window, "MOTIVO")[lost].contains("01/02/2027"))
        << candidates(window, "MOTIVO")[lost].toStdString();
    EXPECT_EQ(candidates(window, "DTFIMVIG")[lost], "31/01/2027");
    window->close();
}

// A failure of the server is shown as the screen shows one, and no answer stays on the window.
TEST_F(ResolutionTest, AFailureLeavesNoAnswer) {
    TfrmSimulacao* window = open();
    ASSERT_TRUE(window);
    ASSERT_FALSE(ask(window, kP1).isEmpty());
    stopServer();
    EXPECT_TRUE(ask(window, kP2).isEmpty());
    EXPECT_EQ(dialogs->errors().size(), 1);
    EXPECT_TRUE(candidates(window, "NRINCIDCSOSN").isEmpty());
    window->close();
}

// A header without a registration asks about the one the clerk types: its rules answer.
TEST_F(ResolutionTest, TheTypedRegistrationIsTheItems) {
    TfrmSimulacao* window = open(QString());
    ASSERT_TRUE(window);
    typeIn(window->edtSimInscEsta, kRuleRegistration);
    EXPECT_EQ(ask(window, kP1),
              QStringLiteral("CSOSN 500 — regra nº %1 (produto)").arg(productRule));
    // IE01's rules hold for that product under another number.
    typeIn(window->edtSimInscEsta, "IE01");
    EXPECT_EQ(ask(window, kP1), "CSOSN 102 — regra nº 2 (produto)");
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    window->close();
}
