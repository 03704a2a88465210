#pragma once

#include <QList>
#include <QObject>

class QScrollArea;
class QWidget;

// Keeps the form page's group inside the page's view when the view is narrower than the
// group's laid-out width (a small window, a large scale): the group narrows to the view, and
// the wide boxes that reach its right side (names, descriptions, the CSOSN list, the rule line)
// give up the same width, down to half their own, so nothing is cut at the right. A wider view
// gives back the laid-out widths. Owned by the page.
class FormPageFit : public QObject {
public:
    FormPageFit(QScrollArea* page, QWidget* group, const QList<QWidget*>& shrinking);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    QScrollArea* page_;
    QWidget* group_;
    int groupWidth_;
    QList<QWidget*> shrinking_;
    QList<int> widths_;
};
