// The clerk's work in progress: closing the screen or the host asks first, a confirm that fails
// on the way keeps the typed record, and a server call keeps the window alive while dropping
// what the user does meanwhile.
#include "ScreenFixture.h"

#include "BlockingCall.h"
#include "CsosnPackage.h"
#include "HostMainWindow.h"
#include "LoopbackServer.h"
#include "LoopbackSocket.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "ServerAddress.h"
#include "TNetConnection.h"
#include "TWindowMemory.h"
#include "TfrmCSOSN.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <thread>

namespace {

// A loopback relay to the real server that holds each request for a while before passing it
// on: a server that takes its time.
class HoldingRelay {
public:
    HoldingRelay(int serverPort, std::chrono::milliseconds hold)
        : serverPort_(serverPort), hold_(hold) {}
    int port() const { return relay_.port(); }
    // True while bytes from the client are being held back. The relay sets it and the test's timer
    // reads it, hence atomic; the timer acts as the user only while it is set.
    std::atomic<bool> holding{false};

private:
    // Opens a connection to the real server for the client and relays until one side ends. If the
    // connect fails nothing is relayed. The server socket belongs to this method and is closed
    // either way.
    void serve(int client) {
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopbackAddress(serverPort_);
        if (connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
            relay(client, server);
        close(server);
    }
    // Passes bytes both ways; a request from the client waits hold_ first.
    void relay(int client, int server) {
        char buffer[65536];
        // poll waits at most 100 ms, so an idle connection still looks at stopping() about ten
        // times a second and ends when the relay shuts down.
        while (!relay_.stopping()) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(fds, 2, 100) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                // The hold applies to each chunk read from the client, not to a whole request: one
                // that arrives in two reads waits twice, 4000 ms with a hold of 2000. Answers get
                // no hold of their own, but neither side is read during the sleep.
                if (i == 0) {
                    holding = true;
                    std::this_thread::sleep_for(hold_);
                    holding = false;
                }
                // The peer may have gone away during the hold; MSG_NOSIGNAL makes that a failed
                // send instead of a SIGPIPE that would end the test program.
                send(i == 0 ? server : client, buffer, size_t(n), MSG_NOSIGNAL);
            }
        }
    }

    int serverPort_;
    std::chrono::milliseconds hold_;
    LoopbackServer relay_{[this](int client) { serve(client); }};  // last: stopped first
};

}  // namespace

// The screen inside the host's main window, as the clerk has it.
class WorkTest : public LoadedScreenFixture {
protected:
    // The host has to exist before the base fixture opens the screen, which lives in it as an MDI
    // sub-window; TearDown() goes in the reverse order.
    void SetUp() override {
        host = std::make_unique<HostMainWindow>(QString());
        host->show();
        LoadedScreenFixture::SetUp();
    }
    void TearDown() override {
        LoadedScreenFixture::TearDown();
        host.reset();
    }
    // A new screen, as the Fiscal menu opens one, with the list loaded.
    void reopen() {
        IniProc();
        form = frmCSOSN;
        ASSERT_TRUE(form);
        loadAssignments();
    }
    // Leaves a record half typed: registration IE02 and the CSOSN at index 8, whose text starts
    // with 500 as the tests check. The last focus call leaves the combo box for the product box,
    // where nothing is typed. An edit starts from the first row of the list.
    void startWork(bool insert) {
        if (insert) {
            click(form->sbtIncluir);
        } else {
            form->cdsCSOSN->SetRecNo(1);
            click(form->sbtAlterar);
        }
        typeInto(form->dbeCdInscEsta, QStringLiteral("IE02"));
        focus(form->dcbCSOSN);
        TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(8); });
        focus(form->dbeCdProduto);
    }

    std::unique_ptr<HostMainWindow> host;
};

