// The grid's item model over a record set and the grid that shows it.
#include "ArrivingRows.h"
#include "DataPacket.h"
#include "Exception.h"
#include "PacketCodec.h"
#include "TClientDataSet.h"
#include "TDBGridModel.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "UiFixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Builds a packet of CODIGO, NOME and GRUPO in that order. A row may list fewer than three values:
// QStringList::value gives an empty string past the end, so {"303", "Carlos"} stores "" in GRUPO.
DataPacket packet(const QList<QStringList>& rows) {
    // Same names and sizes as the fields SetUp adds. The 40 of NOME does not cut longer texts: one
    // test loads a name of 171 characters and expects it back whole.
    DataPacket p({{"CODIGO", 3}, {"NOME", 40}, {"GRUPO", 10}});
    for (const QStringList& r : rows) {
        const size_t row = p.appendRow();
        for (int f = 0; f < 3; ++f) p.setValue(row, f, r.value(f));
    }
    return p;
}

// The base of the grid tests: a record set with its fields defined but no data, joined to a data
// source. Models and grids are locals of each test, so they are destroyed before the record set
// and the source they point to.
class GridModelTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ds.AddField("CODIGO", 3, "Código");
        ds.AddField("NOME", 40, "Nome");
        ds.AddField("GRUPO", 10, "Grupo");
        // Composed from other fields of the row being shown, as the screens' handlers do.
        ds.FieldByName("GRUPO").OnGetText = [this](TField&, QString& text, bool) {
            // The text ignores GRUPO's own value and reads two other fields by name, so it is
            // right only if the record set stands on the row being shown while the handler runs. A
            // model that skipped that step would repeat the current record's text in each row.
            text = ds.FieldByName("CODIGO").AsString() + " - " + ds.FieldByName("NOME").AsString();
        };
        source.SetDataSet(&ds);
    }
    // What a view would paint in the cell. A QVariant without a value also turns into "", so an
    // expected "" covers both an empty text and no data.
    QString cell(const QAbstractItemModel& m, int row, int column) {
        return m.data(m.index(row, column)).toString();
    }

    // Declared before source, which keeps a pointer to it, so it is destroyed after source.
    TClientDataSet ds{"cdsGrade"};
    TDataSource source;
};

TEST_F(GridModelTest, ModelFollowsTheRecordSetThroughEveryChange) {
    TDBGridModel model;
    // Attached while the model is still empty, so that it checks the signals of each later change.
    // In Fatal mode a row insertion, removal or reset announced wrongly aborts the run, which is
    // why the test itself compares only counts and texts.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSource(&source);
    EXPECT_EQ(model.rowCount(), 0);  // closed

    ds.SetData(packet({{"303", "Carlos"}, {"101", "Ana"}, {"202", "Bia"}}));
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 3);
    // Model rows count from 0 and RecNo from 1. The current record here is row 0 (303, Carlos), so
    // a handler left on it would have given "303 - Carlos".
    EXPECT_EQ(cell(model, 1, 2), "101 - Ana");  // the handler saw row 1 as its record
    EXPECT_EQ(ds.RecNo(), 1);                   // reading rows moved nothing

    ds.SetIndexFieldNames("CODIGO");
    EXPECT_EQ(cell(model, 0, 0), "101");
    ds.Append();
    ds.FieldByName("CODIGO").SetAsString("404");
    ds.Post();
    // Three loaded rows and the posted one; deleting the first record then leaves three.
    EXPECT_EQ(model.rowCount(), ds.RecordCount());
    ds.First();
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 3);
    // An insertion given up must leave the count as it was, and whatever the model announces on
    // the way has to satisfy the tester.
    ds.Insert();
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 3);
    // Loaded over an open, ordered set: the new rows replace the old ones instead of joining them.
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
    // The columns keep the order given here, not that of the fields. NOME has no title of its own
    // and falls back to the field's label "Nome"; CODIGO's own title wins over its label "Código";
    // FALTA names no field of the record set.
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
    EXPECT_EQ(grid.columnWidth(0), 80);  // the given width until data arrive
    ds.SetData(packet({{"101", "Ana"}, {"202", "Bia"}, {"303", "Carlos"}}));
    grid.show();
    // Cell positions and simulated clicks need a grid that has been laid out on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    ds.Last();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    // Taken once and used again for the click further down, which works because three rows fit the
    // view and nothing scrolls in between.
    const QRect second = grid.visualRect(grid.model()->index(1, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second.center());
    // Grid row 1 is record 2: the click and the arrow key go from the grid to the record set, the
    // opposite way from Last() above.
    EXPECT_EQ(ds.RecNo(), 2);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(ds.RecNo(), 1);

    // A move the record set refuses puts the grid back on the current record.
    ds.AfterScroll = [](TClientDataSet&) { throw Exception("Registro bloqueado."); };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(dialogs.errors(), QStringList{"Registro bloqueado."});
    dialogs.clear();
    // Compared with RecNo and not with a fixed row: what counts is that grid and record set agree
    // after the failure, whichever record that is.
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
    // Aimed at the header's viewport, which is where a scroll area receives the mouse, and 10
    // pixels into the section, because a press near a section's border starts a resize instead of
    // a click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    EXPECT_EQ(clicked, QStringList{"NOME"});
    EXPECT_EQ(ds.IndexFieldNames(), "");  // the grid orders nothing itself
}

