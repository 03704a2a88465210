#pragma once

#include <QList>
#include <QObject>

class QTableView;

// Column widths that fit a view: the widest columns are cut to one common width (their texts
// elided), never below their minimum (their titles), the narrow ones keep theirs; the common
// width is the largest that lets them all fit. Widths that already fit come back as they are.
QList<int> FitColumnWidths(QList<int> widths, const QList<int>& minimum, int available);

// Keeps a table view's columns inside its viewport: their widths are measured once from the
// contents and titles, then fitted again whenever the viewport changes size. Owned by the view.
class ColumnFitter : public QObject {
public:
    explicit ColumnFitter(QTableView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    QTableView* view_;
    QList<int> content_;
    QList<int> titles_;
};