// Each case closes twice, answered No and then Yes. No must leave the screen, the data set state
// and the typed values as they were; Yes must close without storing anything.
TEST_F(WorkTest, ClosingTheScreenOrTheHostAsksWhileARecordIsInProgress) {
    const QString question = QStringLiteral("Deseja cancelar as alterações?");
    struct Case {
        const char* name;
        bool insert;
        bool host;  // Arquivo > Sair instead of the screen's close button
    };
    const Case cases[] = {
        {"screen, insert", true, false},
        {"screen, edit", false, false},
        {"host, insert", true, true},
        {"host, edit", false, true},
    };
    const int stored = assignmentCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!boStCriado)
            reopen();
        startWork(c.insert);
        const auto close = [&] {
            if (c.host)
                host->findChild<QAction*>(QStringLiteral("mnuSair"))->trigger();
            else
                form->SubWindow()->close();
            // A deferred delete waits for the event loop. Delivering those events here lets
            // boStCriado show the outcome before the next check.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };

        dialogs->answerNext(mrNo);
        close();
        // Comparing the whole list also shows that the question comes once: closing the host
        // closes the screen too, and that must not ask again.
        EXPECT_EQ(dialogs->texts(), QStringList{question});
        ASSERT_TRUE(boStCriado);
        EXPECT_TRUE(host->isVisible());
        EXPECT_EQ(form->cdsCSOSN->State(),
                  c.insert ? TDataSetState::dsInsert : TDataSetState::dsEdit);
        EXPECT_EQ(form->dbeCdInscEsta->Text(), QStringLiteral("IE02"));
        EXPECT_EQ(form->dcbCSOSN->Text().left(3), QStringLiteral("500"));
        dialogs->clear();

        dialogs->answerNext(mrYes);
        close();
        EXPECT_EQ(dialogs->texts(), QStringList{question});
        EXPECT_FALSE(boStCriado);
        EXPECT_EQ(host->isVisible(), !c.host);
        dialogs->clear();
        if (c.host)
            host->show();
    }
    // An insert that got through would raise the count, and an edit would turn the first record's
    // IE01 into IE02.
    EXPECT_EQ(assignmentCount(), stored);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CDINSCESTA FROM INCIDCSOSN WHERE NRINCIDCSOSN = 1")),
              QStringLiteral("IE01"));

    // Without work in progress nothing is asked.
    reopen();
    form->SubWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_FALSE(boStCriado);
}

// The insert runs first because its row is deleted again, while the edit's change stays in the
// store and is relied on at the end of the test.
TEST_F(WorkTest, AConfirmThatFailsOnTheWayKeepsTheTypedRecord) {
    for (const bool insert : {true, false}) {
        SCOPED_TRACE(insert ? "insert" : "edit");
        const int before = assignmentCount();
        startWork(insert);
        stopServer();
        click(form->sbtConfirmar);
        ASSERT_EQ(dialogs->errors().size(), 1);
        EXPECT_TRUE(dialogs->errors()[0].contains(QStringLiteral("127.0.0.1:%1").arg(serverPort())))
            << dialogs->errors()[0].toStdString();
        dialogs->clear();
        EXPECT_EQ(form->cdsCSOSN->State(),
                  insert ? TDataSetState::dsInsert : TDataSetState::dsEdit);
        // No change is waiting in the data set: the record is still open for typing, not posted,
        // so a second Confirmar can go the whole way again.
        EXPECT_EQ(form->cdsCSOSN->GetChangeCount(), 0);
        EXPECT_EQ(form->dbeCdInscEsta->Text(), QStringLiteral("IE02"));
        EXPECT_EQ(field("CDINSCESTA"), QStringLiteral("IE02"));
        EXPECT_EQ(form->dcbCSOSN->Text().left(3), QStringLiteral("500"));
        EXPECT_EQ(field("CDEMPRESA"), QStringLiteral("01"));
        EXPECT_FALSE(form->edtCdEmpresa->isEnabled());  // the header stays locked

        // Confirmar again once the server is back: stored once.
        startServer(serverPort());
        click(form->sbtConfirmar);
        EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
        EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(assignmentCount(), insert ? before + 1 : before);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE02' "
                                        "AND CDFISCOPERSN = '500' AND CDPRODUTO IS NULL AND "
                                        "CDGRUPOFISC IS NULL")),
                  QStringLiteral("1"));
        // Both passes store the same registration and CSOSN without product or group. With this
        // row left behind, the edit pass would not find exactly one.
        if (insert)
            exec(
                QStringLiteral("DELETE FROM INCIDCSOSN WHERE CDINSCESTA = 'IE02' AND "
                               "CDFISCOPERSN = '500' AND CDGRUPOFISC IS NULL"));
        dialogs->clear();
    }
    // Cancelar gives a kept record up.
    startWork(true);
    // The server stays stopped from here on, so cancelling has to work without it.
    stopServer();
    click(form->sbtConfirmar);
    dialogs->clear();
    dialogs->answerNext(mrYes);
    click(form->sbtCancelar);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 2);  // the edited record left the IE01 list
    dialogs->clear();
}

