// The screen for a logged-in user: a consulta user gets no changing action, a manutencao user
// changes and reads the history of what changed, who and when.
#include "ScreenFixture.h"

#include "HostSession.h"
#include "ProgramRun.h"
#include "ScreenComponents.h"
#include "TApplication.h"
#include "TDBSortGrid.h"
#include "TPopupMenu.h"
#include "TfrmCSOSN.h"

#include <QFile>

namespace {

// Both users get this password. It goes to the server through the file given to user add and to
// the screen through the scripted login, so the two have to stay the same text.
const QByteArray kPassword = "s3nha-de-teste";

}  // namespace

// Adds both users in every test; the derived class only picks, through user(), which of them logs
// in. The role is never given to the screen, so what the screen enables follows from what the
// server says about the user.
class AccessTest : public ScreenFixture {
protected:
    // Users at the server; the screen's connection then asks for a login.
    void beforeScreen() override {
        const QString passwordFile = dbPath + QStringLiteral(".senha");
        QFile file(passwordFile);
        // A failing ASSERT here returns from beforeScreen only.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPassword + '\n');
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Closing flushes the buffered bytes to disk; without it the program started below could
        // read an empty password file.
        file.close();
        // The first element spells out std::pair so that the list has a type to deduce; the bare
        // braces of the second are then converted to it.
        for (const auto& [name, role] : {std::pair{"joao", "consulta"}, {"maria", "manutencao"}}) {
            const ProgramRun add = runProgram(
                QStringLiteral(CSOSN_SERVER_BIN),
                {QStringLiteral("--db"), QStringLiteral("sqlite:") + dbPath, QStringLiteral("user"),
                 QStringLiteral("add"), QString::fromLatin1(name), QStringLiteral("--role"),
                 QString::fromLatin1(role), QStringLiteral("--password-file"), passwordFile},
                30000);
            ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();
        }
        // Queued before the screen opens, because the connection asks for the login while opening.
        dialogs->loginNext(TLoginCredentials{user(), kPassword});
    }
    virtual QString user() const = 0;
};

class ConsultaTest : public AccessTest {
protected:
    // Has to be one of the names added in beforeScreen; joao is the one with the role consulta.
    QString user() const override { return QStringLiteral("joao"); }
};

class ManutencaoTest : public AccessTest {
protected:
    QString user() const override { return QStringLiteral("maria"); }
};

TEST_F(ConsultaTest, ReadsButEveryChangingActionIsDisabled) {
    ASSERT_EQ(HostSession::instance().role(), u"consulta");
    loadFilter("01", "IE01", false, "01");
    // With three records loaded, the disabled actions below cannot be put down to an empty grid.
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
    // Buttons and menu items are reached as QObject, so the state is read through the Qt property.
    // Anything added to this list must have an "enabled" property: a missing one gives an invalid
    // QVariant, which also reads as false.
    for (QObject* control : std::initializer_list<QObject*>{
             form->sbtIncluir, form->sbtAlterar, form->sbtExcluir, form->sbtExcRap,
             form->mnuIncluir, form->mnuAlterar, form->mnuExcluir, form->mnuExcRap,
             form->mnuAlterarSelecionados, form->mnuCopiar}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->property("enabled").toBool());
    }
    // Checking and reading the history change nothing, so they stay open to this role.
    EXPECT_TRUE(form->sbtVerificar->Enabled());
    EXPECT_TRUE(form->mnuHistorico->Enabled());
}

TEST_F(ManutencaoTest, ChangesAndSeesWhoChangedWhat) {
    ASSERT_EQ(HostSession::instance().user(), u"maria");
    loadFilter("01", "IE01", false, "01");
    EXPECT_TRUE(form->sbtIncluir->Enabled());
    EXPECT_TRUE(form->sbtExcRap->Enabled());
    form->cdsCSOSN->SetRecNo(1);
    // Kept to prove after the save that the history shown belongs to this same record.
    const QString id = form->cdsCSOSN->FieldByName(QStringLiteral("NRINCIDCSOSN")).AsString();

    // The history is in the grid's own menu too.
    EXPECT_TRUE(form->pmnGrade->actions().contains(form->mnuHistorico));
    EXPECT_EQ(form->dbgSitTrib->contextMenuPolicy(), Qt::CustomContextMenu);

    // No change recorded yet.
    TApplication::dispatch([&] { form->mnuHistorico->Click(); });
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown()[0].kind, ScriptedDialogService::Kind::History);
    EXPECT_EQ(dialogs->shown()[0].rows, 0);
    // Forgets the empty history, so that the dialogs seen later come from the steps that follow.
    dialogs->clear();

    click(form->sbtAlterar);
    typeInto(form->dbeCdGrupFisc, QStringLiteral("001"));
    // Leaves the group box before confirming, as a user would, so the typed 001 is entered by the
    // change of focus.
    focus(form->dcbCSOSN);
    click(form->sbtConfirmar);
    ASSERT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    dialogs->clear();

    // The save must leave the same record current, since the history asked for next is checked
    // against its id.
    ASSERT_EQ(form->cdsCSOSN->FieldByName(QStringLiteral("NRINCIDCSOSN")).AsString(), id);
    TApplication::dispatch([&] { form->mnuHistorico->Click(); });
    ASSERT_EQ(dialogs->shown().size(), 1);
    const ScriptedDialogService::Shown& history = dialogs->shown()[0];
    EXPECT_EQ(history.kind, ScriptedDialogService::Kind::History);
    EXPECT_TRUE(history.title.contains(id)) << history.title.toStdString();
    EXPECT_EQ(history.rows, 1);
    EXPECT_TRUE(history.text.contains(u"maria")) << history.text.toStdString();
    EXPECT_TRUE(history.text.contains(u"Alteração")) << history.text.toStdString();
    // The values before and after under the form's labels, not as the server keeps them, the
    // changed one marked.
    EXPECT_TRUE(history.text.contains(u"Grupo Fiscal:  -> 001 [alterado]"))
        << history.text.toStdString();
    // The line break right after the second IE01 is part of the check: an unchanged field carries
    // no [alterado] mark.
    EXPECT_TRUE(history.text.contains(u"Inscrição Estadual: IE01 -> IE01\n"))
        << history.text.toStdString();
    EXPECT_TRUE(history.text.contains(u"CSOSN: 101 -> 101")) << history.text.toStdString();
    EXPECT_FALSE(history.text.contains(u"CDGRUPOFISC")) << history.text.toStdString();
}
