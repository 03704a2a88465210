#pragma once

#include <QApplication>
#include <QTranslator>

// The host's QApplication. Event handlers of the platform present their own failures; this is
// the last net: an exception that still leaves an event handler is shown in an error box
// through the application's presentation instead of unwinding through Qt and ending the host.
class HostApplication : public QApplication {
    Q_OBJECT
public:
    HostApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTranslator qtTexts_;  // Qt's own dialogs and menus (file dialog, edit menu) in Portuguese
};