TEST_F(WorkTest, DuringAHeldCallTheWindowLivesAndInputIsDropped) {
    HoldingRelay relay(serverPort(), std::chrono::milliseconds(2000));
    form->netCSOSN->Disconnect();
    SetServerAddress(QStringLiteral("127.0.0.1"), relay.port());
    form->netCSOSN->Connect();
    ASSERT_TRUE(form->netCSOSN->Connected());

    int paints = 0;
    class PaintCounter : public QObject {
    public:
        explicit PaintCounter(int& count) : count_(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++count_;
            return false;
        }

    private:
        int& count_;
    } counter(paints);
    form->installEventFilter(&counter);

    bool showing = false, held = false;
    int paintsBefore = 0;
    QTimer user;
    // The timer plays the user. It has to fire while click() below is still waiting inside the
    // call, which is why it is registered for blocking calls.
    RunsDuringBlockingCalls(&user);
    int tick = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // Ticks outside the hold are ignored. At one per 200 ms about ten fall in a hold of 2000
        // ms, and the first of them does all the work.
        if (!relay.holding)
            return;
        if (tick++ == 0) {
            held = true;
            showing = dialogs->activityShowing();
            QTest::mouseClick(form->sbtIncluir, Qt::LeftButton);
            QTest::keyClicks(form->edtCdEmpresa, QStringLiteral("9"));
            // The count is taken before update(), which merely requests a paint, so it rises only
            // if events are handled afterwards.
            paintsBefore = paints;
            form->update();
        }
    });
    user.start(200);
    dialogs->clear();
    const auto started = std::chrono::steady_clock::now();
    click(form->sbtVerificar);
    user.stop();
    // Input that was queued instead of dropped would come through in these 100 ms and show up in
    // the checks below.
    QTest::qWait(100);

    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    EXPECT_TRUE(held);
    EXPECT_TRUE(showing) << "no activity indicator during the call";
    EXPECT_GT(paints, paintsBefore) << "the window did not repaint during the call";
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);  // the click was dropped
    EXPECT_EQ(form->edtCdEmpresa->Text(), QStringLiteral("01"));  // and the key too
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    form->removeEventFilter(&counter);
}

