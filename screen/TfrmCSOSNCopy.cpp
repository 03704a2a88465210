// "Copiar para": the records the grid shows copied to another company, registration, direction
// or operation type, in one change of inserts. The target is checked against the reference
// tables as the header is, and read first: a record whose key the target already holds with an
// overlapping validity window is listed and left out, the rest stored whole or not at all.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DataPacket.h"
#include "HostSession.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TfrmCopiar.h"
#include "ValidityDate.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The copy's own lookups, so that the header's queries keep the rows its checks rely on.
struct CopyQueries {
    // Shared by the window's lookup buttons and by the check in OnCopiar. A lookup may leave its
    // own parameters behind, so each use sets again the parameters it depends on before it opens a
    // query.
    std::unique_ptr<TADOIBQuery> company, registration, operationType;
};

// Builds a query from its definition: name, SQL, then the fields with their size, label and
// visibility. It is returned closed and with no parameters set; that is left to the caller.
std::unique_ptr<TADOIBQuery> queryOf(const CsosnDefinition::QueryDef& def) {
    auto query = std::make_unique<TADOIBQuery>(def.name);
    query->SetSQL(def.sql);
    for (const auto& field : def.fields)
        query->AddField(field.name, field.size, field.label, field.visible);
    return query;
}

// Runs the query again with the parameters just set, so that the IsEmpty that follows speaks of
// the code being checked and not of rows left by a lookup.
void reopen(TADOIBQuery& query) {
    query.Close();
    query.Open();
}

// Null and empty text both give no bound, so an open side has one form only and overlap need not
// tell the two apart.
std::optional<QString> boundAt(const DataPacket& packet, size_t row, int field) {
    if (packet.isNull(row, field) || EmptyString(packet.text(row, field)))
        return std::nullopt;
    return packet.text(row, field);
}

// A window held by a record, as ISO texts; none: no bound on that side.
struct Window {
    // An unset side is open: a record with a start and no end holds its key from that day on.
    std::optional<QString> start, end;
    QString number;  // the record's, for the list of those left out
};

// Each starts before the other ends (ISO dates order as texts).
bool overlap(const Window& a, const Window& b) {
    // Both ends belong to the window. 2024-01-01 to 2024-06-30 and 2024-06-30 to 2024-12-31
    // overlap, since they share a day; with the second starting on 2024-07-01 they do not. A
    // missing bound makes its comparison true, so two records without any dates always overlap.
    return (!a.start || !b.end || *a.start <= *b.end) && (!b.start || !a.end || *b.start <= *a.end);
}

// What tells one assignment from another within a filter (no product or group reads as empty).
QString keyOf(const QString& registration, const DataPacket& p, size_t row) {
    // The separator keeps neighbouring codes apart: product 1 with group 23 must not read as
    // product 12 with group 3. Company, direction and operation type are left out because they are
    // the same for every record of one target. Fields are found by name in the packet given, as
    // the function serves both the target's packet and the grid's.
    return registration + u'\x1f' + p.text(row, p.fieldIndex(Field::CDPRODUTO)) + u'\x1f' +
           p.text(row, p.fieldIndex(Field::CDGRUPOFISC)) + u'\x1f' +
           p.text(row, p.fieldIndex(Field::IDCSOSNINTEREST));
}

// Used for the target's records and for those to be copied, so both sides of the comparison read
// their dates in the same way.
Window windowOf(const DataPacket& p, size_t row) {
    return {boundAt(p, row, p.fieldIndex(Field::DTINIVIG)),
            boundAt(p, row, p.fieldIndex(Field::DTFIMVIG)),
            p.text(row, p.fieldIndex(Field::NRINCIDCSOSN))};
}

}  // namespace