TEST_F(GridModelTest, RaisingGetTextIsPresentedAfterThePaint) {
    TDBGridModel model;
    model.SetDataSource(&source);
    ds.SetData(packet({{"101", "Ana"}}));
    // Replaces the handler from SetUp once the data are loaded, so the exception comes out of the
    // model's data() call. Views make that call while painting, and Qt does not support exceptions
    // passing through its event handling.
    ds.FieldByName("GRUPO").OnGetText = [](TField&, QString&, bool) {
        throw Exception("Grupo inválido.");
    };
    EXPECT_EQ(cell(model, 0, 2), "");
    EXPECT_EQ(cell(model, 0, 2), "");  // reported once, not per cell
    EXPECT_TRUE(dialogs.errors().isEmpty());
    // The message waits in the event queue, so it appears only when events run: two failed reads,
    // one error.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.errors(), QStringList{"Grupo inválido."});
    dialogs.clear();
}

// The rows of an answer while it arrives, shown with the record set's handlers; rows dropped on
// the way (a malformed answer) show nothing even before the grid has been told.
TEST_F(GridModelTest, ArrivingRowsShowWithTheHandlersAndNothingOnceDropped) {
    TDBGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDataSource(&source);
    // Shared by the decoder, which fills it, and the model, which shows it. The record set itself
    // stays without data in this test; it only lends its fields and handlers.
    auto rows = std::make_shared<ArrivingRows>();
    model.ShowArriving(rows);
    PacketCodec::AnswerDecoder decoder(rows);
    // The text stops after the comma behind the second row, in the middle of the array, so two
    // rows are complete while the answer is not.
    decoder.feed(
        R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"CODIGO"},)"
        R"({"name":"NOME"},{"name":"GRUPO"}],"rows":[["101","Ana",null],["202","Bia",null],)");
    // The model hears of new rows through the event loop, so the count is polled instead of read
    // once.
    QTRY_COMPARE(model.rowCount(), 2);
    EXPECT_EQ(cell(model, 1, 0), "202");
    EXPECT_EQ(cell(model, 1, 2), "202 - Bia");

    decoder.feed(R"(["303"]]})");  // a short row: the rows are dropped, the grid told later
    // Makes sure the rows are already gone while the model has not yet run its update. In that gap
    // a view may still ask for rows 0 and 1, and both must give "" without touching the dropped
    // data or calling the handler, which would otherwise compose a text such as " - ".
    ASSERT_EQ(rows->rowCount(), 0u);
    EXPECT_EQ(cell(model, 0, 0), "");
    EXPECT_EQ(cell(model, 1, 2), "") << "a dropped row shows the handler's text";
    QTRY_COMPARE(model.rowCount(), 0);
}

