/*
 * Builds the MDI frame window, fills its menus from the screen catalog and looks after the
 * lifetime of the packages behind the screens. The constructor loads packages before it builds
 * menus, because loading is what puts entries into TScreenCatalog. A menu choice carries only a
 * screen name; OpenScreen looks it up and calls the routine registered for it. Ending runs the
 * other way round: closeEvent asks the forms, CloseScreens deletes their windows, and only after
 * that may ReleasePackages unload the code those windows run on.
 */
#include "HostMainWindow.h"

#include "DialogService.h"
#include "Exception.h"
#include "HostSession.h"
#include "PackageLoader.h"
#include "ProgramVersion.h"
#include "TApplication.h"
#include "TForm.h"
#include "TScreenCatalog.h"
#include "TWindowMemory.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

HostMainWindow::HostMainWindow(QString packagePath, QWidget* parent)
    : QMainWindow(parent), packagePath_(std::move(packagePath)), mdiArea_(new QMdiArea(this)) {
    // This name is also the key under which TWindowMemory keeps the window's geometry; with
    // another name the kept geometry is not found.
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Sistema de Gestão - Simples Nacional"));
    mdiArea_->setObjectName(QStringLiteral("mdiPrincipal"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    // The menus are built once from what is registered by then, so a package loaded after
    // buildMenus() would get no entry.
    loadPackages();
    buildMenus();
    resize(1200, 760);  // ShowFitted fits it into the screen
    Application().SetMainWindow(this, mdiArea_);
    user_ = new QLabel(this);
    user_->setObjectName(QStringLiteral("lblUsuario"));
    statusBar()->addPermanentWidget(user_);
    // showUser() uses user_ without a null check, so the label has to exist before the signal is
    // connected.
    connect(&HostSession::instance(), &HostSession::changed, this, &HostMainWindow::showUser);
    showUser();
}

HostMainWindow::~HostMainWindow() {
    // Screens' windows are package code: they go before the packages may be unloaded.
    CloseScreens();
    // Only a registration that is still this window's own is withdrawn; one made since by another
    // main window stays.
    if (Application().MainWindow() == this)
        Application().SetMainWindow(nullptr, nullptr);
}

// Empty parts are dropped, so "a,,b" gives two names and an empty list gives none.
QStringList HostMainWindow::defaultPackages() {
    // The build names the packages it installs beside the host.
    return QStringLiteral(CSOSN_HOST_PACKAGES).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void HostMainWindow::loadPackages() {
    QStringList names = defaultPackages();
    if (!packagePath_.isEmpty()) {
        // The name is the file's base name without "lib": /opt/x/libcsosn.so becomes csosn, the
        // key that Package() expects.
        QString base = QFileInfo(packagePath_).completeBaseName();
        if (base.startsWith(QLatin1String("lib")))
            base.remove(0, 3);
        // Replaces the whole list, because packagePath_ goes to each loader below and must serve a
        // single name.
        names = {base};
    }
    for (const QString& name : names) {
        auto package =
            std::make_unique<PackageLoader>(name, PackageLoader::defaultSearchDirs(), packagePath_);
        // The loader is kept only when Load() did not raise; otherwise it is destroyed at the end
        // of this turn and AboutText() does not list it.
        if (TApplication::dispatch([&] { package->Load(); }))
            packages_[name] = std::move(package);
        // else reported; the host runs on without it
    }
}

void HostMainWindow::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    fileMenu->setObjectName(QStringLiteral("mnuArquivo"));
    QAction* quit = fileMenu->addAction(QStringLiteral("Sai&r"));
    quit->setObjectName(QStringLiteral("mnuSair"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // Groups entries by menu caption. The reference into the map is null for a caption not seen
    // before, and then the menu is created; menus thus stand in the order in which the catalog
    // first mentions them, not in the map's sorted order.
    std::map<QString, QMenu*> menus;
    for (const TScreenEntry& screen : TScreenCatalog::instance().Entries()) {
        QMenu*& menu = menus[screen.menu];
        if (!menu) {
            menu = menuBar()->addMenu(screen.menu);
            // A copy, since remove() changes the string in place: "&Cadastros" gives the object
            // name mnuCadastros.
            QString plain = screen.menu;
            menu->setObjectName(QStringLiteral("mnu") + plain.remove(QLatin1Char('&')));
        }
        QAction* entry = menu->addAction(screen.caption);
        entry->setObjectName(screen.objectName);
        // The action holds its own copy of the name and no reference to the catalog entry; the
        // entry is looked up again at each click.
        const QString name = screen.name;
        connect(entry, &QAction::triggered, this, [this, name] { OpenScreenFromMenu(name); });
    }

    QMenu* windowMenu = menuBar()->addMenu(QStringLiteral("&Janela"));
    windowMenu->setObjectName(QStringLiteral("mnuJanela"));
    QAction* cascade = windowMenu->addAction(QStringLiteral("&Cascata"));
    cascade->setObjectName(QStringLiteral("mnuCascata"));
    connect(cascade, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
    QAction* tile = windowMenu->addAction(QStringLiteral("&Lado a lado"));
    tile->setObjectName(QStringLiteral("mnuLadoALado"));
    connect(tile, &QAction::triggered, mdiArea_, &QMdiArea::tileSubWindows);

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("Aj&uda"));
    helpMenu->setObjectName(QStringLiteral("mnuAjudaPrincipal"));
    QAction* about = helpMenu->addAction(QStringLiteral("&Sobre o CSOSN..."));
    about->setObjectName(QStringLiteral("mnuSobre"));
    connect(about, &QAction::triggered, this,
            [this] { Dialogs().messageDlg(AboutText(), mtInformation, mbOK); });
}

QString HostMainWindow::AboutText() const {
    QStringList loaded;
    for (const auto& [name, package] : packages_) loaded << QStringLiteral("lib%1").arg(name);
    // Null until ShowWhere() has run once; the text then has an empty line in that place.
    const auto* where = statusBar()->findChild<QLabel*>(QStringLiteral("lblOndeTrabalha"));
    return QStringLiteral(
               "CSOSN - Código de Situação do Simples Nacional\n%1\nServidor: %2\nPacotes "
               "carregados: %3\n%4\n\n"
               "Copyright (C) 2026 os autores do projeto csosn.\nUsa Qt 6 (LGPL 3), SQLite "
               "(domínio público), libpq (licença PostgreSQL), OpenSSL (Apache 2.0), simdjson e "
               "cpp-httplib (MIT); os termos de cada um estão em /usr/share/doc.")
        .arg(QStringLiteral("csosn-host " CSOSN_PROGRAM_VERSION),
             serverVersion_.isEmpty() ? QStringLiteral("não conectado")
                                      : QStringLiteral("csosn-server ") + serverVersion_,
             loaded.isEmpty() ? QStringLiteral("nenhum") : loaded.join(QStringLiteral(", ")),
             where ? where->text() : QString());
}

// The pointer stays owned by packages_ and is dead after ReleasePackages(). Null means that no
// package of that name was loaded.
PackageLoader* HostMainWindow::Package(const QString& baseName) const {
    auto it = packages_.find(baseName);
    return it == packages_.end() ? nullptr : it->second.get();
}

void HostMainWindow::showUser() {
    const HostSession& session = HostSession::instance();
    user_->setText(session.active()
                       ? QStringLiteral("Usuário: %1 (%2)").arg(session.user(), session.role())
                       : QString());
    user_->setVisible(session.active());
}

void HostMainWindow::ShowWhere(const QString& database, const QString& server,
                               const QString& version) {
    // A call without a version empties this, and AboutText() then says that no server is
    // connected.
    serverVersion_ = version;
    statusBar()->setObjectName(QStringLiteral("stbPrincipal"));
    // A label of its own, not a status message: the status tips of menus and tool buttons
    // replace the message and clear it when the pointer leaves them.
    auto* where = statusBar()->findChild<QLabel*>(QStringLiteral("lblOndeTrabalha"));
    // Created at the first call and found by its object name afterwards, so a change of server
    // rewrites the same label instead of adding another.
    if (!where) {
        where = new QLabel(statusBar());
        where->setObjectName(QStringLiteral("lblOndeTrabalha"));
        statusBar()->addWidget(where);
    }
    where->setText(
        QStringLiteral("Banco de dados: %1    Servidor de aplicação: %2").arg(database, server));
}

void HostMainWindow::OpenScreen(const QString& name) {
    const TScreenEntry* screen = TScreenCatalog::instance().Find(name);
    // An entry registered without an open routine is treated like an unknown name.
    if (!screen || !screen->open)
        throw Exception(QStringLiteral("Tela desconhecida: %1").arg(name));
    screen->open();
}

void HostMainWindow::OpenScreenFromMenu(const QString& name) {
    TApplication::dispatch([&] { OpenScreen(name); });
}

void HostMainWindow::CloseScreens() {
    mdiArea_->closeAllSubWindows();
    // Windows that delete themselves on closing have only queued that deletion; it is carried out
    // here, without waiting for the event loop, so the lists below hold just what stayed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window that minimised or refused instead of closing still goes: the host is ending and
    // the package's code must not outlive its objects. Forms outside the MDI area (top-level
    // or parented to this window) are screens' windows too.
    QList<QPointer<QWidget>> remaining;
    // The same form can be collected more than once, as the content of a subwindow, as a child of
    // this window or as a top-level widget. QPointer turns null when the first deletion takes the
    // object, which keeps the loop from deleting it twice.
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) remaining << window;
    for (TForm* form : findChildren<TForm*>()) remaining << form;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TForm*>(widget))
            remaining << widget;
    for (const QPointer<QWidget>& widget : remaining)
        delete widget.data();  // a null QPointer: already gone with its parent
    // Destructors run above may have queued deletions of their own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void HostMainWindow::ReleasePackages() {
    // No object made by package code may be alive here. A second call finds the map empty and does
    // nothing.
    for (auto& [name, package] : packages_) package->Unload();
    packages_.clear();
}

void HostMainWindow::ShowFitted() {
    // restoreGeometry() returns false for bytes it cannot use, and the default placement then
    // applies as if nothing had been kept.
    if (const QByteArray kept = TWindowMemory::Geometry(objectName());
        !kept.isEmpty() && restoreGeometry(kept)) {
        show();
    } else {
        showDefault();
    }
    // Painted before anything slow (a connection to the server) starts.
    QElapsedTimer waited;
    waited.start();
    // Waits for the window system to expose the window, handling events in slices of up to 50 ms.
    // The limit of about one second keeps startup from hanging where exposure never comes.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    repaint();
}

void HostMainWindow::showDefault() {
    const QSize wanted(1200, 760);
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    // No screen to measure: the size set in the constructor stays.
    if (!where) {
        show();
        return;
    }
    const QRect available = where->availableGeometry();
    // Room for the window manager's title bar and borders around the window.
    const QSize room = available.size() - QSize(16, 48);
    // An available area of 1366 × 768 leaves room for 1350 × 720; 760 is too high, so the window
    // is bounded to 1200 × 720 and maximised. With 1920 × 1080 the room is 1904 × 1032 and the
    // window is centred at its full size, its corner at (359, 159) when the area starts at (0, 0).
    if (wanted.width() > room.width() || wanted.height() > room.height()) {
        resize(wanted.boundedTo(room));
        showMaximized();
    } else {
        resize(wanted);
        move(available.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
        show();
    }
}

void HostMainWindow::closeEvent(QCloseEvent* event) {
    // Each screen with work in progress asks first; one that keeps its work keeps the host open.
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        auto* form = qobject_cast<TForm*>(window->widget());
        bool canClose = true;
        // A CloseQuery that raises counts as a refusal, so an error never discards the work. A
        // subwindow whose widget is not a TForm is not asked.
        if (form && !TApplication::dispatch([&] { canClose = form->CloseQuery(); }))
            canClose = false;
        // No window is closed inside this loop, so after a refusal the screens that had already
        // agreed are still open too.
        if (!canClose) {
            mdiArea_->setActiveSubWindow(window);
            event->ignore();
            return;
        }
    }
    TWindowMemory::SaveGeometry(objectName(), saveGeometry());
    CloseScreens();
    event->accept();
}
