#pragma once

#include <QString>
#include <optional>

// What a caller of the server may do. consulta reads; manutencao reads and changes the
// assignments; administrador also manages users. The server decides every call by the
// caller's role, whatever a client shows or hides.
enum class Role { Consulta, Manutencao, Administrador };

namespace Roles {

QString name(Role role);  // "consulta", "manutencao", "administrador"
std::optional<Role> parse(const QString& name);
// True when a caller with role may call method of the remote module.
bool mayCall(Role role, const QString& method);

}  // namespace Roles
