/*
 * Finds a package's shared library, loads it through QLibrary and keeps it only if it exports
 * IniProc. library_ alone records the loaded state: Load fills it after its checks have passed,
 * Unload empties it, and both return at once when there is nothing to change. An Unload may be
 * followed by another Load, which searches the disk again.
 */
#include "PackageLoader.h"

#include "Exception.h"
#include "LogLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

PackageLoader::PackageLoader(QString baseName, QStringList searchDirs, QString explicitPath)
    : baseName_(std::move(baseName)),
      searchDirs_(std::move(searchDirs)),
      explicitPath_(std::move(explicitPath)) {}

PackageLoader::~PackageLoader() {
    // Unloading is explicit: the host does it once the package's windows are gone. Destroying
    // the QLibrary object alone keeps the code mapped.
}

QStringList PackageLoader::defaultSearchDirs() {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QDir dir(appDir);
    return {appDir, dir.absoluteFilePath(QStringLiteral("../lib")),
            dir.absoluteFilePath(QStringLiteral(HOST_PACKAGE_DIR_FROM_PROGRAM))};
}

QString PackageLoader::findFile() const {
    // A wrong explicit path gives an empty result instead of a search of the folders, so Load
    // reports that path and does not pick up another copy.
    if (!explicitPath_.isEmpty())
        return QFileInfo(explicitPath_).isFile() ? QFileInfo(explicitPath_).absoluteFilePath()
                                                 : QString();
    const QStringList names = {QStringLiteral("lib%1.so").arg(baseName_),
                               QStringLiteral("%1.so").arg(baseName_)};
    for (const QString& dir : searchDirs_) {
        // Folder order outranks name order: for csosn, csosn.so in the first folder wins over
        // libcsosn.so in the second.
        for (const QString& name : names) {
            const QFileInfo file(QDir(dir).absoluteFilePath(name));
            if (file.isFile())
                return file.canonicalFilePath();
        }
    }
    return {};
}

void PackageLoader::Load() {
    if (library_)
        return;
    const QString file = findFile();
    if (file.isEmpty()) {
        const QString where =
            explicitPath_.isEmpty() ? searchDirs_.join(QStringLiteral(", ")) : explicitPath_;
        throw Exception(QStringLiteral("Pacote %1 não encontrado (procurado em: %2).")
                            .arg(QStringLiteral("lib") + baseName_, where));
    }
    auto library = std::make_unique<QLibrary>(file);
    if (!library->load())
        throw Exception(QStringLiteral("Não foi possível carregar o pacote %1: %2")
                            .arg(file, library->errorString()));
    // QLibrary's destructor does not unload, so a library without the routine is unloaded here
    // before the local object goes.
    if (!library->resolve("IniProc")) {
        library->unload();
        throw Exception(QStringLiteral("O pacote %1 não exporta a rotina IniProc.").arg(file));
    }
    library_ = std::move(library);
    LogLine::write(QStringLiteral("pacote %1 carregado").arg(file));
}

bool PackageLoader::IsLoaded() const {
    return library_ != nullptr;
}

QString PackageLoader::FileName() const {
    return library_ ? library_->fileName() : QString();
}

void PackageLoader::Unload() {
    if (!library_)
        return;
    library_->unload();
    library_.reset();
}
