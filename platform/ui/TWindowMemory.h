#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include "TGridLayout.h"

class QSettings;

// What the clerk arranged, kept between runs for each user of the machine: a window's geometry
// and state, named texts (a screen's last header) and the layout of its grids, each under the
// key of its window. The
// host gives it its store (the user's settings file); without one nothing is kept, so tests
// and a host without a home start from the defaults.
class TWindowMemory {
public:
    // Replaces the store (nullptr: keep nothing).
    static void SetStore(std::unique_ptr<QSettings> store);
    static bool Active();

    static void SaveGeometry(const QString& window, const QByteArray& geometry);
    static QByteArray Geometry(const QString& window);  // empty: none kept
    static void SaveTexts(const QString& window, const QMap<QString, QString>& texts);
    static QMap<QString, QString> Texts(const QString& window);
    // Read back as stored: whether it still fits the grid is the grid's to judge.
    static void SaveGridLayout(const QString& window, const QString& grid,
                               const TGridLayout& layout);
    static TGridLayout GridLayout(const QString& window, const QString& grid);
    // Everything kept for the window: it opens with its defaults next time.
    static void Forget(const QString& window);
};
