#pragma once

#include <QMenu>

class TMenuItem;

// A pop-up menu, shown on a right click of the control it is attached to.
class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr, const QString& name = {});
    TMenuItem* Add(TMenuItem* item);
    void AttachTo(QWidget* control);  // the control's context menu
};
