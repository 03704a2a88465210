// What the grid of the CSOSN screen keeps between runs for the clerk: the order of its columns,
// the widths they gave them and the order of the records; a kept state that no longer fits the
// grid is dropped piece by piece, and "Restaurar o padrão da tela" forgets it all.
#include "ScreenFixture.h"

#include "CsosnPackage.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TDBGridModel.h"
#include "TWindowMemory.h"
#include "TfrmCSOSN.h"

#include <QHeaderView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

QStringList columnOrder(const TDBSortGrid& grid) {
    QStringList fields;
    for (const TColumn& c : grid.Columns()) fields << c.FieldName;
    return fields;
}

int widthOf(const TDBSortGrid& grid, const QString& field) {
    const QList<TColumn>& shown = grid.Model()->ShownColumns();
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].FieldName == field)
            return grid.columnWidth(i);
    return -1;
}

int sectionOf(const TDBSortGrid& grid, const QString& field) {
    const QList<TColumn>& shown = grid.Model()->ShownColumns();
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].FieldName == field)
            return i;
    return -1;
}

}  // namespace

class GridMemoryTest : public ScreenFixture {
protected:
    void beforeScreen() override {
        ASSERT_TRUE(settings.isValid());
        TWindowMemory::SetStore(std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat));
    }
    void TearDown() override {
        ScreenFixture::TearDown();
        TWindowMemory::SetStore(nullptr);
    }
    QString settingsFile() const { return settings.filePath(QStringLiteral("csosn-host.conf")); }
    void reopen() {
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IniProc();
        form = frmCSOSN;
        ASSERT_TRUE(form);
        form->show();
        dialogs->clear();
    }
    void load() {
        loadFilter("01", "IE01", false, "01");
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
    }
    // A click on a column's title, as the clerk makes it.
    void clickTitle(const QString& field) {
        QHeaderView* header = form->dbgSitTrib->horizontalHeader();
        const int section = sectionOf(*form->dbgSitTrib, field);
        ASSERT_GE(section, 0) << field.toStdString();
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    // The kept state written as an older or edited settings file may hold it.
    void writeKept(const QString& key, const QVariant& value) {
        {
            QSettings file(settingsFile(), QSettings::IniFormat);
            file.setValue(QStringLiteral("frmCSOSN/grades/dbgSitTrib/") + key, value);
        }
        TWindowMemory::SetStore(std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat));
    }
    QTemporaryDir settings;
};