// The steps run on the same window, each from the state the one before left, and the same checks
// follow each: list, current row, focus, no dialog and no server call.
TEST_F(WorkTest, WindowStatesKeepTheListTheRecordAndTheFocus) {
    QMdiSubWindow* sub = form->SubWindow();
    ASSERT_TRUE(sub);
    QMdiArea* area = sub->mdiArea();
    // Row 2 is neither the first nor the last of the three, so a jump to either end would show in
    // RecNo().
    form->cdsCSOSN->SetRecNo(2);
    focus(form->dbgSitTrib);
    dialogs->clear();
    const QRect room(QPoint(0, 0), area->viewport()->size());

    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The last two steps put the window where it may not stay. In an area 1000 wide, the first
    // places its left edge at 950 and its top 30 above the area, and the second asks for a width
    // of 1300; both must end inside the area again.
    const Step steps[] = {
        {"maximise", [&] { sub->showMaximized(); }},
        {"restore", [&] { sub->showNormal(); }},
        {"minimise", [&] { sub->showMinimized(); }},
        {"restore from minimised", [&] { sub->showNormal(); }},
        {"cascade", [&] { area->cascadeSubWindows(); }},
        {"tile", [&] { area->tileSubWindows(); }},
        {"open again from the menu", [&] { IniProc(); }},
        {"moved off the area", [&] { sub->move(room.width() - 50, -30); }},
        {"wider than the area", [&] { sub->resize(room.width() + 300, room.height() + 200); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        settle();
        EXPECT_EQ(frmCSOSN, form);
        EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3) << "the loaded list is gone";
        EXPECT_EQ(form->cdsCSOSN->RecNo(), 2);
        EXPECT_EQ(form->ActiveControl(), form->dbgSitTrib);
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
        EXPECT_TRUE(dialogs->activity().isEmpty()) << "a call nobody asked for";
        // A minimised or maximised window is not held to the area's bounds; position and size are
        // checked in the normal state, cascade and tile included.
        if (!(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
            EXPECT_TRUE(room.contains(sub->geometry()))
                << sub->geometry().x() << "," << sub->geometry().y() << " "
                << sub->geometry().width() << "x" << sub->geometry().height();
            EXPECT_GE(form->height(), form->minimumHeight());
            EXPECT_TRUE(form->dbgSitTrib->isVisible());
        }
    }
}

// A click anywhere past what is typed, then typing: the characters go in from the first open
// position of the mask. The masked boxes: company and operation type, the product code.
TEST_F(WorkTest, MaskedBoxesTakeTypingRightAfterAClick) {
    const auto digits = [](const QString& text) {
        QString out;
        for (QChar c : text)
            if (c.isDigit())
                out += c;
        return out;
    };
    // Clicks 4 pixels from the right edge, away from the first open position. The second half
    // types in two parts around another click: 101001 goes in as 1 and then 01001.
    const auto clickThenType = [&](TEdit* box, const QString& typed) {
        SCOPED_TRACE(box->objectName().toStdString());
        ASSERT_FALSE(box->Mask().isEmpty()) << "the box has no mask";
        TApplication::dispatch([&] { box->Clear(); });
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClicks(box, typed);
        EXPECT_EQ(digits(box->Text()), typed) << box->Text().toStdString();

        // With part of it typed, a click at the end goes on after it.
        TApplication::dispatch([&] { box->Clear(); });
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
        QTest::keyClicks(box, typed.left(1));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
        QTest::keyClicks(box, typed.mid(1));
        EXPECT_EQ(digits(box->Text()), typed) << box->Text().toStdString();
    };
    // QApplication::focusWidget() answers for the active window, so the host is made active before
    // the first click is checked.
    host->activateWindow();
    clickThenType(form->edtCdEmpresa, QStringLiteral("02"));
    clickThenType(form->edtCdTipoOper, QStringLiteral("05"));
    // The values 02 and 05 were typed just to try the boxes. The header goes back to a usable
    // filter and a new record is opened, so that the product box can be typed in.
    loadFilter("01", "IE01", false, "01");
    click(form->sbtIncluir);
    clickThenType(form->dbeCdProduto, QStringLiteral("101001"));
    dialogs->clear();
}

// A fresh screen, nothing typed yet: changing its window state checks nothing and loads nothing.
TEST_F(WorkTest, WindowStatesOfAFreshScreenAskNothing) {
    form->SubWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(boStCriado);
    // IniProc() is called directly because reopen() would also load the list, and the screen would
    // no longer be fresh.
    IniProc();
    form = frmCSOSN;
    ASSERT_TRUE(form);
    dialogs->clear();
    // Whatever control is active on opening must stay active through each change, since leaving
    // the header is what starts the loading.
    QWidget* first = form->ActiveControl();
    QMdiSubWindow* sub = form->SubWindow();
    for (const auto& act : {std::function<void()>([&] { sub->showMaximized(); }),
                            std::function<void()>([&] { sub->showNormal(); }),
                            std::function<void()>([&] { sub->showMinimized(); }),
                            std::function<void()>([&] { sub->showNormal(); })}) {
        act();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
        EXPECT_TRUE(dialogs->activity().isEmpty());
        EXPECT_EQ(form->ActiveControl(), first);
    }
}

// With the clerk's settings store, the screen opens again with the header it was closed with;
// "Restaurar o padrão da tela" forgets it, so the next one opens with the defaults.
class RememberingScreenTest : public ScreenFixture {
protected:
    void beforeScreen() override {
        ASSERT_TRUE(settings.isValid());
        // A file in the temporary directory keeps the test away from real settings. The store has
        // to be in place before the screen opens and looks for its header.
        TWindowMemory::SetStore(std::make_unique<QSettings>(
            settings.filePath(QStringLiteral("csosn-host.conf")), QSettings::IniFormat));
    }
    void TearDown() override {
        ScreenFixture::TearDown();
        // The store is set for the whole program, so it is removed for the tests that follow:
        // after the base has taken the screen down, and before the temporary directory goes away
        // with the fixture.
        TWindowMemory::SetStore(nullptr);
    }
    void reopen() {
        // The old screen has to be gone before IniProc() runs, which would otherwise return to the
        // open one.
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IniProc();
        form = frmCSOSN;
        ASSERT_TRUE(form);
        form->show();
        dialogs->clear();
    }
    QTemporaryDir settings;
};

TEST_F(RememberingScreenTest, TheHeaderComesBackAndRestaurarForgetsIt) {
    loadFilter("01", "IE01", true, "01");
    ASSERT_EQ(form->cbbEntSai->ItemIndex(), 1);
    reopen();
    EXPECT_EQ(form->edtCdEmpresa->Text(), "01");
    EXPECT_EQ(form->edtInscEsta->Text(), "IE01");
    EXPECT_EQ(form->cbbEntSai->ItemIndex(), 1);
    EXPECT_EQ(form->edtCdTipoOper->Text(), "01");
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 0) << "nothing loads until the header is left";

    dialogs->clear();
    TApplication::dispatch([&] { form->mnuRestaurarPadrao->Click(); });
    ASSERT_EQ(dialogs->texts().size(), 1);
    // This closes the screen once more, and that must not save the forgotten header anew.
    reopen();
    EXPECT_EQ(form->edtCdEmpresa->Text(), "");
    EXPECT_EQ(form->cbbEntSai->ItemIndex(), 0);
}
