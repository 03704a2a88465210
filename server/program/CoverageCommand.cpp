#include "CoverageCommand.h"

#include "CoverageFields.h"
#include "CoverageReport.h"
#include "CsvText.h"
#include "ServerOptions.h"
#include "ValidityDate.h"

#include <QStringList>

namespace CoverageCommand {

namespace {

namespace C = CoverageFields;

void print(FILE* out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), out);
}

QString text(const std::optional<std::string_view>& value) {
    return value ? QString::fromUtf8(value->data(), qsizetype(value->size())) : QString();
}

// The finding's values as the report shows them: dates as dd/mm/aaaa.
QStringList values(const CoverageReport::Finding& finding) {
    QStringList v;
    for (int field = 0; field < C::Count; ++field)
        v << (field == C::DTFIMVIG ? ValidityDate::isoToDisplay(text(finding[size_t(field)]))
                                   : text(finding[size_t(field)]));
    return v;
}

void put(FILE* out, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

// The CSV, each finding written as it is read; the heading once the filter was accepted (a
// refusal comes before the first finding and leaves nothing written).
void writeCsv(CoverageReport& report, const ServerOptions& o, const QString& date, FILE* out) {
    bool started = false;
    auto start = [&] {
        if (started)
            return;
        started = true;
        std::fputs(CsvText::kByteOrderMark, out);
        put(out,
            CsvText::record({QStringLiteral("lista"), QStringLiteral("inscrição estadual"),
                             QStringLiteral("interestadual"), QStringLiteral("produto"),
                             QStringLiteral("código do produto"), QStringLiteral("nome do produto"),
                             QStringLiteral("número da CSOSN"), QStringLiteral("CSOSN"),
                             QStringLiteral("fim da vigência"), QStringLiteral("motivo")}));
    };
    report.each(o.filterCompany, o.filterRegistration, o.filterDirection, o.filterOperation, date,
                [&](const CoverageReport::Finding& finding) {
                    start();
                    put(out, CsvText::record(values(finding)));
                });
    start();
}

// One line of a list: registration, flag, product (tree code and name) or the assignment's
// number, CSOSN, last day, reason; empty parts left out.
QString line(const CoverageReport::Finding& finding) {
    const QStringList v = values(finding);
    QStringList parts = {v[C::CDINSCESTA],
                         QStringLiteral("interestadual ") + v[C::IDCSOSNINTEREST]};
    if (finding[C::CDPRODUTO])
        parts << QStringLiteral("produto %1 %2").arg(v[C::CDARVPROD], v[C::NMPRODUTO]);
    if (finding[C::NRINCIDCSOSN])
        parts << QStringLiteral("CSOSN nº %1 (%2)").arg(v[C::NRINCIDCSOSN], v[C::CDFISCOPERSN]);
    parts << v[C::MOTIVO];
    return QStringLiteral("  ") + parts.join(QStringLiteral("  ")) + u'\n';
}

// The readable report: each list's heading gives its count, so a list's lines are held until
// the list ends (findings come in list order); no more than one list is held at a time. Nothing
// is written before the filter was accepted.
void writeText(CoverageReport& report, const ServerOptions& o, const QDate& day,
               const QString& date, FILE* out) {
    bool started = false;
    auto start = [&] {
        if (started)
            return;
        started = true;
        print(out,
              QStringLiteral("Cobertura das regras de CSOSN em %1: empresa %2, %3, %4, tipo de "
                             "operação %5\n")
                  .arg(day.toString(QStringLiteral("dd/MM/yyyy")), o.filterCompany,
                       o.filterRegistration == u"T"
                           ? QStringLiteral("todas as inscrições")
                           : QStringLiteral("inscrição %1").arg(o.filterRegistration),
                       o.filterDirection == u"E" ? QStringLiteral("entrada")
                                                 : QStringLiteral("saída"),
                       o.filterOperation));
    };
    const QStringList& lists = C::lists();
    qsizetype current = 0;  // the list whose lines are held
    QByteArray lines;
    size_t count = 0;
    auto endList = [&] {
        const QString& list = lists[current];
        QString heading = QStringLiteral("\n%1 (%2): %3\n").arg(C::title(list), list).arg(count);
        if (list == C::kUnclassified && day < C::classificationRequiredFrom())
            heading =
                QStringLiteral("\n%1 (%2): exigida a partir de %3\n")
                    .arg(C::title(list), list,
                         C::classificationRequiredFrom().toString(QStringLiteral("dd/MM/yyyy")));
        print(out, heading);
        put(out, lines);
        lines.clear();
        count = 0;
        ++current;
    };
    report.each(o.filterCompany, o.filterRegistration, o.filterDirection, o.filterOperation, date,
                [&](const CoverageReport::Finding& finding) {
                    start();
                    const QString list = text(finding[C::LISTA]);
                    while (current < lists.size() && lists[current] != list) endList();
                    lines += line(finding).toUtf8();
                    ++count;
                });
    start();
    while (current < lists.size()) endList();
}

}  // namespace

int run(Store& store, const ServerOptions& options, FILE* out) {
    const QDate day = options.coverageDate.value_or(QDate::currentDate());
    const QString date = ValidityDate::toIso(day);
    CoverageReport report(store);
    if (options.coverageCsv)
        writeCsv(report, options, date, out);
    else
        writeText(report, options, day, date, out);
    return 0;
}

}  // namespace CoverageCommand
