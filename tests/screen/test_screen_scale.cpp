// The screen in the room 1024×768 leaves at scale 1.5: the layout works in logical pixels and
// the fonts keep their logical size, so that is a main window of 683×512 with the screen
// maximised in it. What the clerk needs most stays in view there.
#include "ScreenFixture.h"

#include "CsosnPackage.h"
#include "HostMainWindow.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TDBGridModel.h"
#include "TLabel.h"
#include "TfrmCSOSN.h"

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QScrollBar>

class SmallScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        host = std::make_unique<HostMainWindow>(QString());
        host->resize(1024 * 2 / 3, 768 * 2 / 3);
        host->show();
        ScreenFixture::SetUp();
        // The screen as the Fiscal menu opens it, inside the host, maximised.
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IniProc();
        form = frmCSOSN;
        ASSERT_TRUE(form);
        ASSERT_TRUE(form->SubWindow());
        form->SubWindow()->showMaximized();
        QCoreApplication::processEvents();
        dialogs->clear();
    }
    void TearDown() override {
        ScreenFixture::TearDown();
        host.reset();
    }
    std::unique_ptr<HostMainWindow> host;
};

// The six columns that tell the records apart (registration, product code and name, CSOSN,
// fiscal group, interstate flag) all show, each at least as wide as its title.
TEST_F(SmallScreenTest, TheGridsFirstSixColumnsFit) {
    loadFilter("01", "", false, "01");
    ASSERT_GT(form->cdsCSOSN->RecordCount(), 0);
    QCoreApplication::processEvents();
    TDBSortGrid& grid = *form->dbgSitTrib;
    const QList<TColumn>& shown = grid.Model()->ShownColumns();
    const QStringList six = {"CDINSCESTA",   "CDARVPROD", "NMPRODUTO",
                             "CDFISCOPERSN", "GRUPOFISC", "IDINTEREST"};
    ASSERT_GE(shown.size(), six.size());
    ASSERT_LE(grid.viewport()->width(), 1024 * 2 / 3) << "the screen is not in the small window";
    ASSERT_EQ(grid.horizontalScrollBar()->value(), 0);
    for (int i = 0; i < six.size(); ++i) {
        SCOPED_TRACE(six[i].toStdString());
        ASSERT_EQ(shown[i].FieldName, six[i]);
        EXPECT_LE(grid.columnViewportPosition(i) + grid.columnWidth(i), grid.viewport()->width());
        EXPECT_GE(grid.columnWidth(i), grid.horizontalHeader()->sectionSizeHint(i));
    }
}

// The form page fits the view's width: no box is cut at the right, nothing to scroll sideways,
// and every box keeps a width that shows its text.
TEST_F(SmallScreenTest, TheFormPageFitsTheWidth) {
    loadFilter("01", "IE01", false, "01");
    click(form->sbtIncluir);
    QCoreApplication::processEvents();
    QWidget* viewport = form->scbFormulario->viewport();
    ASSERT_LT(viewport->width(), 688) << "narrower than the page's laid-out width";
    EXPECT_EQ(form->scbFormulario->horizontalScrollBar()->maximum(), 0);
    for (QWidget* box :
         QList<QWidget*>{form->dbeNmProduto, form->dcbCSOSN, form->dbeDsCstIbsCbs,
                         form->dbeDsClassTrib, form->dbeCdClassTrib, form->dbeDtFimVig}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_LE(box->mapTo(viewport, QPoint(box->width(), 0)).x(), viewport->width());
        EXPECT_GE(box->width(), 60);
    }
    dialogs->answerNext(mrYes);  // "Deseja cancelar as alterações?"
    click(form->sbtCancelar);
}

// Every caption of the header and of the form page shows whole: its label is wide enough for
// the text in its font, and no input of the same row covers it.
TEST_F(SmallScreenTest, EveryCaptionShowsWhole) {
    QList<TLabel*> labels = form->panCabecalho->findChildren<TLabel*>();
    labels += form->grbSitTrib->findChildren<TLabel*>();
    ASSERT_GE(labels.size(), 8);
    for (TLabel* label : labels) {
        if (label->Caption().isEmpty() || label->isHidden())
            continue;
        SCOPED_TRACE(label->objectName().toStdString());
        const int textWidth = label->fontMetrics().horizontalAdvance(label->Caption());
        EXPECT_LE(textWidth, label->width());
        const QRect text(label->pos(), QSize(textWidth, label->height()));
        for (QWidget* sibling :
             label->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (sibling == label || qobject_cast<TLabel*>(sibling) || sibling->isHidden() ||
                sibling->height() <= 4)
                continue;  // the rule line crosses no caption; the labels are checked themselves
            EXPECT_FALSE(sibling->geometry().intersects(text))
                << "covered by " << sibling->objectName().toStdString();
        }
    }
}
