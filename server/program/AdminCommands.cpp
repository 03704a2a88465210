/*
 * Carries out the one-shot administrator commands against the store and prints their results as
 * UTF-8 text in Portuguese. user(), tables() and import() trust the combinations
 * ServerOptions::parse() has already checked, such as a role being present where one is
 * dereferenced. Results go to the stream the caller passes, while refusals leave as exceptions, so
 * the return value is 0 except when an import report holds lines in error. Where something can be
 * tried first, in tables() and import(), a simulation is the default and storing needs the apply
 * option.
 */
#include "AdminCommands.h"

#include "AuditTrail.h"
#include "CsosnModule.h"
#include "CsvFile.h"
#include "Exception.h"
#include "ImportReport.h"
#include "LoginThrottle.h"
#include "PasswordHash.h"
#include "PasswordInput.h"
#include "RdmCSOSN.h"
#include "ReferenceTable.h"
#include "ServerOptions.h"
#include "TableImport.h"
#include "TableListing.h"
#include "Users.h"

#include <QFile>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace AdminCommands {

namespace {

// The length comes from the encoded bytes and not from the QString, because accents take more than
// one byte: "Usuário" is 7 characters but 8 bytes. Flushing after the write makes the text visible
// before a later step fails or takes long.
void print(FILE* out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), out);
    std::fflush(out);
}

QByteArray newPassword(const ServerOptions& options) {
    // A password file wins over the terminal, which lets scripts run add and passwd without a
    // prompt.
    if (!options.passwordFile.isEmpty())
        return PasswordInput::fromFile(options.passwordFile);
    return PasswordInput::fromTerminal(QStringLiteral("Senha de %1: ").arg(options.userName), true);
}

// A fifth column, only for a user whose logins are refused now: what refuses them and until
// when (local time with its offset).
QString refusals(const std::vector<LoginThrottle::Refusal>& found) {
    QStringList parts;
    for (const LoginThrottle::Refusal& r : found) {
        // The time is given an explicit offset because ISODate prints none for a plain local time.
        // With a local offset of -03:00, 15:00 UTC comes out as 12:00:00-03:00. The offset is the
        // one in force at that moment, so a change of daylight saving before then is respected.
        const QString until =
            r.until.toOffsetFromUtc(r.until.toLocalTime().offsetFromUtc()).toString(Qt::ISODate);
        parts << (r.address.isEmpty()
                      ? QStringLiteral("em espera até %1 (endereços com falhas)").arg(until)
                      : QStringLiteral("%1 até %2 para %3")
                            .arg(r.locked ? QStringLiteral("bloqueado")
                                          : QStringLiteral("em espera"),
                                 until, r.address));
    }
    // The tab travels with the column, so the caller's format has none between %4 and %5, and a
    // user without refusals gets a row of exactly four columns.
    return parts.isEmpty() ? QString() : u'\t' + parts.join(QStringLiteral("; "));
}

}  // namespace

int user(Store& store, const ServerOptions& options, FILE* out) {
    Users users(store);
    const QString& action = options.userAction;
    const QString& name = options.userName;
    LoginThrottle throttle(store, options.auth.throttle);
    if (action == u"list") {
        // The values go into one arg() call, which replaces the markers in a single pass; a name
        // containing something like %2 is therefore printed as it is.
        for (const Users::Entry& e : users.list())
            print(out, QStringLiteral("%1\t%2\t%3\t%4%5\n")
                           .arg(e.name, Roles::name(e.role),
                                e.active ? QStringLiteral("ativo") : QStringLiteral("desativado"),
                                e.created, refusals(throttle.refusalsOf(e.name))));
        return 0;
    }
    if (action == u"unlock") {
        // unlock() answers just whether something was lifted, so the name is checked first to tell
        // an unknown user from one who was not locked. The latter is no error and still returns 0.
        if (!users.exists(name))
            throw Exception(QStringLiteral("O usuário %1 não existe.").arg(name));
        print(out, throttle.unlock(name)
                       ? QStringLiteral("Acesso de %1 desbloqueado.\n").arg(name)
                       : QStringLiteral("O acesso de %1 não estava bloqueado.\n").arg(name));
        return 0;
    }
    if (action == u"add" || action == u"passwd") {
        // The password is wiped on both ways out: the catch block covers a refusal by Users and
        // rethrows it unchanged, and the line after the try covers success. A new early exit
        // between these points must wipe it too.
        QByteArray password = newPassword(options);
        try {
            if (action == u"add")
                users.add(name, password, *options.userRole);
            else
                users.setPassword(name, password);
        } catch (...) {
            PasswordHash::wipe(password);
            throw;
        }
        PasswordHash::wipe(password);
        print(out, action == u"add" ? QStringLiteral("Usuário %1 incluído com o perfil %2.\n")
                                          .arg(name, Roles::name(*options.userRole))
                                    : QStringLiteral("Senha de %1 alterada.\n").arg(name));
        return 0;
    }
    if (action == u"role") {
        users.setRole(name, *options.userRole);
        print(out, QStringLiteral("Perfil de %1: %2.\n").arg(name, Roles::name(*options.userRole)));
        return 0;
    }
    // This last branch takes whatever action is left and treats it as disable unless it is enable.
    // It relies on parse() admitting no other action, so a new one needs its own branch above.
    const bool enable = action == u"enable";
    users.setActive(name, enable);
    print(out, QStringLiteral("Usuário %1 %2.\n")
                   .arg(name, enable ? QStringLiteral("ativado") : QStringLiteral("desativado")));
    return 0;
}

