/*
 * Shows a short text above a bar that a timer keeps moving. The constructor builds the widgets and
 * starts the timer once; popUp() can then be called repeatedly to set the text, centre the box and
 * paint it.
 */
#include "TActivityIndicator.h"

#include "BlockingCall.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

// Without a window to lie over, the box becomes a frameless tool window of its own.
TActivityIndicator::TActivityIndicator(QWidget* over)
    : QFrame(over, over ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("aviActivity"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("barActivity"));
    bar_->setRange(0, kSteps);
    bar_->setTextVisible(false);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    setFixedSize(260, 80);
    // The bar moves by its own timer, one that runs while a server call holds the others back.
    auto* step = new QTimer(this);
    // The value wraps after kSteps: 19 goes to 20, then 21 % 21 gives 0. At 50 ms a step, one pass
    // takes about a second.
    connect(step, &QTimer::timeout, this,
            [this] { bar_->setValue((bar_->value() + 1) % (kSteps + 1)); });
    step->start(50);
    RunsDuringBlockingCalls(this);
}

void TActivityIndicator::popUp(int kind) {
    text_->setText(kind == 0 ? QStringLiteral("Conectando ao servidor...")
                             : QStringLiteral("Aguarde, processando..."));
    // Parent coordinates: in a window of 1000 by 700, the box of 260 by 80 goes to (370, 310).
    if (QWidget* over = parentWidget())
        move((over->width() - width()) / 2, (over->height() - height()) / 2);
    show();
    // Brings it above sibling widgets that would otherwise cover it. The direct repaint() follows
    // because update() would wait for an event loop that the blocking call holds up.
    raise();
    // Painted now, before the call that follows starts.
    repaint();
}

int TActivityIndicator::position() const {
    return bar_->value();
}
