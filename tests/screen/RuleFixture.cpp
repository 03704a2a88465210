/*
 * Adds to the seeded store one product without a fiscal group and three rules, for everything, for
 * one product and for one group, and keeps their numbers for the tests. It writes straight to the
 * store after the base fixture has brought the screen up.
 */
#include "RuleFixture.h"

#include "TApplication.h"
#include "TEdit.h"

void RuleScreenFixture::SetUp() {
    ScreenFixture::SetUp();
    if (HasFatalFailure())
        return;
    exec(
        "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, IDPRODCOMISS, "
        "CDGRUPOFISC) VALUES ('0000000006', '101004', 'Sal refinado', '3', NULL, NULL)");
    // Product and group go in unquoted so that NULL stays a keyword; real codes bring their own
    // quotes.
    auto rule = [&](const char* product, const char* group, const char* code) {
        exec(QStringLiteral(
                 "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
                 "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
                 "('01', '%1', 'E', 'E', '01', %2, %3, 'N', '%4')")
                 .arg(kRuleRegistration, QString::fromLatin1(product), QString::fromLatin1(group),
                      QString::fromLatin1(code)));
        // Numbers grow with each insert, so the highest is the one just added.
        return scalar("SELECT MAX(NRINCIDCSOSN) FROM INCIDCSOSN").toInt();
    };
    todosRule = rule("NULL", "NULL", "102");
    productRule = rule("'0000000003'", "NULL", "500");
    groupRule = rule("NULL", "'001'", "400");
}

void typeIn(TEdit* edit, const QString& text) {
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString() << " is disabled";
    edit->setFocus();
    TApplication::dispatch([&] {
        edit->Clear();
        edit->selectAll();
        edit->TypeText(text);
    });
}
