// Menu items as the clerk sees them in an open menu.
#include "TMenuItem.h"
#include "UiFixture.h"

#include <QImage>
#include <QMenu>

namespace {

class MenuItemTest : public UiFixture {};

QImage drawn(QMenu& menu) {
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    return menu.grab().toImage();
}

// An item whose caption is "-" is drawn as a plain separator line, with no "-" beside it.
TEST_F(MenuItemTest, ADashCaptionIsDrawnAsAPlainSeparator) {
    QMenu ours;
    ours.addAction(QStringLiteral("Excluir"));
    auto* item = new TMenuItem(&ours, QStringLiteral("N1"), QStringLiteral("-"));
    ours.addAction(item);
    ours.addAction(QStringLiteral("Exclusão Rápida"));

    QMenu plain;
    plain.addAction(QStringLiteral("Excluir"));
    plain.addSeparator();
    plain.addAction(QStringLiteral("Exclusão Rápida"));

    EXPECT_TRUE(item->isSeparator());
    EXPECT_EQ(item->Caption(), QStringLiteral("-"));
    EXPECT_EQ(drawn(ours), drawn(plain));
}

}  // namespace