// A title click orders ascending through the screen's handler; a second click on the same
// title orders descending; the header shows the order; excluded columns change nothing.
TEST_F(GridModelTest, SortIndicatorAndDescendingOnTheSecondClick) {
    TDBSortGrid grid(nullptr, "dbgSitTrib");
    grid.resize(400, 200);
    grid.SetDataSource(&source);
    // No AddColumn in this test: the columns are the visible fields, so sections 0, 1 and 2 are
    // CODIGO, NOME and GRUPO.
    grid.NoSortFields = {"GRUPO"};
    ds.SetData(packet({{"101", "Bia"}, {"202", "Ana"}, {"303", "Carlos"}}));
    // Sets the same field name on each click, so the descending order of a second click has to
    // come from the grid and not from here.
    grid.OnTitleClick = [&](const TColumn& column) {
        if (column.FieldName != "GRUPO")
            ds.SetIndexFieldNames(column.FieldName);
    };
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.horizontalHeader();
    // The position is worked out anew for each click, since column widths may change between
    // steps.
    auto clickTitle = [&](int section) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    // Reads NOME from the record set and not from the grid, to show that the records themselves
    // were reordered.
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r) out << ds.DisplayTextAt(r, 1);
        return out;
    };
    struct Step {
        int section;
        QStringList names;
        int indicator;
        Qt::SortOrder order;
    };
    // Each step starts from the state the one before left, so their order matters. The excluded
    // click in the third must keep both the descending rows and the indicator on NOME, and the
    // fourth still counts as a repeated click on NOME, turning it back to ascending.
    const Step steps[] = {
        {1, {"Ana", "Bia", "Carlos"}, 1, Qt::AscendingOrder},
        {1, {"Carlos", "Bia", "Ana"}, 1, Qt::DescendingOrder},
        {2, {"Carlos", "Bia", "Ana"}, 1, Qt::DescendingOrder},  // excluded: nothing changes
        {1, {"Ana", "Bia", "Carlos"}, 1, Qt::AscendingOrder},
        {0, {"101", "202", "303"}, 0, Qt::AscendingOrder},
    };
    for (const Step& step : steps) {
        clickTitle(step.section);
        // For section 0 the step's list holds codes, not names. The step before leaves the codes
        // as 202, 101, 303, so 101, 202, 303 proves a real reordering.
        if (step.section == 0)
            EXPECT_EQ(ds.DisplayTextAt(0, 0) + "," + ds.DisplayTextAt(1, 0) + "," +
                          ds.DisplayTextAt(2, 0),
                      step.names.join(","));
        else
            EXPECT_EQ(names(), step.names) << "click on " << step.section;
        EXPECT_EQ(header->sortIndicatorSection(), step.indicator);
        EXPECT_EQ(header->sortIndicatorOrder(), step.order);
    }
    // The whole current row is highlighted.
    ds.Last();
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(2, {}));
}

TEST_F(GridModelTest, ColumnsFitTheirContentAndCutTextsShowWhole) {
    TDBSortGrid grid(nullptr, "dbgSitTrib");
    grid.resize(600, 200);
    grid.SetDataSource(&source);
    // The widths given here are wrong on purpose, one far too wide and two too narrow, so that a
    // pass shows they were replaced once data arrived.
    grid.AddColumn("CODIGO", 300);
    grid.AddColumn("NOME", 40);
    grid.AddColumn("GRUPO", 40);
    grid.SetFillColumns({"GRUPO"});
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QString longName = "Feijão carioca tipo 1";
    ds.SetData(packet({{"1", longName}, {"2", "Arroz"}}));
    // Each column as wide as its widest text, the fill column the rest.
    EXPECT_LT(grid.columnWidth(0), 300);
    // At least the text's width, because the cell also needs its margins.
    EXPECT_GE(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(longName));
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1) + grid.columnWidth(2),
              grid.viewport()->width());

    grid.setColumnWidth(1, 60);  // the clerk narrows the column
    // Both points are taken after the column was narrowed, as that moves the cells. At 60 pixels
    // the long name is cut, while "1" still fits its column.
    const QPoint longCell = grid.visualRect(grid.model()->index(0, 1)).center();
    const QPoint shortCell = grid.visualRect(grid.model()->index(0, 0)).center();
    EXPECT_EQ(grid.CutTextAt(longCell), longName);
    EXPECT_EQ(grid.CutTextAt(shortCell), "");
}

// Texts wider than the view: every column stays in sight, the widest cut (their texts elided and
// whole in the tooltip), the narrow ones and every title whole.
TEST_F(GridModelTest, ColumnsWiderThanTheViewAreCutSoThatAllShow) {
    TDBSortGrid grid(nullptr, "dbgSitTrib");
    grid.resize(420, 200);
    grid.SetDataSource(&source);
    grid.AddColumn("CODIGO", 40);
    grid.AddColumn("NOME", 40);
    grid.AddColumn("GRUPO", 40);
    grid.SetFillColumns({"NOME"});
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // 57 characters three times over. GRUPO repeats the name behind the code, so two columns, not
    // only the fill column, are far wider than the 420 pixel grid.
    const QString longName =
        QString("Tributada pelo Simples Nacional com permissão de crédito ").repeated(3);
    ds.SetData(packet({{"101", longName}, {"2", "Arroz"}}));
    const int view = grid.viewport()->width();
    int total = 0;
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        total += grid.columnWidth(c);
        // The size hint is the room the title needs: no column may be cut below it, however long
        // its texts.
        EXPECT_GE(grid.columnWidth(c), grid.horizontalHeader()->sectionSizeHint(c));
    }
    EXPECT_LE(total, view);
    EXPECT_GE(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance("101"));
    EXPECT_EQ(grid.CutTextAt(grid.visualRect(grid.model()->index(0, 1)).center()), longName);
    EXPECT_EQ(grid.CutTextAt(grid.visualRect(grid.model()->index(1, 0)).center()), "");
}

