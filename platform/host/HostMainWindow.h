#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class PackageLoader;
class QLabel;
class QMdiArea;

// The host's main window: an MDI area for the screens' windows and a menu per area of the
// application. It loads its packages when it is created; each registers its screens
// (TScreenCatalog) as it loads, and a screen's menu entry calls its package's IniProc. A
// package that cannot be loaded is reported and offers no entry. Packages stay loaded until
// ReleasePackages().
class HostMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // packagePath: when not empty, the one package file to load; else the host's packages
    // (defaultPackages) are searched beside the executable and in ../lib.
    explicit HostMainWindow(QString packagePath = {}, QWidget* parent = nullptr);
    ~HostMainWindow() override;

    QMdiArea* MdiArea() const { return mdiArea_; }

    // Opens a screen by name through the routine its package registered. Raises on failure,
    // and for a name that no loaded package registered.
    void OpenScreen(const QString& name);
    // The same, for a user's menu choice: what it raises is shown in an error box.
    void OpenScreenFromMenu(const QString& name);

    // Closes every screen window (their close handlers run), then deletes any window that
    // stayed open, so that no object of a package outlives it.
    void CloseScreens();
    // Unloads every package; call after CloseScreens once deferred deletions have run.
    void ReleasePackages();

    PackageLoader* Package(const QString& baseName) const;
    // The base names of the packages this host build offers, in menu order.
    static QStringList defaultPackages();

    // The status bar tells where the host works: database and application server; version is
    // the server's own, once a connection to it works (empty before), for the "Sobre".
    void ShowWhere(const QString& database, const QString& server, const QString& version = {});
    // Ajuda › Sobre: the host's version, the packages loaded, where it works, the application
    // server's version (or that none is connected yet), the licences.
    QString AboutText() const;
    // Shows the window inside the screen's available area: at its size, centred, where that
    // fits (frame included), maximised otherwise; returns once it has been painted.
    void ShowFitted();  // as the clerk left it last time, else fitted into the screen

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showDefault();  // 1200 × 760 in the middle of the screen, maximised when it does not fit
    void loadPackages();
    void buildMenus();
    // Who is logged in at the application server, in the status bar (lblUsuario).
    void showUser();

    QString packagePath_;
    QMdiArea* mdiArea_;
    QLabel* user_ = nullptr;
    QString serverVersion_;  // of the application server in use; empty: none connected yet
    std::map<QString, std::unique_ptr<PackageLoader>> packages_;  // by base name
};
