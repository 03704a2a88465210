// A change too large for the server's body limit: the host refuses it before sending it (the
// server's /health says the limit), nothing stored, and the clerk's message says the limit and how
// many of the change's records fit in one call; a call of that many is then accepted whole. The
// same for an import's lines. A client that does not know the limit gets the server's 413, which
// names it.
#include "AssignmentRow.h"
#include "CsosnFields.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "RdmCSOSN.h"
#include "ServerProcess.h"
#include "TNetConnection.h"
#include "TestSeed.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>

namespace {

constexpr int kLimit = 65536;

// count inserts of one key, a month's window each, so that every one may be stored.
DeltaPacket monthlyInserts(int count) {
    DeltaPacket delta(CsosnFields::packetFields());
    for (int i = 0; i < count; ++i) {
        AssignmentRow a;
        a.product = Seed::kFreeProduct;
        const QDate start = QDate(2030, 1, 1).addMonths(i);
        a.start = start.toString(Qt::ISODate);
        a.end = start.addMonths(1).addDays(-1).toString(Qt::ISODate);
        delta.addChange({DeltaPacket::Op::Insert, -1, a.appendTo(delta)});
    }
    return delta;
}

class ChangeSizeTest : public EachStoreTest {
protected:
    void SetUp() override {
        EachStoreTest::SetUp();
        if (IsSkipped())
            return;
        server = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--db"), db->url(),
                                                             QStringLiteral("--max-body"),
                                                             QString::number(kLimit)});
        net.SetHost(server->host());
        net.SetPort(server->port());
        net.SetServerName(RdmCSOSN::kServerName);
        net.Connect();
    }
    QString refusalOf(const std::vector<TNetConnection::Arg>& args, const QString& method) {
        try {
            net.AppServer().Call(method, args);
        } catch (const Exception& e) {
            return e.message();
        }
        return {};
    }
    std::unique_ptr<ServerProcess> server;
    TNetConnection net;
};

TEST_P(ChangeSizeTest, ALargeChangeIsRefusedWithHowMuchFitsAndThatMuchIsAccepted) {
    const int before = db->count();
    QString group, product;
    const QString refusal =
        refusalOf({monthlyInserts(2000), &group, &product}, RdmCSOSN::kSetCSOSN.name);
    EXPECT_TRUE(refusal.contains(QStringLiteral("%1 bytes").arg(kLimit))) << refusal.toStdString();
    const QRegularExpressionMatch fit =
        QRegularExpression(QStringLiteral("partes de cerca de (\\d+) registros")).match(refusal);
    ASSERT_TRUE(fit.hasMatch()) << refusal.toStdString();
    EXPECT_EQ(db->count(), before);

    const int records = fit.captured(1).toInt();
    ASSERT_GT(records, 10);
    ASSERT_LT(records, 2000);
    EXPECT_TRUE(refusal.contains(QStringLiteral("Nada foi enviado"))) << refusal.toStdString();
    group.clear();
    product.clear();
    const PacketCodec::ServerResult stored =
        net.AppServer().Call(RdmCSOSN::kSetCSOSN.name, {monthlyInserts(records), &group, &product});
    EXPECT_TRUE(stored.ok) << stored.message.toStdString();
    EXPECT_EQ(db->count(), before + records);
}

TEST_P(ChangeSizeTest, AnImportTooLargeSaysHowManyLinesFit) {
    QString text = QStringLiteral(
        "Insc. Estadual;Código;Produto;CSOSN;Grupo Fiscal;Oper. "
        "Interestadual\r\n");
    for (int i = 0; i < 3000; ++i)
        text += Seed::kRegistration + QStringLiteral(";;Todos;102 - Tributada; - ;Não\r\n");
    const QString refusal = refusalOf({text, Seed::kCompany, Seed::kEveryRegistration, Seed::kExit,
                                       Seed::kOperation, RdmCSOSN::kDryRun},
                                      RdmCSOSN::kImportCSOSN.name);
    EXPECT_TRUE(refusal.contains(QStringLiteral("%1 bytes").arg(kLimit))) << refusal.toStdString();
    EXPECT_TRUE(
        refusal.contains(QRegularExpression(QStringLiteral("partes de cerca de \\d+ linhas"))))
        << refusal.toStdString();
}

}  // namespace

CSOSN_ON_EACH_STORE(ChangeSizeTest);