TEST_F(GridMemoryTest, ColumnsWidthsAndSortComeBackAndRestaurarClearsThem) {
    load();
    TDBSortGrid& grid0 = *form->dbgSitTrib;
    const QStringList defaults = columnOrder(grid0);
    ASSERT_EQ(form->objectName(), "frmCSOSN");
    ASSERT_EQ(defaults.first(), "CDINSCESTA");

    // The clerk drags the CSOSN column to the front, widens the product code and orders the
    // records by product name, descending (a second click on its title).
    QHeaderView* header = grid0.horizontalHeader();
    header->moveSection(header->visualIndex(sectionOf(grid0, "CDFISCOPERSN")), 0);
    ASSERT_EQ(columnOrder(grid0).first(), "CDFISCOPERSN") << "the columns take the dragged order";
    EXPECT_EQ(header->visualIndex(0), 0);
    header->resizeSection(sectionOf(grid0, "CDARVPROD"), 177);
    clickTitle("NMPRODUTO");
    clickTitle("NMPRODUTO");
    ASSERT_EQ(form->cdsCSOSN->IndexFieldNames(), "NMPRODUTO");
    ASSERT_TRUE(form->cdsCSOSN->IndexDescending());
    const QStringList arranged = columnOrder(grid0);

    reopen();
    EXPECT_EQ(columnOrder(*form->dbgSitTrib), arranged);
    load();
    TDBSortGrid& grid = *form->dbgSitTrib;
    EXPECT_EQ(columnOrder(grid), arranged);
    EXPECT_EQ(widthOf(grid, "CDARVPROD"), 177) << "a width the clerk set is kept over the fit";
    EXPECT_EQ(form->cdsCSOSN->IndexFieldNames(), "NMPRODUTO");
    EXPECT_TRUE(form->cdsCSOSN->IndexDescending());
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), sectionOf(grid, "NMPRODUTO"));
    // The records come in that order (by the stored name; the empty one, "Todos", last).
    QStringList names;
    TClientDataSet& data = *form->cdsCSOSN;
    for (int recNo = 1; recNo <= data.RecordCount(); ++recNo) {
        data.SetRecNo(recNo);
        names << data.FieldByName("NMPRODUTO").AsString();
    }
    QStringList descending = names;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    EXPECT_EQ(names, descending);
    EXPECT_NE(names.first(), names.last());
    // A window resize refits the other columns; the clerk's width stays.
    QWidget* frame = form->SubWindow() ? static_cast<QWidget*>(form->SubWindow()) : form;
    frame->resize(frame->size() + QSize(120, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(widthOf(grid, "CDARVPROD"), 177);

    TApplication::dispatch([&] { form->mnuRestaurarPadrao->Click(); });
    ASSERT_EQ(dialogs->texts().size(), 1);
    EXPECT_TRUE(dialogs->texts().first().contains("colunas"))
        << dialogs->texts().first().toStdString();
    reopen();
    load();
    EXPECT_EQ(columnOrder(*form->dbgSitTrib), defaults);
    EXPECT_NE(widthOf(*form->dbgSitTrib, "CDARVPROD"), 177);
    EXPECT_EQ(form->cdsCSOSN->IndexFieldNames(), "");
    EXPECT_EQ(form->dbgSitTrib->horizontalHeader()->sortIndicatorSection(), -1);
}

// A kept state that no longer fits: the piece that does not fit falls back to the grid's own,
// silently, and the rest still comes back.
struct UnfitState {
    const char* name;
    const char* key;
    QVariant value;
    bool orderKept, widthKept, sortKept;
};

class UnfitGridMemoryTest : public GridMemoryTest,
                            public ::testing::WithParamInterface<UnfitState> {};

TEST_P(UnfitGridMemoryTest, FallsBackForThatPieceOnly) {
    const UnfitState& state = GetParam();
    load();
    QHeaderView* header = form->dbgSitTrib->horizontalHeader();
    header->moveSection(header->visualIndex(sectionOf(*form->dbgSitTrib, "NMPRODUTO")), 0);
    header->resizeSection(sectionOf(*form->dbgSitTrib, "CDARVPROD"), 166);
    clickTitle("CDFISCOPERSN");
    ASSERT_EQ(form->cdsCSOSN->IndexFieldNames(), "CDFISCOPERSN");
    const QStringList arranged = columnOrder(*form->dbgSitTrib);
    form->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    writeKept(QString::fromLatin1(state.key), state.value);
    IniProc();
    form = frmCSOSN;
    ASSERT_TRUE(form);
    form->show();
    dialogs->clear();
    load();
    TDBSortGrid& grid = *form->dbgSitTrib;
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(grid.Columns().size(), qsizetype(arranged.size())) << "no column lost or added";
    if (state.orderKept)
        EXPECT_EQ(columnOrder(grid), arranged);
    else
        EXPECT_EQ(columnOrder(grid).first(), "CDINSCESTA");
    EXPECT_EQ(widthOf(grid, "CDARVPROD") == 166, state.widthKept) << widthOf(grid, "CDARVPROD");
    EXPECT_GT(widthOf(grid, "CDARVPROD"), 0);
    EXPECT_EQ(form->cdsCSOSN->IndexFieldNames(), state.sortKept ? "CDFISCOPERSN" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Kept, UnfitGridMemoryTest,
    ::testing::Values(
        UnfitState{"ColumnGone", "colunas",
                   QStringList{"NMPRODUTO", "CDINSCESTA", "CDARVPROD", "SUMIU"}, false, true, true},
        UnfitState{"ColumnMissing", "colunas", QStringList{"NMPRODUTO", "CDINSCESTA"}, false, true,
                   true},
        UnfitState{"ColumnTwice", "colunas",
                   QStringList{"NMPRODUTO", "NMPRODUTO", "CDINSCESTA", "CDARVPROD", "CDFISCOPERSN",
                               "GRUPOFISC", "IDINTEREST", "DTINIVIG", "DTFIMVIG", "CDCSTIBSCBS"},
                   false, true, true},
        UnfitState{"WidthZero", "larguras/CDARVPROD", 0, true, false, true},
        UnfitState{"WidthNotANumber", "larguras/CDARVPROD", QStringLiteral("larga"), true, false,
                   true},
        UnfitState{"WidthOfAColumnGone", "larguras/SUMIU", 300, true, true, true},
        UnfitState{"SortFieldUnknown", "ordem", QStringLiteral("SUMIU"), true, true, false},
        UnfitState{"SortFieldNotOrderable", "ordem", QStringLiteral("IDINTEREST"), true, true,
                   false}),
    [](const ::testing::TestParamInfo<UnfitState>& row) { return row.param.name; });

// The quick deletion lists the records with the grid's columns in the order the clerk dragged
// them to (it reads the grid's columns).
TEST_F(GridMemoryTest, TheQuickDeletionListFollowsTheDraggedOrder) {
    class Capturing : public ScriptedDialogService {
    public:
        std::vector<int> chooseRows(const QString& title, const TClientDataSet& data) override {
            for (int i = 0; i < data.FieldCount(); ++i)
                if (data.Fields(i).Visible())
                    labels << data.Fields(i).DisplayLabel();
            return ScriptedDialogService::chooseRows(title, data);
        }
        QStringList labels;
    };
    dialogs.reset();  // the new service installs itself in place of the old one
    auto* capturing = new Capturing;
    dialogs.reset(capturing);
    dialogs->OnUnexpected = [](const QString& failure) { ADD_FAILURE() << failure.toStdString(); };
    load();
    TDBSortGrid& grid = *form->dbgSitTrib;
    QHeaderView* header = grid.horizontalHeader();
    header->moveSection(header->visualIndex(sectionOf(grid, "CDFISCOPERSN")), 0);
    QStringList titles;
    for (const TColumn& c : grid.Model()->ShownColumns()) titles << c.Title;
    ASSERT_EQ(grid.Model()->ShownColumns().first().FieldName, "CDFISCOPERSN");

    dialogs->chooseNextRows({});
    TApplication::dispatch([&] { form->sbtExcRap->Click(); });
    ASSERT_FALSE(capturing->labels.isEmpty());
    EXPECT_EQ(capturing->labels.mid(0, titles.size()), titles);
}
