#include "XlsxExport.h"

#include "Exception.h"
#include "TableExport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>

namespace {

[[noreturn]] void cannotWrite(const QString& path, const QString& why) {
    throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                        .arg(QDir::toNativeSeparators(path), why));
}

}  // namespace

void WriteXlsx(const TExportTable& table, const QString& path) {
    const QFileInfo target(path);
    const QString partial = target.dir().filePath(
        QStringLiteral(".%1.%2.parcial").arg(target.fileName()).arg(::getpid()));
    const QByteArray partialName = QFile::encodeName(partial);
    lxw_workbook* book = workbook_new(partialName.constData());
    if (!book)
        cannotWrite(path, QStringLiteral("a planilha não pôde ser criada."));
    lxw_worksheet* sheet = workbook_add_worksheet(book, "CSOSN");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    lxw_row_t row = 0;
    auto text = [&](lxw_row_t r, lxw_col_t c, const QString& value, lxw_format* format) {
        worksheet_write_string(sheet, r, c, value.toUtf8().constData(), format);
    };
    text(row++, 0, table.title, bold);
    for (const QString& line : table.filterLines) text(row++, 0, line, nullptr);
    text(row++, 0,
         QStringLiteral("Emitido em %1")
             .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
         nullptr);
    ++row;  // a blank row before the table

    QList<int> widths;
    for (int c = 0; c < table.headers.size(); ++c) {
        text(row, lxw_col_t(c), table.headers[c], bold);
        widths << int(table.headers[c].size());
    }
    ++row;
    for (const QStringList& cells : table.rows) {
        for (int c = 0; c < cells.size(); ++c) {
            text(row, lxw_col_t(c), cells[c], nullptr);
            if (c < widths.size())
                widths[c] = std::max(widths[c], int(cells[c].size()));
        }
        ++row;
    }
    for (int c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c], 60) + 2.0,
                             nullptr);

    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        QFile::remove(partial);
        cannotWrite(path, QString::fromUtf8(lxw_strerror(closed)));
    }
    if (std::rename(partialName.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(partial);
        cannotWrite(path, QStringLiteral("não foi possível substituí-lo."));
    }
}
