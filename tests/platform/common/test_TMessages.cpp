/*
 * Checks a message table whose entries are "key|text" lines, looked up by key and shown as
 * dialogs. An entry is split at its first bar, and the lookup ignores case. Showing a message goes
 * through the same lookup and hands back the button that was pressed.
 */
#include "CommonFixture.h"
#include "TMessages.h"

using Messages = CommonFixture;

TEST_F(Messages, KeysMatchWithoutRegardToCase) {
    TMessages messages(QStringLiteral("msgPadrao"));
    // The awkward entries are deliberate. "Barra|antes|depois|" keeps the later bars in its text,
    // a line without a bar has an empty text, and of two entries with the same key, "Emp_Cad" and
    // "emp_cad", the first one wins.
    messages.SetEntries({
        QStringLiteral("Emp_Cad|Empresa não cadastrada."),
        QStringLiteral("Não|Não"),
        QStringLiteral(
            "CSOSN_cad|Inclusão Bloqueada!CSOSN já cadastrada para os parâmetros informados."),
        QStringLiteral("CSOSN_cadA|Alteração Bloqueada! CSOSN duplicado."),
        QStringLiteral("Barra|antes|depois|"),
        QStringLiteral("sem separador"),
        QStringLiteral("emp_cad|segunda entrada da mesma chave"),
        QStringLiteral("Vazio|"),
    });
    // "NÃO" has to find "Não", so case is ignored for accented letters too. An unknown key gives
    // an empty text and no error.
    const struct {
        QString key;
        QString text;
    } cases[] = {
        {QStringLiteral("Emp_Cad"), QStringLiteral("Empresa não cadastrada.")},
        {QStringLiteral("Emp_cad"), QStringLiteral("Empresa não cadastrada.")},
        {QStringLiteral("EMP_CAD"), QStringLiteral("Empresa não cadastrada.")},
        {QStringLiteral("NÃO"), QStringLiteral("Não")},
        // Keys that differ only in a trailing letter stay apart.
        {QStringLiteral("csosn_cad"),
         QStringLiteral("Inclusão Bloqueada!CSOSN já cadastrada para os parâmetros informados.")},
        {QStringLiteral("CSOSN_CADA"), QStringLiteral("Alteração Bloqueada! CSOSN duplicado.")},
        {QStringLiteral("Barra"), QStringLiteral("antes|depois|")},
        {QStringLiteral("sem separador"), QStringLiteral("")},
        {QStringLiteral("Inexistente"), QStringLiteral("")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("Vazio"), QStringLiteral("")},
    };
    for (const auto& c : cases) EXPECT_EQ(messages.Msg(c.key), c.text) << c.key.toStdString();
    // The repeated key and the line without a bar remain in the list as entries.
    EXPECT_EQ(messages.Entries().size(), 8);

    messages.Add(QStringLiteral("Novo|Texto novo"));
    EXPECT_EQ(messages.Msg(QStringLiteral("novo")), QStringLiteral("Texto novo"));
    // Setting entries replaces the whole list, unlike Add, so the earlier keys are gone.
    messages.SetEntries({QStringLiteral("Outro|Outro texto")});
    EXPECT_EQ(messages.Msg(QStringLiteral("Emp_Cad")), QStringLiteral(""));
}

TEST_F(Messages, ShowMsgAsksForConfirmationAndReturnsTheAnswer) {
    TMessages messages(QStringLiteral("msgPadrao"));
    messages.SetEntries({QStringLiteral("Excl|Confirma exclusão?")});
    for (int answer : {mrYes, mrNo}) {
        // Queued before the call, because ShowMsg returns the answer itself.
        dialogs->answerNext(answer);
        EXPECT_EQ(messages.ShowMsg(QStringLiteral("excl"), mtConfirmation, mbYesNo, 0), answer);
    }
    const auto shown = dialogs->shown();
    ASSERT_EQ(shown.size(), 2);
    for (const auto& dialog : shown) {
        EXPECT_EQ(dialog.kind, ScriptedDialogService::Kind::Message);
        EXPECT_EQ(dialog.text, QStringLiteral("Confirma exclusão?"));
        EXPECT_EQ(dialog.type, int(mtConfirmation));
        EXPECT_EQ(dialog.buttons, int(mbYesNo));
    }
    // The numbers are pinned because they match the Windows message box results for Yes and No.
    EXPECT_EQ(mrYes, 6);
    EXPECT_EQ(mrNo, 7);
}
