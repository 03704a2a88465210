// CSV fields that would spill into their neighbours or run as a spreadsheet formula, read back
// the way a spreadsheet reads them with ";".
#include "CsvReading.h"
#include "CsvText.h"

#include <gtest/gtest.h>

namespace {

TEST(CsvText, HostileFieldsReadBackAsTextInTheirOwnCells) {
    struct Case {
        const char* name;
        QString written;
        QString read;  // the cell as the spreadsheet shows it
    };
    const Case cases[] = {
        {"formula", QStringLiteral("=1+1"), QStringLiteral("'=1+1")},
        {"command formula", QStringLiteral("=cmd|'/Ccal'!A1"), QStringLiteral("'=cmd|'/Ccal'!A1")},
        {"plus", QStringLiteral("+55 11"), QStringLiteral("'+55 11")},
        {"minus", QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {"at", QStringLiteral("@SOMA(A1)"), QStringLiteral("'@SOMA(A1)")},
        {"tab", QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {"carriage return", QStringLiteral("\r=1"), QStringLiteral("'\r=1")},
        {"quote and semicolon", QStringLiteral("12\"3;4"), QStringLiteral("12\"3;4")},
        {"line break", QStringLiteral("linha\r\nduas"), QStringLiteral("linha\r\nduas")},
        {"formula after a blank stays as typed", QStringLiteral(" =1"), QStringLiteral(" =1")},
        {"formula sign inside", QStringLiteral("a=b-c"), QStringLiteral("a=b-c")},
        {"plain", QStringLiteral("Saída"), QStringLiteral("Saída")},
        {"empty", QString(), QString()},
    };
    QStringList written, read;
    for (const Case& c : cases) {
        written << c.written;
        read << c.read;
    }
    const QByteArray csv = CsvText::record(written) + CsvText::record({QStringLiteral("fim")});
    const QList<QStringList> records = readCsv(QString::fromUtf8(csv));
    ASSERT_EQ(records.size(), 2) << csv.toStdString();
    ASSERT_EQ(records[0].size(), written.size()) << csv.toStdString();
    for (qsizetype i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(records[0][i], read[i]);
    }
    EXPECT_EQ(records[1], QStringList{QStringLiteral("fim")});
}

}  // namespace
