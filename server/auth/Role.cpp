#include "Role.h"

#include "RdmCSOSN.h"

namespace Roles {

QString name(Role role) {
    switch (role) {
        case Role::Consulta:
            return QStringLiteral("consulta");
        case Role::Manutencao:
            return QStringLiteral("manutencao");
        case Role::Administrador:
            return QStringLiteral("administrador");
    }
    return {};
}

std::optional<Role> parse(const QString& text) {
    for (Role role : {Role::Consulta, Role::Manutencao, Role::Administrador})
        if (text == name(role))
            return role;
    return std::nullopt;
}

bool mayCall(Role role, const QString& method) {
    if (method == RdmCSOSN::kSetCSOSN.name || method == RdmCSOSN::kImportCSOSN.name)
        return role == Role::Manutencao || role == Role::Administrador;
    // Reads, the history of the changes, which rule applies and the coverage report are open
    // to every role.
    return method == RdmCSOSN::kGetCSOSN.name || method == RdmCSOSN::kGetHistCSOSN.name ||
           method == RdmCSOSN::kResolveCSOSN.name || method == RdmCSOSN::kGetCoberturaCSOSN.name;
}

}  // namespace Roles
