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

// The row's values as the report shows them: dates as dd/mm/aaaa.
QStringList values(const DataPacket& p, size_t row) {
    QStringList v;
    for (int field = 0; field < C::Count; ++field)
        v << (field == C::DTFIMVIG ? ValidityDate::isoToDisplay(p.text(row, field))
                                   : p.text(row, field));
    return v;
}

void writeCsv(const DataPacket& p, FILE* out) {
    std::fputs(CsvText::kByteOrderMark, out);
    auto put = [&](const QStringList& fields) {
        const QByteArray line = CsvText::record(fields);
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
    };
    put({QStringLiteral("lista"), QStringLiteral("inscrição estadual"),
         QStringLiteral("interestadual"), QStringLiteral("produto"),
         QStringLiteral("código do produto"), QStringLiteral("nome do produto"),
         QStringLiteral("número da CSOSN"), QStringLiteral("CSOSN"),
         QStringLiteral("fim da vigência"), QStringLiteral("motivo")});
    for (size_t r = 0; r < p.rowCount(); ++r) put(values(p, r));
}

// One line of a list: registration, flag, product (tree code and name) or the assignment's
// number, CSOSN, last day, reason; empty parts left out.
QString line(const DataPacket& p, size_t r) {
    const QStringList v = values(p, r);
    QStringList parts = {v[C::CDINSCESTA],
                         QStringLiteral("interestadual ") + v[C::IDCSOSNINTEREST]};
    if (!p.isNull(r, C::CDPRODUTO))
        parts << QStringLiteral("produto %1 %2").arg(v[C::CDARVPROD], v[C::NMPRODUTO]);
    if (!p.isNull(r, C::NRINCIDCSOSN))
        parts << QStringLiteral("CSOSN nº %1 (%2)").arg(v[C::NRINCIDCSOSN], v[C::CDFISCOPERSN]);
    parts << v[C::MOTIVO];
    return QStringLiteral("  ") + parts.join(QStringLiteral("  ")) + u'\n';
}

void writeText(const ServerOptions& o, const QDate& day, const DataPacket& p, FILE* out) {
    print(out,
          QStringLiteral("Cobertura das regras de CSOSN em %1: empresa %2, %3, %4, tipo de "
                         "operação %5\n")
              .arg(day.toString(QStringLiteral("dd/MM/yyyy")), o.filterCompany,
                   o.filterRegistration == u"T"
                       ? QStringLiteral("todas as inscrições")
                       : QStringLiteral("inscrição %1").arg(o.filterRegistration),
                   o.filterDirection == u"E" ? QStringLiteral("entrada") : QStringLiteral("saída"),
                   o.filterOperation));
    for (const QString& list : C::lists()) {
        std::vector<size_t> rows;
        for (size_t r = 0; r < p.rowCount(); ++r)
            if (p.text(r, C::LISTA) == list)
                rows.push_back(r);
        QString heading =
            QStringLiteral("\n%1 (%2): %3\n").arg(C::title(list), list).arg(rows.size());
        if (list == C::kUnclassified && day < C::classificationRequiredFrom())
            heading =
                QStringLiteral("\n%1 (%2): exigida a partir de %3\n")
                    .arg(C::title(list), list,
                         C::classificationRequiredFrom().toString(QStringLiteral("dd/MM/yyyy")));
        print(out, heading);
        for (size_t r : rows) print(out, line(p, r));
    }
}

}  // namespace

int run(Store& store, const ServerOptions& options, FILE* out) {
    const QDate day = options.coverageDate.value_or(QDate::currentDate());
    const DataPacket report = CoverageReport(store).read(
        options.filterCompany, options.filterRegistration, options.filterDirection,
        options.filterOperation, ValidityDate::toIso(day));
    if (options.coverageCsv)
        writeCsv(report, out);
    else
        writeText(options, day, report, out);
    return 0;
}

}  // namespace CoverageCommand
