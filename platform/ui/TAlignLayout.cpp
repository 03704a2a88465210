/*
 * Docks child widgets to the edges of a container. on() finds or installs the layout, setAlign()
 * fills entries_, and Qt then calls minimumSize() and setGeometry(). The order of the entries
 * decides the result, as each edge child cuts its strip from the area its predecessors left.
 * Children without an entry keep the geometry they were given and count only towards the minimum
 * size.
 */
#include "TAlignLayout.h"

#include <QWidget>

TAlignLayout::TAlignLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// Deletes the layout items only; the widgets belong to the container.
TAlignLayout::~TAlignLayout() {
    for (const Entry& e : entries_) delete e.item;
}

// Constructing the layout with the container as parent installs it there, so the next call finds
// the same one. Callers must handle the null given for a container with another kind of layout.
TAlignLayout* TAlignLayout::on(QWidget* container) {
    if (auto* layout = qobject_cast<TAlignLayout*>(container->layout()))
        return layout;
    if (container->layout())
        return nullptr;  // the container is laid out otherwise
    return new TAlignLayout(container);
}

// Reached through QLayout's own calls such as addWidget(), which carry no alignment; setAlign()
// can change it afterwards.
void TAlignLayout::addItem(QLayoutItem* item) {
    entries_.append({item, alClient});
}

// A known widget keeps its place in the order when its alignment changes. With alNone its entry is
// dropped, and the widget stays in the container where it last was.
void TAlignLayout::setAlign(QWidget* widget, TAlign how) {
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].item->widget() == widget) {
            if (how == alNone) {
                delete entries_.takeAt(i).item;
            } else {
                entries_[i].align = how;
            }
            invalidate();
            return;
        }
    }
    if (how == alNone)
        return;
    // Makes the widget a child of the container if it is not one yet, so that the coordinates set
    // later refer to it.
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), how});
    invalidate();
}

// QLayout walks the items by index until it gets null, so an index past the end must give null.
QLayoutItem* TAlignLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

// The item passes to the caller, who must delete it.
QLayoutItem* TAlignLayout::takeAt(int index) {
    return index >= 0 && index < entries_.size() ? entries_.takeAt(index).item : nullptr;
}

int TAlignLayout::count() const {
    return int(entries_.size());
}

QSize TAlignLayout::sizeHint() const {
    return minimumSize();
}

// Strips add up along their own direction only: two top children of 30 and 20 need a height of 50
// and no width. The client child adds nothing.
QSize TAlignLayout::minimumSize() const {
    // Room for the edge-aligned children and for the ones placed by hand.
    int w = 0, h = 0;
    for (const Entry& e : entries_) {
        QWidget* widget = e.item->widget();
        if (!widget || widget->isHidden())
            continue;
        if (e.align == alTop || e.align == alBottom)
            h += widget->height();
        else if (e.align == alLeft || e.align == alRight)
            w += widget->width();
    }
    QRect placed;
    if (QWidget* parent = parentWidget()) {
        for (QObject* o : parent->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            // Separate windows and hidden children take no room, and children with an entry are
            // already counted above.
            if (!child || child->isWindow() || child->isHidden() || indexOf(child) >= 0)
                continue;
            placed |= child->geometry();
        }
    }
    // A QRect's right() is one less than its end, hence the + 1: a child at x 10 with width 100
    // ends at 109 and needs 110. With no such child the null rectangle has right() at -1, which
    // gives 0.
    return QSize(std::max(w, placed.right() + 1), std::max(h, placed.bottom() + 1));
}

// In an area of 400 by 300, a top child of height 30 gets the full width and leaves y 30 to 299; a
// left child of width 100 added next is 270 high; the client gets 300 by 270 at (100, 30). Added
// in the other order, the left child would have the full height.
void TAlignLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QRect free = rect;
    QLayoutItem* client = nullptr;
    for (const Entry& e : entries_) {
        QWidget* widget = e.item->widget();
        if (!widget || widget->isHidden())
            continue;
        switch (e.align) {
            case alTop:
                widget->setGeometry(free.x(), free.y(), free.width(), widget->height());
                free.setTop(free.top() + widget->height());
                break;
            case alBottom:
                // bottom() is the last row inside the area: with bottom 299 and height 20 the
                // child starts at 280, and the free area then ends at 279.
                widget->setGeometry(free.x(), free.bottom() + 1 - widget->height(), free.width(),
                                    widget->height());
                free.setBottom(free.bottom() - widget->height());
                break;
            case alLeft:
                widget->setGeometry(free.x(), free.y(), widget->width(), free.height());
                free.setLeft(free.left() + widget->width());
                break;
            case alRight:
                widget->setGeometry(free.right() + 1 - widget->width(), free.y(), widget->width(),
                                    free.height());
                free.setRight(free.right() - widget->width());
                break;
            case alClient:
                // Only remembered here, because edge children later in the list still have to take
                // their strips first.
                client = e.item;
                break;
            case alNone:
                break;
        }
    }
    if (client)
        client->widget()->setGeometry(free);
}
