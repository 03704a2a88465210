#include "TActivityIndicator.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TActivityIndicator::TActivityIndicator(QWidget* over)
    : QFrame(over, over ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("aviActivity"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // a moving bar: the duration is unknown
    bar->setTextVisible(false);
    layout->addWidget(text_);
    layout->addWidget(bar);
    setFixedSize(260, 80);
}

void TActivityIndicator::popUp(int kind) {
    text_->setText(kind == 0 ? QStringLiteral("Conectando ao servidor...")
                             : QStringLiteral("Aguarde, processando..."));
    if (QWidget* over = parentWidget())
        move((over->width() - width()) / 2, (over->height() - height()) / 2);
    show();
    raise();
    // Painted now: the blocking call that follows runs no event loop.
    repaint();
}
