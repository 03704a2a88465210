// The lookup list's search box over a table and over a product tree, as the clerk types.
#include "DataPacket.h"
#include "TClientDataSet.h"
#include "TLookupDialog.h"
#include "UiFixture.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeView>

namespace {

class LookupDialogTest : public UiFixture {
protected:
    void load(TClientDataSet& ds, const QList<QStringList>& rows) {
        DataPacket p({{"CODIGO", 20}, {"NOME", 40}, {"NIVEL", 1}});
        for (const QStringList& r : rows) {
            const size_t row = p.appendRow();
            for (int f = 0; f < r.size(); ++f) p.setValue(row, f, r[f]);
        }
        ds.SetData(p);
    }
    // The texts of the first column of every row the view shows, depth first.
    static QStringList shown(QAbstractItemView* view) {
        QStringList out;
        const QAbstractItemModel* m = view->model();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < m->rowCount(parent); ++r) {
                const QModelIndex at = m->index(r, 0, parent);
                out << at.data().toString();
                walk(at);
            }
        };
        walk({});
        return out;
    }
};

TEST_F(LookupDialogTest, TheSearchBoxNarrowsTheTableAndEnterChooses) {
    TClientDataSet cities("qryCidades");
    cities.AddField("CODIGO", 2, "Código");
    cities.AddField("NOME", 40, "Nome");
    cities.AddField("NIVEL", 1, "", false);
    load(cities, {{"01", "São Paulo"}, {"02", "Santos"}, {"03", "Campinas"}, {"04", "SÃO JOSÉ"}});
    TLookupDialog dialog({"Cidade", &cities, "vazio", false, {}, {}, {}}, nullptr);
    dialog.show();
    QLineEdit* search = dialog.findChild<QLineEdit*>("edtPesquisa");
    ASSERT_NE(search, nullptr);
    auto* view = dialog.findChild<QTableView*>("lstPesquisa");
    EXPECT_EQ(view->model()->columnCount(), 2);  // the hidden field is not listed
    // Columns as wide as their texts, no wrapped names.
    EXPECT_GE(view->columnWidth(1), view->fontMetrics().horizontalAdvance("São Paulo"));
    EXPECT_FALSE(view->wordWrap());

    QTest::keyClicks(search, "sao");
    EXPECT_EQ(shown(view), (QStringList{"01", "04"}));  // case and accents ignored
    QTest::keyClick(search, Qt::Key_Down);              // the list moves from the search box
    EXPECT_EQ(search->text(), "sao");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenRow(), 3);  // the record set's row, not the list's

    search->setText("03");  // by code too
    EXPECT_EQ(shown(view), QStringList{"03"});
    EXPECT_EQ(dialog.chosenRow(), 2);
    search->clear();
    EXPECT_EQ(shown(view).size(), 4);
}

// The product tree: tree codes through the product mask, and a search that keeps the ancestors
// of what it finds.
TEST_F(LookupDialogTest, TheTreeShowsMaskedCodesAndKeepsTheAncestorsOfAMatch) {
    TClientDataSet products("qryProduto");
    products.AddField("CODIGO", 20, "Código").SetEditMask("9.99.999;0; ");
    products.AddField("NOME", 50, "Nome");
    products.AddField("NIVEL", 1, "", false);
    load(products, {{"1", "Alimentos", "1"},
                    {"101", "Cereais", "2"},
                    {"101001", "Arroz tipo 1", "3"},
                    {"101002", "Feijão carioca", "3"},
                    {"2", "Bebidas", "1"}});
    TLookupDialog dialog({"Produto", &products, "vazio", true, "NIVEL", "CODIGO", "NOME"}, nullptr);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>("lstPesquisa");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(shown(view), (QStringList{"1", "1.01", "1.01.001", "1.01.002", "2"}));

    QTest::keyClicks(dialog.findChild<QLineEdit*>("edtPesquisa"), "FEIJAO");
    EXPECT_EQ(shown(view), (QStringList{"1", "1.01", "1.01.002"}));
    // The match is current, not its ancestor; Enter picks it.
    QTest::keyClick(dialog.findChild<QLineEdit*>("edtPesquisa"), Qt::Key_Return);
    EXPECT_EQ(dialog.chosenRow(), 3);
}

}  // namespace
