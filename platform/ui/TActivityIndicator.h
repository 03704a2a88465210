#pragma once

#include <QFrame>

class QLabel;

// The activity indicator: a small framed box with a moving bar, centred over a window while a
// blocking call runs. Popped up with repaint() so it is painted before the call starts.
class TActivityIndicator : public QFrame {
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget* over);
    void popUp(int kind);  // kind 0: connecting; other kinds: working

private:
    QLabel* text_;
};