// The current row shows in the selection's colours whether or not the grid has the focus, and
// with the focus the current cell has a frame of the selected text's colour, in each style.
class GridCurrentCellTest : public GridModelTest, public ::testing::WithParamInterface<QString> {};

TEST_P(GridCurrentCellTest, RowAndCellStandOutWithAndWithoutTheFocus) {
    // setStyle does not take ownership. Declared before the window, the style is destroyed after
    // it and after the grid inside it, which uses the style to the end.
    std::unique_ptr<QStyle> style(QStyleFactory::create(GetParam()));
    ASSERT_TRUE(style);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new TDBSortGrid(&window, "dbgSitTrib");
    auto* other = new QLineEdit(&window);
    layout->addWidget(grid);
    layout->addWidget(other);
    grid->setStyle(style.get());
    grid->SetColor(clInfoBk);
    grid->SetDataSource(&source);
    grid->AddColumn("CODIGO", 80);
    grid->AddColumn("NOME", 120);
    window.resize(400, 240);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        GTEST_SKIP() << "the platform does not activate windows";
    ds.SetData(packet({{"101", "Arroz"}, {"102", "Feijão"}, {"103", "Trigo"}}));
    // Record 2 is grid row 1; the line below then picks NOME as the current cell, leaving CODIGO
    // as a cell of the same row without the frame.
    ds.SetRecNo(2);
    grid->setCurrentIndex(grid->model()->index(1, 1));
    // Both colours come from the Active group and are expected without the focus too, so a style's
    // paler inactive selection would fail.
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor selectedText = grid->palette().color(QPalette::Active, QPalette::HighlightedText);
    // With equal colours the check of the cell's edge could not tell a frame from none.
    ASSERT_NE(highlight, selectedText);
    const QRect current = grid->visualRect(grid->model()->index(1, 1));
    const QRect sameRow = grid->visualRect(grid->model()->index(1, 0));
    const QRect otherRow = grid->visualRect(grid->model()->index(2, 0));
    // Cell rectangles are in viewport coordinates, but the image is of the whole grid with header
    // and frame, so the point is mapped first. It is then scaled because image pixels are
    // physical: at a ratio of 2, point (10, 20) is pixel (20, 40).
    auto at = [&](const QImage& image, QPoint point) {
        return image.pixelColor(grid->viewport()->mapTo(grid, point) * image.devicePixelRatio());
    };
    struct Case {
        const char* name;
        bool focused;
    };
    for (const Case& c : {Case{"focused", true}, Case{"not focused", false}}) {
        SCOPED_TRACE(c.name);
        (c.focused ? static_cast<QWidget*>(grid) : other)->setFocus();
        QCoreApplication::processEvents();
        // Stops here if the focus did not move, since the colours below would then be judged for
        // the wrong case.
        ASSERT_EQ(grid->hasFocus(), c.focused);
        const QImage image = grid->grab().toImage();
        // A blank spot of the row (past the short texts) shows the selection's colour.
        EXPECT_EQ(at(image, QPoint(sameRow.right() - 4, sameRow.center().y())), highlight);
        EXPECT_NE(at(image, QPoint(otherRow.right() - 4, otherRow.center().y())), highlight);
        // One pixel inside the left edge at half height: on the frame when there is one, otherwise
        // on the row's background.
        const QColor edge = at(image, QPoint(current.left() + 1, current.center().y()));
        if (c.focused)
            EXPECT_EQ(edge, selectedText);
        else
            EXPECT_EQ(edge, highlight);
    }
}

// Runs once for each style the platform's Qt offers, so the number of tests differs between
// systems.
INSTANTIATE_TEST_SUITE_P(Styles, GridCurrentCellTest, ::testing::ValuesIn(QStyleFactory::keys()),
                         [](const ::testing::TestParamInfo<QString>& row) {
                             // The style's key becomes part of the test's name, where GoogleTest
                             // accepts only letters, digits and underscores.
                             return row.param.toStdString();
                         });

}  // namespace