// Takes the records and opens the window; nothing is checked or written until OnCopiar runs from
// there. The handlers set here are what tie the window to its queries and to this form.
void TfrmCSOSN::mnuCopiarClick(QObject*) {
    // Repeats the conditions of the menu item, so a click that arrives after the state has changed
    // does nothing.
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || cdsCSOSN->IsEmpty() ||
        HostSession::instance().readOnly())
        return;
    // One copy window at a time. The one already open keeps the records it was opened with, even
    // if the grid has changed since.
    if (frmCopiar) {
        frmCopiar->raise();
        frmCopiar->activateWindow();
        return;
    }
    // The records as the grid shows them now (filtered), with the texts the grid shows.
    const DataPacket shown = cdsCSOSN->GetData();
    // Kept by value, like the records: the header's box may hold another company by the time the
    // copy is confirmed.
    const QString sourceCompany = edtCdEmpresa->Text();
    frmCopiar = new TfrmCopiar(int(shown.rowCount()), this);
    TfrmCopiar* window = frmCopiar;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window deletes itself when closed, so the pointer must be emptied here; otherwise the
    // next click would raise a window that is gone.
    connect(window, &QObject::destroyed, this, [this] { frmCopiar = nullptr; });
    // The target starts as the header's own filter, so the clerk changes only what differs.
    window->edtCopEmpresa->SetText(edtCdEmpresa->Text());
    window->edtCopNmEmpresa->SetText(edtNmEmpresa->Text());
    window->edtCopInscEsta->SetText(edtInscEsta->Text());
    window->cbbCopEntSai->SetItemIndex(cbbEntSai->ItemIndex());
    window->edtCopTipoOper->SetText(edtCdTipoOper->Text());
    window->edtCopNmTipoOper->SetText(edtNmTipoOper->Text());

    // Owned jointly by the handlers below, which outlive this method. The lookup buttons get plain
    // pointers, so the queries must last as long as the window that holds those handlers.
    auto queries = std::make_shared<CopyQueries>();
    queries->company = queryOf(CsosnDefinition::qryEmpresa());
    queries->registration = queryOf(CsosnDefinition::qryInscEsta());
    queries->operationType = queryOf(CsosnDefinition::qryTipoOper());

    // The header's lookups, on the copy's own queries: every company, the registrations of the
    // company in the box, the operation types of the direction chosen. The code first: writing
    // it empties the name beside it.
    window->btpCopEmpresa->SetDataSet(queries->company.get());
    window->btpCopEmpresa->OnBeforePesq = [queries](QObject*, bool&) {
        queries->company->Close();
        queries->company->ParamByName(Param::P_CDEMPRESA).Clear();
        queries->company->ParamByName(Param::P_TCDEMPRESA).SetAsString(QStringLiteral("T"));
        queries->company->Open();
    };
    window->btpCopEmpresa->OnAfterPesq = [window, queries](QObject*) {
        window->edtCopEmpresa->SetText(queries->company->FieldByName(Field::CDEMPRESA).AsString());
        window->edtCopNmEmpresa->SetText(
            queries->company->FieldByName(Field::NMEMPRESA).AsString());
    };
    window->btpCopInscEsta->SetDataSet(queries->registration.get());
    window->btpCopInscEsta->OnBeforePesq = [window, queries](QObject*, bool&) {
        TADOIBQuery& q = *queries->registration;
        q.Close();
        // Same adjustment as in the check of OnCopiar, so the lookup and the check search for the
        // same form of the code.
        q.ParamByName(Param::P_CDEMPRESA).SetAsString(Ajusta(window->edtCopEmpresa->Text(), 2));
        q.ParamByName(Param::P_CDINSCESTA).SetAsString(QString());
        q.ParamByName(Param::P_TODOS).SetAsString(QStringLiteral("T"));
        q.Open();
    };
    window->btpCopInscEsta->OnAfterPesq = [window, queries](QObject*) {
        window->edtCopInscEsta->SetText(
            queries->registration->FieldByName(Field::CDINSCESTA).AsString());
    };
    window->btpCopTipoOper->SetDataSet(queries->operationType.get());
    window->btpCopTipoOper->OnBeforePesq = [window, queries](QObject*, bool&) {
        TADOIBQuery& q = *queries->operationType;
        q.Close();
        // The first letter of the chosen text is the direction's code; OnCopiar takes it in the
        // same way.
        q.ParamByName(Param::P_IDENTRSAIDOP).SetAsString(window->cbbCopEntSai->Text().left(1));
        q.ParamByName(Param::P_CDTIPOOPER).SetAsString(QStringLiteral("T"));
        q.ParamByName(Param::P_TCDTIPOOPER).SetAsString(QStringLiteral("T"));
        q.Open();
    };
    window->btpCopTipoOper->OnAfterPesq = [window, queries](QObject*) {
        window->edtCopTipoOper->SetText(
            queries->operationType->FieldByName(Field::CDTIPOOPER).AsString());
        window->edtCopNmTipoOper->SetText(
            queries->operationType->FieldByName(Field::NMTIPOOPER).AsString());
    };

    // May run more than once while the window stays open. The target is read anew each time, so a
    // second press finds the records stored by the first and lists them instead of doubling them.
    window->OnCopiar = [this, window, shown, sourceCompany, queries] {
        // The target, checked in the header's order and with its messages.
        auto refuse = [this](TEdit* box, QLatin1String key) {
            // The checks below have no return after refuse: they count on MensErro, called with
            // true, to leave the handler by an exception.
            box->SetFocus();
            MensErro(msgPadrao->Msg(key), true);
        };
        TEdit* companyBox = window->edtCopEmpresa;
        companyBox->SetText(Ajusta(companyBox->Text(), 2));
        const QString company = companyBox->Text();
        if (company.isEmpty())
            refuse(companyBox, CsosnDefinition::MessageKey::Emp_Emp);
        TADOIBQuery& companies = *queries->company;
        companies.Close();
        companies.ParamByName(Param::P_CDEMPRESA).SetAsString(company);
        // The lookup sets this parameter to T to list every company. Left so, the query would have
        // rows for an unknown code too.
        companies.ParamByName(Param::P_TCDEMPRESA).Clear();
        reopen(companies);
        if (companies.IsEmpty())
            refuse(companyBox, CsosnDefinition::MessageKey::Emp_Cad);
        window->edtCopNmEmpresa->SetText(companies.FieldByName(Field::NMEMPRESA).AsString());

        TEdit* registrationBox = window->edtCopInscEsta;
        const QString registration =
            EmptyString(registrationBox->Text()) ? QString() : registrationBox->Text().trimmed();
        // A blank registration means that each record keeps its own. That holds only within the
        // same company: from 01 to 01 under another operation type it is accepted, from 01 to 02
        // it is refused.
        if (registration.isEmpty() && company != sourceCompany) {
            registrationBox->SetFocus();
            MensErro(QStringLiteral("Informe a inscrição estadual de destino: cada empresa tem "
                                    "as suas inscrições."),
                     true);
        }
        if (!registration.isEmpty()) {
            TADOIBQuery& registrations = *queries->registration;
            registrations.Close();
            registrations.ParamByName(Param::P_CDEMPRESA).SetAsString(company);
            registrations.ParamByName(Param::P_CDINSCESTA).SetAsString(registration);
            registrations.ParamByName(Param::P_TODOS).SetAsString(QString());
            reopen(registrations);
            if (registrations.IsEmpty())
                refuse(registrationBox, CsosnDefinition::MessageKey::Insc_Cad);
        }

        const QString direction = window->cbbCopEntSai->Text().left(1);
        TEdit* operationBox = window->edtCopTipoOper;
        operationBox->SetText(Ajusta(operationBox->Text(), 2));
        const QString operationType = operationBox->Text();
        if (operationType.isEmpty())
            refuse(operationBox, CsosnDefinition::MessageKey::Oper_Inf);
        TADOIBQuery& operations = *queries->operationType;
        operations.Close();
        operations.ParamByName(Param::P_IDENTRSAIDOP).SetAsString(direction);
        operations.ParamByName(Param::P_CDTIPOOPER).SetAsString(operationType);
        // N goes with a given code, where the lookup sends T to list all operation types of the
        // direction.
        operations.ParamByName(Param::P_TCDTIPOOPER).SetAsString(QStringLiteral("N"));
        reopen(operations);
        if (operations.IsEmpty())
            refuse(operationBox, CsosnDefinition::MessageKey::Oper_cad);
        window->edtCopNmTipoOper->SetText(operations.FieldByName(Field::NMTIPOOPER).AsString());

        // What the target holds now, by key.
        RdmCSOSNClient module(*netCSOSN);
        const DataPacket existing = CheckResultServ(
            module.GetCSOSN(company,
                            registration.isEmpty() ? RdmCSOSN::kAllRegistrations : registration,
                            direction, operationType),
            true, 0);
        // A key may hold several windows, as validity periods can follow one another for the same
        // product or group.
        QHash<QString, QList<Window>> held;
        const int existingRegistration = existing.fieldIndex(Field::CDINSCESTA);
        for (size_t r = 0; r < existing.rowCount(); ++r)
            held[keyOf(existing.text(r, existingRegistration), existing, r)].append(
                windowOf(existing, r));

        const int number = shown.fieldIndex(Field::NRINCIDCSOSN);
        const int registrationField = shown.fieldIndex(Field::CDINSCESTA);
        // Built with the fields of the shown records, so one field index serves both packets in
        // the loop below.
        DeltaPacket delta(shown.fields());
        DataPacket& out = delta.rows();
        QList<QStringList> skipped;
        for (size_t r = 0; r < shown.rowCount(); ++r) {
            const QString target =
                registration.isEmpty() ? shown.text(r, registrationField) : registration;
            // A key not yet held gets an empty list here, which the append below fills. The
            // reference points into the hash, so nothing else may be inserted in held before this
            // round ends.
            QList<Window>& windows = held[keyOf(target, shown, r)];
            const Window mine = windowOf(shown, r);
            const auto clash = std::find_if(windows.begin(), windows.end(),
                                            [&](const Window& w) { return overlap(w, mine); });
            if (clash != windows.end()) {
                const int tree = shown.fieldIndex(Field::CDARVPROD);
                const int group = shown.fieldIndex(Field::CDGRUPOFISC);
                // The order of these texts must match the headings given to ShowOutcome. An empty
                // number marks a window added in this run: when registrations A and B both go to C
                // with the same key and overlapping dates, the first is copied and the second is
                // listed against another copied record.
                skipped.append({target,
                                shown.isNull(r, tree)
                                    ? msgPadrao->Msg(CsosnDefinition::MessageKey::Todos)
                                    : shown.text(r, tree),
                                shown.text(r, group),
                                shown.text(r, shown.fieldIndex(Field::IDCSOSNINTEREST)) == u"S"
                                    ? msgPadrao->Msg(CsosnDefinition::MessageKey::Sim)
                                    : CsosnDefinition::MessageKey::Nao,
                                shown.text(r, shown.fieldIndex(Field::CDFISCOPERSN)),
                                ValidityDate::window(mine.start, mine.end),
                                clash->number.isEmpty()
                                    ? QStringLiteral("outro registro copiado")
                                    : QStringLiteral("CSOSN nº %1 (%2)")
                                          .arg(clash->number,
                                               ValidityDate::window(clash->start, clash->end))});
                continue;
            }
            // A record copied now holds its key at the target for the records after it.
            windows.append({mine.start, mine.end, QString()});
            const size_t copy = out.appendRow();
            for (int f = 0; f < shown.fieldCount(); ++f)
                if (!shown.isNull(r, f))
                    out.setValue(copy, f, shown.value(r, f));
            // The number identifies the source record, so the copy must not carry it. This and the
            // target's values come after the loop, which would otherwise write the source's values
            // over them.
            out.setNull(copy, number);
            out.setValue(copy, shown.fieldIndex(Field::CDEMPRESA), company);
            out.setValue(copy, registrationField, target);
            out.setValue(copy, shown.fieldIndex(Field::IDENTSAICSOSN), direction);
            out.setValue(copy, shown.fieldIndex(Field::IDENTRSAIDOP), direction);
            out.setValue(copy, shown.fieldIndex(Field::CDTIPOOPER), operationType);
            delta.addChange({DeltaPacket::Op::Insert, -1, int64_t(copy)});
        }

        // One change was added for each copied row, so this counts the copies; with none, the
        // server is not called.
        const qsizetype copied = qsizetype(delta.changes().size());
        if (copied > 0) {
            // One change: all of it is stored, or none.
            QString group = RdmCSOSN::kNoCode, product = RdmCSOSN::kNoCode;  // each row's own
            const DataPacket answer =
                CheckResultServ(module.SetCSOSN(delta, group, product), true, 0);
            // A negative index means the answer has no error field, and the loop is then skipped.
            const int error = answer.fieldIndex(RdmCSOSN::kErrorField);
            for (size_t r = 0; error >= 0 && r < answer.rowCount(); ++r)
                if (const QString text = msgPadrao->Msg(answer.text(r, error)); !text.isEmpty())
                    MensErro(text, true);
            refreshCsosnCache(false);
        }
        // With five records shown and two clashing, the text says that 3 were copied and 2 already
        // exist at the target, and the list follows.
        QString summary = copied == 1 ? QStringLiteral("1 registro copiado.")
                                      : QStringLiteral("%1 registros copiados.").arg(copied);
        if (!skipped.isEmpty())
            summary += skipped.size() == 1
                           ? QStringLiteral(" 1 já existe no destino e não foi copiado:")
                           : QStringLiteral(" %1 já existem no destino e não foram copiados:")
                                 .arg(skipped.size());
        window->ShowOutcome(
            summary,
            {QStringLiteral("Inscrição"), QStringLiteral("Produto"), QStringLiteral("Grupo fiscal"),
             QStringLiteral("Interestadual"), QStringLiteral("CSOSN"), QStringLiteral("Vigência"),
             QStringLiteral("No destino")},
            skipped);
        // The grid shows the copies when the target lies inside the header's filter.
        const bool shownHere =
            company == edtCdEmpresa->Text() && direction == this->direction() &&
            operationType == edtCdTipoOper->Text() &&
            (EmptyString(edtInscEsta->Text()) || registration == edtInscEsta->Text());
        // Compared with the header as it stands now, since the clerk may have changed it while the
        // window was open.
        if (copied > 0 && shownHere)
            sbtVerificarClick(sbtVerificar);
    };
    // Returns at once and leaves the form usable, which is why the handlers hold their own copies
    // of the records and the source company.
    window->show();
}
