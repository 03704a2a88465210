// The history dialog: the list of recorded changes, made only for the rows shown, listed while
// the answer arrives, and the fields of the change under the cursor side by side with the
// changed ones marked.
#include "ArrivingRows.h"
#include "DataPacket.h"
#include "PacketCodec.h"
#include "QtDialogService.h"
#include "THistoryDialog.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// A layout over rows of WHO and the values BEFORE/AFTER as "label=value" pairs separated by ";".
THistoryLayout layout() {
    THistoryLayout l;
    l.titles = {QStringLiteral("Quem"), QStringLiteral("Campos")};
    auto fields = [](const THistoryRow& row) {
        std::vector<THistoryField> out;
        const QStringList before = row.text(QLatin1String("BEFORE")).split(u';');
        const QStringList after = row.text(QLatin1String("AFTER")).split(u';');
        for (qsizetype i = 0; i < before.size() && i < after.size(); ++i)
            out.push_back({QStringLiteral("Campo %1").arg(i + 1), before[i], after[i],
                           before[i] != after[i]});
        return out;
    };
    l.fields = fields;
    l.texts = [fields](const THistoryRow& row) {
        return QStringList{row.text(QLatin1String("WHO")),
                           QString::number(fields(row).size()) + QStringLiteral(" campos")};
    };
    return l;
}

DataPacket history(const std::vector<std::array<const char*, 3>>& rows) {
    DataPacket p({{"WHO", 40}, {"BEFORE", 4000}, {"AFTER", 4000}});
    for (const auto& values : rows) {
        const size_t r = p.appendRow();
        for (int c = 0; c < 3; ++c) p.setValue(r, c, QString::fromUtf8(values[size_t(c)]));
    }
    return p;
}

QTableView* view(QWidget& dialog, const char* name) {
    auto* v = dialog.findChild<QTableView*>(QString::fromLatin1(name));
    EXPECT_NE(v, nullptr) << name;
    return v;
}

QString cell(QTableView* v, int row, int column, int role = Qt::DisplayRole) {
    return v->model()->index(row, column).data(role).toString();
}

}  // namespace

// Every change is listed; the one under the cursor shows its fields before and after, the
// changed ones bold and marked "sim" in a column of their own; moving the cursor shows the
// next change's; every cell's tooltip holds its whole text.
TEST(HistoryDialog, ShowsTheFieldsOfTheCurrentChangeSideBySide) {
    const QString longText = QString(300, u'x') + QStringLiteral(" fim");
    const std::string longUtf8 = longText.toStdString();
    THistoryDialog dialog(QStringLiteral("Histórico"), layout(), nullptr);
    dialog.setRows(
        history({{"maria", "a;b;c", "a;B;c"}, {"joao", "1;2", ("1;" + longUtf8).c_str()}}));
    dialog.resize(1024, 700);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.objectName(), u"frmHistorico");
    QTableView* list = view(dialog, "dbgHistorico");
    QTableView* fields = view(dialog, "dbgAlteracoes");
    ASSERT_TRUE(list && fields);
    QAbstractItemModelTester tester(list->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(cell(list, 1, 0), u"joao");
    EXPECT_EQ(cell(list, 0, 1), u"3 campos");
    EXPECT_EQ(list->currentIndex().row(), 0);

    struct Expected {
        int row;
        QStringList texts;  // label, before, after, marker
        bool bold;
    };
    auto check = [&](const std::vector<Expected>& rows) {
        ASSERT_EQ(fields->model()->rowCount(), int(rows.size()));
        for (const Expected& e : rows) {
            SCOPED_TRACE(e.row);
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(cell(fields, e.row, c), e.texts[c]) << c;
                EXPECT_EQ(cell(fields, e.row, c, Qt::ToolTipRole), e.texts[c]) << c;
                EXPECT_EQ(fields->model()->index(e.row, c).data(Qt::FontRole).value<QFont>().bold(),
                          e.bold)
                    << c;
            }
        }
    };
    check({{0, {"Campo 1", "a", "a", ""}, false},
           {1, {"Campo 2", "b", "B", "sim"}, true},
           {2, {"Campo 3", "c", "c", ""}, false}});
    EXPECT_EQ(fields->model()->headerData(1, Qt::Horizontal).toString(), u"Antes");
    EXPECT_EQ(fields->model()->headerData(2, Qt::Horizontal).toString(), u"Depois");

    list->setCurrentIndex(list->model()->index(1, 0));
    check({{0, {"Campo 1", "1", "1", ""}, false}, {1, {"Campo 2", "2", longText, "sim"}, true}});
    // A long value wraps in its cell (its row grows) instead of being cut.
    EXPECT_TRUE(fields->wordWrap());
    EXPECT_GT(fields->rowHeight(1), fields->rowHeight(0));
}

// An empty history says so; the dialog fits a 1024×768 screen.
TEST(HistoryDialog, EmptyHistorySaysSo) {
    THistoryDialog dialog(QStringLiteral("Histórico"), layout(), nullptr);
    dialog.setRows(history({}));
    auto* none = dialog.findChild<QLabel*>(QStringLiteral("lblSemHistorico"));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isHidden());
    EXPECT_LE(dialog.width(), 1024);
    EXPECT_LE(dialog.height(), 768);
}

// Through the dialog service: the dialog is on screen during the call and lists the rows
// published so far before the answer is whole; the whole packet replaces them.
TEST(HistoryDialog, ListsTheFirstRowsWhileTheAnswerArrives) {
    QtDialogService dialogs;
    int listedDuringTheCall = -1;
    QString firstFieldDuringTheCall;
    bool visibleDuringTheCall = false;
    int listedAtTheEnd = -1;
    dialogs.showHistory(
        QStringLiteral("Histórico"), layout(),
        [&](const std::shared_ptr<ArrivingRows>& rows) -> DataPacket {
            PacketCodec::AnswerDecoder decoder(rows);
            decoder.feed(
                R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"WHO"},)"
                R"({"name":"BEFORE"},{"name":"AFTER"}],"rows":[["maria","a;b","a;c"],["joao","1","2"],)");
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog && dialog->objectName() == u"frmHistorico") {
                visibleDuringTheCall = dialog->isVisible();
                QTableView* list = view(*dialog, "dbgHistorico");
                QTableView* fields = view(*dialog, "dbgAlteracoes");
                for (int i = 0; i < 500 && list->model()->rowCount() < 2; ++i) QTest::qWait(10);
                listedDuringTheCall = list->model()->rowCount();
                if (fields->model()->rowCount() > 1)
                    firstFieldDuringTheCall = cell(fields, 1, 2);
                QTimer::singleShot(0, dialog, [dialog, &listedAtTheEnd] {
                    listedAtTheEnd = view(*dialog, "dbgHistorico")->model()->rowCount();
                    dialog->close();
                });
            }
            return history({{"maria", "a;b", "a;c"}, {"joao", "1", "2"}, {"ana", "x", "y"}});
        });
    EXPECT_TRUE(visibleDuringTheCall);
    EXPECT_EQ(listedDuringTheCall, 2);
    EXPECT_EQ(firstFieldDuringTheCall, u"c");
    EXPECT_EQ(listedAtTheEnd, 3);
}
