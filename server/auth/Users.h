#pragma once

#include "Role.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class Store;

// The users of the server (table USUARIO): a name, a role, active or disabled, and the
// Argon2id hash of the password. Changing a password, a role or disabling a user ends the
// user's open sessions. Every refusal raises Exception with a message for the administrator.
class Users {
public:
    explicit Users(Store& store) : store_(store) {}

    struct Entry {
        QString name;
        Role role = Role::Consulta;
        bool active = true;
        QString created;  // UTC, ISO 8601
    };
    struct Credentials {
        QByteArray hash;
        Role role = Role::Consulta;
    };

    // Letters, digits, ".", "_", "-", 1 to 40 characters.
    static bool validName(const QString& name);
    static constexpr int kMinimumPasswordLength = 8;

    void add(const QString& name, const QByteArray& password, Role role);
    void setPassword(const QString& name, const QByteArray& password);
    void setRole(const QString& name, Role role);
    void setActive(const QString& name, bool active);
    std::vector<Entry> list();
    // True when any user exists (active or not): the server then asks for a login.
    bool any();
    // True when the user exists, active or not.
    bool exists(const QString& name);
    // The password hash and role of an active user; nothing for unknown or disabled users.
    std::optional<Credentials> credentials(const QString& name);

private:
    // Runs one UPDATE of a user and ends their sessions; raises when the user does not exist.
    void update(const QString& name, const QString& sql, const QString& value);
    static void checkPassword(const QByteArray& password);

    Store& store_;
};
