/*
 * Holds the host's table of screens, built on the first call, and finds one by exact name; entries
 * stay in place, and unknown names give null.
 */
#include "HostScreens.h"

namespace HostScreens {

const std::vector<HostScreen>& all() {
    static const std::vector<HostScreen> screens = {
        {QStringLiteral("CSOSN"), QStringLiteral("&Fiscal"),
         QStringLiteral("Código de Situação do Simples Nacional"), QStringLiteral("csosn"),
         QStringLiteral("mnuCSOSN")},
    };
    return screens;
}

const HostScreen* find(const QString& name) {
    for (const HostScreen& screen : all())
        if (screen.name == name)
            return &screen;
    return nullptr;
}

}  // namespace HostScreens
