#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

// The activity indicator: a small framed box with a moving bar, centred over a window while a
// server call runs. Popped up with repaint() so it is painted before the call starts.
class TActivityIndicator : public QFrame {
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget* over);
    void popUp(int kind);  // kind 0: connecting; other kinds: working
    // Where the moving bar is now (0..20); it changes while the indicator animates.
    int position() const;

private:
    static constexpr int kSteps = 20;
    QLabel* text_;
    QProgressBar* bar_;
};