int audit(Store& store, const ServerOptions& options, FILE* out) {
    AuditTrail::writeCsv(store, options.since, out);
    return 0;
}

int tables(Store& store, const ServerOptions& options, FILE* out) {
    const ReferenceTable::Table* table = ReferenceTable::byCommand(options.tablesName);
    if (!table)
        throw Exception(QStringLiteral("Tabela desconhecida: %1.").arg(options.tablesName));
    if (options.tablesAction == u"list") {
        const QDate day = options.tablesDate.value_or(QDate::currentDate());
        QStringList heading;
        for (const ReferenceTable::Column& c : table->columns) heading << c.name;
        print(out, heading.join(u'\t') + u'\n');
        for (const QStringList& row : validRows(store, *table, day))
            print(out, row.join(u'\t') + u'\n');
        return 0;
    }
    // Both ways yield the same kind of plan, so one describe() serves the simulation and the real
    // run. With no steps in the plan the closing line is left out, since there was nothing to
    // store.
    const CsvFile file = CsvFile::read(options.tablesFile);
    TableImport import(store, *table);
    const TableImport::Plan plan = options.tablesApply ? import.apply(file) : import.plan(file);
    print(out, import.describe(plan).join(u'\n') + u'\n');
    if (!plan.steps.empty())
        print(out, options.tablesApply
                       ? QStringLiteral("Gravado.\n")
                       : QStringLiteral("Simulação: nada foi gravado. Use --apply para gravar.\n"));
    return 0;
}

namespace {

// The name the history rows of a command carry: the system user who ran it, in a form no
// user of the server can have.
QString commandUser() {
    // getpwuid() gives null for a user id without an account entry, as can happen in a container;
    // the number is then used, for example "(linha de comando: 1000)".
    const passwd* pw = getpwuid(geteuid());
    return QStringLiteral("(linha de comando: %1)")
        .arg(pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid()));
}

}  // namespace

int import(Store& store, const ServerOptions& options, FILE* out) {
    QFile file(options.importFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                            .arg(options.importFile, file.errorString()));
    // The whole content is held in memory so that the dry run and the storing pass work on the
    // same bytes, even if the file changes on disk in between.
    const QByteArray text = file.readAll();
    CsosnModule module(store);
    // The report first, as a dry run: a refused --apply names only the first bad line.
    const PacketCodec::ServerResult dry =
        module.ImportCSOSNAs(commandUser(), text, options.filterCompany, options.filterRegistration,
                             options.filterDirection, options.filterOperation, RdmCSOSN::kDryRun);
    namespace R = ImportReport;
    const DataPacket& report = *dry.data;
    for (size_t r = 0; r < report.rowCount(); ++r) {
        const QString reason = report.text(r, R::MOTIVO);
        print(out, QStringLiteral("linha %1\t%2%3\n")
                       .arg(report.text(r, R::LINHA), report.text(r, R::SITUACAO),
                            reason.isEmpty() ? QString() : u'\t' + reason));
    }
    const R::Summary summary = R::Summary::of(report);
    print(out, summary.text() + u'\n');
    // Errors are tested before the apply option, so a faulty file returns 1 in a simulation as
    // well, and the storing call below is not reached.
    if (summary.errors) {
        print(out, QStringLiteral("Nada foi gravado: corrija as linhas com erro.\n"));
        return 1;
    }
    if (!options.importApply) {
        print(out, QStringLiteral("Simulação: nada foi gravado. Use --apply para gravar.\n"));
        return 0;
    }
    // The second pass starts again from the text with the same filter and differs just in its last
    // argument. An exception from it skips the line below, so "Gravado." appears only once the
    // call has returned.
    module.ImportCSOSNAs(commandUser(), text, options.filterCompany, options.filterRegistration,
                         options.filterDirection, options.filterOperation, RdmCSOSN::kStore);
    print(out, QStringLiteral("Gravado.\n"));
    return 0;
}

}  // namespace AdminCommands
