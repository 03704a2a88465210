// The grid's item model over a record set and the grid that shows it.
#include "DataPacket.h"
#include "Exception.h"
#include "TClientDataSet.h"
#include "TDBGridModel.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "UiFixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTest>

namespace {

DataPacket packet(const QList<QStringList>& rows) {
    DataPacket p({{"CODIGO", 3}, {"NOME", 40}, {"GRUPO", 10}});
    for (const QStringList& r : rows) {
        const size_t row = p.appendRow();
        for (int f = 0; f < 3; ++f) p.setValue(row, f, r.value(f));
    }
    return p;
}

class GridModelTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ds.AddField("CODIGO", 3, "Código");
        ds.AddField("NOME", 40, "Nome");
        ds.AddField("GRUPO", 10, "Grupo");
        // Composed from other fields of the row being shown, as the screens' handlers do.
        ds.FieldByName("GRUPO").OnGetText = [this](TField&, QString& text, bool) {
            text = ds.FieldByName("CODIGO").AsString() + " - " + ds.FieldByName("NOME").AsString();
        };
        source.SetDataSet(&ds);
    }
    QString cell(const QAbstractItemModel& m, int row, int column) {
        return m.data(m.index(row, column)).toString();
    }

    TClientDataSet ds{"cdsGrade"};
    TDataSource source;
};

TEST_F(GridModelTest, ModelFollowsTheRecordSetThroughEveryChange) {
    TDBGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSource(&source);
    EXPECT_EQ(model.rowCount(), 0);  // closed

    ds.SetData(packet({{"303", "Carlos"}, {"101", "Ana"}, {"202", "Bia"}}));
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(cell(model, 1, 2), "101 - Ana");  // the handler saw row 1 as its record
    EXPECT_EQ(ds.RecNo(), 1);                   // reading rows moved nothing

    ds.SetIndexFieldNames("CODIGO");
    EXPECT_EQ(cell(model, 0, 0), "101");
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("404");
    ds.Post();
    EXPECT_EQ(model.rowCount(), ds.RecordCount());
    ds.First();
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 3);
    ds.Insert();
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 3);
    ds.SetData(packet({{"505", "Eva"}}));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, 2), "505 - Eva");
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(GridModelTest, ColumnsTakeTitlesFromDisplayLabels) {
    TDBGridModel model;
    model.SetDataSource(&source);
    ds.FieldByName("GRUPO").SetVisible(false);
    ds.SetData(packet({{"101", "Ana"}}));
    model.SetColumns({});  // without columns: the visible fields
    EXPECT_EQ(model.columnCount(), 2);
    model.SetColumns(
        {{"NOME", {}, 200, true}, {"CODIGO", "Cód.", -1, true}, {"FALTA", {}, -1, true}});
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Nome");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Cód.");
    EXPECT_EQ(cell(model, 0, 0), "Ana");
    EXPECT_EQ(cell(model, 0, 2), "");  // a column without its field shows nothing
}

TEST_F(GridModelTest, GridRowFollowsTheRecordAndMovesIt) {
    TDBSortGrid grid(nullptr, "dbgSitTrib");
    grid.resize(400, 200);
    grid.SetDataSource(&source);
    grid.AddColumn("CODIGO", 80);
    grid.AddColumn("NOME");
    ds.SetData(packet({{"101", "Ana"}, {"202", "Bia"}, {"303", "Carlos"}}));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(grid.columnWidth(0), 80);

    ds.Last();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    const QRect second = grid.visualRect(grid.model()->index(1, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(ds.RecNo(), 2);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(ds.RecNo(), 1);

    // A move the record set refuses puts the grid back on the current record.
    ds.AfterScroll = [](TClientDataSet&) { throw Exception("Registro bloqueado."); };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(dialogs.errors(), QStringList{"Registro bloqueado."});
    dialogs.clear();
    EXPECT_EQ(grid.currentIndex().row(), ds.RecNo() - 1);
}

TEST_F(GridModelTest, TitleClickReportsTheColumn) {
    TDBSortGrid grid(nullptr, "dbgSitTrib");
    grid.resize(400, 200);
    grid.SetDataSource(&source);
    grid.AddColumn("CODIGO", 80);
    grid.AddColumn("NOME", 120);
    ds.SetData(packet({{"101", "Ana"}}));
    QStringList clicked;
    grid.OnTitleClick = [&](const TColumn& column) { clicked << column.FieldName; };
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    EXPECT_EQ(clicked, QStringList{"NOME"});
    EXPECT_EQ(ds.IndexFieldNames(), "");  // the grid orders nothing itself
}

TEST_F(GridModelTest, RaisingGetTextIsPresentedAfterThePaint) {
    TDBGridModel model;
    model.SetDataSource(&source);
    ds.SetData(packet({{"101", "Ana"}}));
    ds.FieldByName("GRUPO").OnGetText = [](TField&, QString&, bool) {
        throw Exception("Grupo inválido.");
    };
    EXPECT_EQ(cell(model, 0, 2), "");
    EXPECT_EQ(cell(model, 0, 2), "");  // reported once, not per cell
    EXPECT_TRUE(dialogs.errors().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.errors(), QStringList{"Grupo inválido."});
    dialogs.clear();
}

}  // namespace
