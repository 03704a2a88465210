#include "Exception.h"
#include "HostApplication.h"
#include "ScriptedDialogService.h"

#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <memory>

namespace {

// An object whose event handler fails the way a careless handler would.
class FailingReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Exception(QStringLiteral("Falha no tratamento do evento."));
        if (e->type() == QEvent::User + 1)
            throw 42;  // not even an exception class
        return QObject::event(e);
    }
};

}  // namespace

// This executable makes its own application object: the host's, the one under test.
TEST(HostApplication, AnExceptionLeavingAnEventHandlerIsShownNotFatal) {
    int argc = 1;
    char name[] = "test_host_application";
    char* argv[] = {name, nullptr};
    HostApplication app(argc, argv);
    ScriptedDialogService dialogs;

    FailingReceiver receiver;
    QEvent failing(QEvent::User);
    EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &failing));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 1)));
    QCoreApplication::processEvents();

    EXPECT_EQ(dialogs.errors(), (QStringList{QStringLiteral("Falha no tratamento do evento."),
                                             QStringLiteral("Erro desconhecido.")}));
}

// The program's own icon is on every window that has none of its own, drawn from its vector
// image (a missing resource or image plugin gives a null icon).
TEST(HostApplication, WindowsShowTheProgramsIcon) {
    int argc = 1;
    char name[] = "test_host_application";
    char* argv[] = {name, nullptr};
    HostApplication app(argc, argv);
    QWidget window;
    EXPECT_FALSE(window.windowIcon().isNull());
    const QImage image = window.windowIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 48);
    // The code tag's green is in the picture.
    bool green = false;
    for (int y = 0; y < image.height() && !green; ++y)
        for (int x = 0; x < image.width() && !green; ++x)
            green = image.pixelColor(x, y).green() > 120 && image.pixelColor(x, y).red() < 60;
    EXPECT_TRUE(green);
}

// The dialogs and menus that Qt draws itself speak Portuguese: the save dialog's buttons, the
// edit menu of a text box.
TEST(HostApplication, QtsOwnDialogsAndMenusArePortuguese) {
    int argc = 1;
    char name[] = "test_host_application";
    char* argv[] = {name, nullptr};
    HostApplication app(argc, argv);
    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text().remove(u'&'),
              QStringLiteral("Salvar"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&').toStdString(),
              "Cancelar");
    QLineEdit box(QStringLiteral("texto"));
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << action->text().remove(u'&').section(u'\t', 0, 0);
    EXPECT_TRUE(entries.contains(QStringLiteral("Copiar"))) << entries.join(u'|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Colar"))) << entries.join(u'|').toStdString();
}
