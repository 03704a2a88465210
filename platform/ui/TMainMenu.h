#pragma once

#include <QMenuBar>

class TMenuItem;

// The main menu of a form: a menu bar of TMenuItem submenus.
class TMainMenu : public QMenuBar {
    Q_OBJECT
public:
    explicit TMainMenu(QWidget* parent = nullptr, const QString& name = {});
    TMenuItem* Add(TMenuItem* item);
};
