#include "XlsxExport.h"

#include "Exception.h"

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

// A workbook written row by row: each row goes to a temporary file once the next one begins, so
// the rows must come in order, and the column widths, kept apart, are written when it closes.
class StreamedBook {
public:
    StreamedBook(const QString& partial, const QString& path) {
        const QByteArray name = QFile::encodeName(partial);
        const QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(tmpdir.constData());
        book_ = workbook_new_opt(name.constData(), &options);
        if (!book_)
            cannotWrite(path, QStringLiteral("a planilha não pôde ser criada."));
        sheet_ = workbook_add_worksheet(book_, "CSOSN");
        bold_ = workbook_add_format(book_);
        format_set_bold(bold_);
    }
    ~StreamedBook() {
        if (book_)
            lxw_workbook_free(book_);
    }
    StreamedBook(const StreamedBook&) = delete;
    StreamedBook& operator=(const StreamedBook&) = delete;

    void Text(lxw_row_t row, lxw_col_t column, const QString& value, bool bold = false) {
        worksheet_write_string(sheet_, row, column, value.toUtf8().constData(),
                               bold ? bold_ : nullptr);
    }
    void Width(lxw_col_t column, double characters) {
        worksheet_set_column(sheet_, column, column, characters, nullptr);
    }
    // Writes the file; the workbook is gone after it, whatever the outcome.
    lxw_error Close() {
        lxw_workbook* book = book_;
        book_ = nullptr;
        return workbook_close(book);
    }

private:
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* bold_ = nullptr;
};

}  // namespace

bool WriteXlsx(const TExportHeading& heading, const TExportRows& rows, const QString& path,
               const TExportProgress& progress) {
    const QFileInfo target(path);
    const QString partial = target.dir().filePath(
        QStringLiteral(".%1.%2.parcial").arg(target.fileName()).arg(::getpid()));
    // Removes the unfinished file however the writing ends, unless it has been moved over path.
    struct Leftover {
        QString path;
        ~Leftover() {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } leftover{partial};

    // The workbook is created only when it closes: a path that cannot be written fails here,
    // before any row is read, as the other formats do.
    QFile probe(partial);
    if (!probe.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Não foi possível criar o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), probe.errorString()));
    probe.close();

    StreamedBook book(partial, path);
    lxw_row_t row = 0;
    book.Text(row++, 0, heading.title, true);
    for (const QString& line : heading.filterLines) book.Text(row++, 0, line);
    book.Text(row++, 0,
              QStringLiteral("Emitido em %1")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    ++row;  // a blank row before the table

    QList<int> widths;
    for (int c = 0; c < heading.headers.size(); ++c) {
        book.Text(row, lxw_col_t(c), heading.headers[c], true);
        widths << int(heading.headers[c].size());
    }
    ++row;
    QStringList cells;
    const int count = rows.RowCount();
    for (int r = 0; r < count; ++r, ++row) {
        rows.ReadRow(r, cells);
        for (int c = 0; c < cells.size(); ++c) {
            book.Text(row, lxw_col_t(c), cells[c]);
            if (c < widths.size())
                widths[c] = std::max(widths[c], int(cells[c].size()));
        }
        if (progress && !progress(r + 1))
            return false;
    }
    for (int c = 0; c < widths.size(); ++c) book.Width(lxw_col_t(c), std::min(widths[c], 60) + 2.0);

    const lxw_error closed = book.Close();
    if (closed != LXW_NO_ERROR)
        cannotWrite(path, QString::fromUtf8(lxw_strerror(closed)));
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) !=
        0)
        cannotWrite(path, QStringLiteral("não foi possível substituí-lo."));
    leftover.path.clear();
    return true;
}
