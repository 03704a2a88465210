// The rows of a load on screen while the answer arrives: the grid paints them during the call,
// with the texts they keep once loaded, while the record set and its handlers see nothing of
// them until the whole answer is in and user input stays excluded; an answer cut on the way
// leaves no rows.
#include "ScreenFixture.h"

#include "BlockingCall.h"
#include "ScreenComponents.h"
#include "TNetConnection.h"
#include "TfrmCSOSN.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Looks at the grid's paints during a call: the first that shows rows is recorded (how many,
// their texts, whether the record set had them).
class ArrivingPaint : public QObject {
public:
    explicit ArrivingPaint(TfrmCSOSN* form) : form_(form) {
        form_->dbgSitTrib->viewport()->installEventFilter(this);
    }
    ~ArrivingPaint() override { form_->dbgSitTrib->viewport()->removeEventFilter(this); }

    bool seen = false;
    int rows = 0;
    bool recordSetActive = true;
    QStringList texts;

    bool eventFilter(QObject*, QEvent* event) override {
        QAbstractItemModel* model = form_->dbgSitTrib->model();
        if (event->type() == QEvent::Paint && !seen && InsideBlockingCall() &&
            model->rowCount() > 0) {
            seen = true;
            rows = model->rowCount();
            recordSetActive = form_->cdsCSOSN->Active();
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < model->columnCount(); ++c)
                    texts << model->index(r, c).data().toString();
        }
        return false;
    }

private:
    TfrmCSOSN* form_;
};

QStringList gridTexts(QAbstractItemModel* model) {
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            texts << model->index(r, c).data().toString();
    return texts;
}

}  // namespace

class ArrivingTest : public ScreenFixture {
protected:
    // The answer is held after its first piece until the grid has painted rows and the user
    // has typed and clicked (or 10 s); then it goes on, or is cut when cut is set.
    void holdAnswerUntilPainted(bool cut) {
        form->netCSOSN->OnAnswerPiece = [this, cut](std::string_view) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!released && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return !cut;
        };
        user.setInterval(20);
        RunsDuringBlockingCalls(&user);
        QObject::connect(&user, &QTimer::timeout, [this] {
            if (!paint || !paint->seen || released)
                return;
            QTest::keyClicks(form->edtFiltro, QStringLiteral("arroz"));
            QTest::mouseClick(form->sbtIncluir, Qt::LeftButton);
            released = true;
        });
        user.start();
    }
    void TearDown() override {
        user.stop();
        released = true;
        form->netCSOSN->OnAnswerPiece = nullptr;
        paint.reset();
        ScreenFixture::TearDown();
    }

    std::unique_ptr<ArrivingPaint> paint;
    std::atomic<bool> released{false};
    QTimer user;
};

TEST_F(ArrivingTest, TheGridPaintsTheRowsBeforeTheCallReturns) {
    paint = std::make_unique<ArrivingPaint>(form);
    holdAnswerUntilPainted(false);
    dialogs->clear();
    loadFilter("01", "IE01", false, "01");

    ASSERT_TRUE(paint->seen) << "no rows painted during the call";
    EXPECT_EQ(paint->rows, 3);
    EXPECT_FALSE(paint->recordSetActive) << "the record set had the rows before the answer was in";
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
    // What was painted on the way is what the loaded set shows: the texts of the fields'
    // handlers ("Todos" for no product, code - description of the group).
    EXPECT_EQ(paint->texts, gridTexts(form->dbgSitTrib->model()));
    EXPECT_TRUE(paint->texts.contains(QStringLiteral("Todos")));
    // The typing and the click made while the rows were arriving were dropped.
    EXPECT_EQ(form->edtFiltro->Text(), QString());
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecNo(), 1);
}

TEST_F(ArrivingTest, AnAnswerCutAfterItsFirstRowsLeavesNoRows) {
    paint = std::make_unique<ArrivingPaint>(form);
    holdAnswerUntilPainted(true);
    dialogs->clear();
    loadFilter("01", "IE01", false, "01");

    ASSERT_TRUE(paint->seen) << "no rows painted during the call";
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_TRUE(dialogs->errors()[0].contains(QStringLiteral("interrompida")))
        << dialogs->errors()[0].toStdString();
    EXPECT_FALSE(form->cdsCSOSN->Active());
    EXPECT_EQ(form->dbgSitTrib->model()->rowCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->dbgSitTrib->model()->rowCount(), 0);
}
