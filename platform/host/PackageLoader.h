#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>

// One loadable package of the host: a shared library that exports the plain-named entry
// routine IniProc (extern "C" void IniProc()) and registers its screens, IniProc among them,
// in the screen catalog as it loads; the host opens them through the catalog. The library
// stays loaded until Unload(), so the windows it created keep their code.
class PackageLoader {
public:
    // baseName: the library's name without prefix and suffix ("csosn" for libcsosn.so).
    // searchDirs: folders tried in order. explicitPath, when given, is the only file tried.
    PackageLoader(QString baseName, QStringList searchDirs, QString explicitPath = {});
    ~PackageLoader();
    PackageLoader(const PackageLoader&) = delete;
    PackageLoader& operator=(const PackageLoader&) = delete;

    // Loads the package unless it is loaded. Raises Exception with a clear message when the
    // file is missing, cannot be loaded or lacks IniProc.
    void Load();
    bool IsLoaded() const;
    QString FileName() const;  // the file loaded, empty before
    // Unloads the package; its objects must be gone by then. Runs the package's finalization.
    void Unload();

    // The default folders: the executable's folder, ../lib beside it (the build tree) and the
    // installed private library folder.
    static QStringList defaultSearchDirs();

private:
    QString findFile() const;

    QString baseName_;
    QStringList searchDirs_;
    QString explicitPath_;
    std::unique_ptr<QLibrary> library_;  // set while loaded
};
