#pragma once

#include "TControl.h"

#include <QLayout>
#include <QList>

// Lays out the children of a container by their TAlign:
// alTop and alBottom children keep their height and take the full width, stacked from the
// edges in the order they were aligned; alLeft and alRight keep their width; one alClient child
// takes what remains. Children with alNone keep the position and size they were given.
class TAlignLayout : public QLayout {
    Q_OBJECT
public:
    explicit TAlignLayout(QWidget* parent);
    ~TAlignLayout() override;

    void addItem(QLayoutItem* item) override;
    void setAlign(QWidget* widget, TAlign how);
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    // The container's TAlignLayout, created when it has none.
    static TAlignLayout* on(QWidget* container);

private:
    struct Entry {
        QLayoutItem* item;
        TAlign align;
    };
    QList<Entry> entries_;
};
