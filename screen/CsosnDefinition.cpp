/*
 * Holds the fixed data of the CSOSN screen: field captions, control positions, grid columns,
 * lookup queries, messages and choice texts. Apart from cacheNotRefreshedText, which returns a new
 * string, each public function builds its table once, on the first call, and returns a reference
 * that stays valid until the program ends. Two tables are derived from others: csosnFields() takes
 * names, order and sizes from CsosnFields, and csosnCodeList() cuts its items out of
 * messageEntries(). Nothing here runs a query or places a control.
 */
#include "CsosnDefinition.h"

#include "CsosnFields.h"
#include "Exception.h"
#include "RdmCSOSN.h"

#include <QHash>

namespace CsosnDefinition {

namespace {

namespace F = CsosnFields;

// A lookup's field holding what the assignment's field of the same name holds, as wide as it.
FieldDef sameAs(CsosnFields::Index field, const char* label, bool visible) {
    // Only the label and the visibility are chosen per lookup; a width changed in CsosnFields
    // reaches the lookups with no edit here. The labels are UTF-8 bytes, hence fromUtf8 for
    // accents such as in "Código".
    return FieldDef{F::name(field), F::size(field), QString::fromUtf8(label), visible};
}

}  // namespace

const std::vector<FieldDef>& csosnFields() {
    // How the screen shows each field of the shared record layout (CsosnFields), which gives
    // the names, the order and the sizes.
    struct Shown {
        const char* name;
        const char* label;
        bool visible;
    };
    // The order of these entries has no effect, as they are found by name. A name that matches no
    // field of the record layout is ignored without an error, so a misspelt entry shows up only as
    // a field that stays hidden.
    static const Shown shown[] = {
        {"CDINSCESTA", "Insc. Estadual", true}, {"CDARVPROD", "Código", true},
        {"NMPRODUTO", "Produto", true},         {"CDFISCOPERSN", "CSOSN", true},
        {"CDGRUPOFISC", "Grupo Fiscal", false}, {"IDCSOSNINTEREST", "Oper. Inter.", false},
        {"GRUPOFISC", "Grupo Fiscal", true},    {"IDINTEREST", "Oper. Interestadual", true},
        {"DTINIVIG", "Início Vigência", true},  {"DTFIMVIG", "Fim Vigência", true},
        {"CDCSTIBSCBS", "CST IBS/CBS", true},   {"CDCLASSTRIB", "Classif. Tributária", true},
    };
    static const std::vector<FieldDef> fields = [] {
        std::vector<FieldDef> list;
        for (const PacketField& f : CsosnFields::packetFields()) {
            // Each field starts hidden and without a label, and keeps that if no entry of shown
            // names it. It still goes into the list, so positions here equal those in
            // packetFields(). The search runs through all the entries, so if a name were listed
            // twice the last one would win.
            FieldDef def{f.name, f.size, QString(), false};
            for (const Shown& s : shown)
                if (f.name == QLatin1String(s.name))
                    def = FieldDef{f.name, f.size, QString::fromUtf8(s.label), s.visible};
            list.push_back(def);
        }
        return list;
    }();
    return fields;
}

const Bounds& bounds(const QString& controlName) {
    // The four numbers are left, top, width and height: edtCdEmpresa starts at 140 and is 32 wide,
    // so it ends at 172, and btpEmpresa follows at 174. Header rows are 24 apart (6, 30, 54, 78)
    // and the first form rows 26 apart (20, 46, 72), with each row's label 3 below the top of its
    // input. The three wide description boxes end at the same edge: 298 + 370, 254 + 414 and 274 +
    // 394 all give 668. Keep these sums when moving or widening a control.
    static const QHash<QString, Bounds> layout = {
        // The window and the quick-deletion button of the toolbar.
        {"frmCSOSN", {407, 163, 721, 499}},
        {"sbtExcRap", {175, 4, 21, 21}},
        // The header (panCabecalho): a row each for company, registration, direction and operation.
        {"lblEmpresa", {8, 9, 128, 16}},
        {"edtCdEmpresa", {140, 6, 32, 21}},
        {"btpEmpresa", {174, 6, 21, 21}},
        {"edtNmEmpresa", {198, 6, 250, 21}},
        {"lblInscEsta", {8, 33, 128, 16}},
        {"edtInscEsta", {140, 30, 130, 21}},
        {"btpPesqInscEsta", {272, 30, 21, 21}},
        {"lblEntSai", {8, 57, 128, 16}},
        {"cbbEntSai", {140, 54, 130, 21}},
        {"lblTipoOper", {8, 81, 128, 16}},
        {"edtCdTipoOper", {140, 78, 32, 21}},
        {"btpTipoOper", {174, 78, 21, 21}},
        {"edtNmTipoOper", {198, 78, 250, 21}},
        // The form page (grbSitTrib).
        {"grbSitTrib", {8, 4, 680, 246}},
        {"lblInscrEstadual", {10, 23, 128, 16}},
        {"dbeCdInscEsta", {142, 20, 130, 21}},
        {"btpInscrEstad", {274, 20, 21, 21}},
        {"lblProduto", {10, 49, 128, 16}},
        {"dbeCdProduto", {142, 46, 130, 21}},
        {"btpProduto", {274, 46, 21, 21}},
        {"dbeNmProduto", {298, 46, 370, 21}},
        {"lblGrupfisc", {10, 75, 128, 16}},
        {"dbeCdGrupFisc", {142, 72, 40, 21}},
        {"btnCdGrupfisc", {184, 72, 21, 21}},
        {"dbeNMGrupFisc", {208, 72, 250, 21}},
        {"bvlInscProd", {10, 100, 660, 2}},
        {"chbOperaInter", {10, 110, 220, 21}},
        {"lblCdSitTrib", {10, 143, 128, 16}},
        {"dcbCSOSN", {10, 160, 601, 21}},
        // The validity window, beside the interstate flag.
        {"lblVigencia", {260, 113, 70, 16}},
        {"dbeDtIniVig", {334, 110, 84, 21}},
        {"lblVigenciaAte", {422, 113, 12, 16}},
        {"dbeDtFimVig", {438, 110, 84, 21}},
        // Beside the grid's filter (panFiltro): which validity the grid shows.
        {"cbbVigencia", {330, 3, 100, 22}},
        {"edtDtVigencia", {434, 3, 84, 22}},
        // Below the CSOSN: the IBS/CBS classification.
        // The inputs start past the longer caption, "Classificação Tributária" in bold.
        {"lblCstIbsCbs", {10, 193, 176, 16}},
        {"dbeCdCstIbsCbs", {188, 190, 40, 21}},
        {"btpCstIbsCbs", {230, 190, 21, 21}},
        {"dbeDsCstIbsCbs", {254, 190, 414, 21}},
        {"lblClassTrib", {10, 219, 176, 16}},
        {"dbeCdClassTrib", {188, 216, 60, 21}},
        {"btpClassTrib", {250, 216, 21, 21}},
        {"dbeDsClassTrib", {274, 216, 394, 21}},
    };
    auto it = layout.constFind(controlName);
    // A name without a position raises instead of yielding an empty rectangle, so a control added
    // without an entry above is noticed as soon as its bounds are asked for. The match is exact,
    // upper and lower case included.
    if (it == layout.constEnd())
        throw Exception(
            QStringLiteral("O leiaute da tela não posiciona o controle %1.").arg(controlName));
    return *it;
}

const std::vector<std::pair<QString, int>>& toolbarMoves() {
    static const std::vector<std::pair<QString, int>> moves = {
        {QStringLiteral("sbtAjuda"), 237},
        {QStringLiteral("sbtFechar"), 273},
        {QStringLiteral("sbtImprimir"), 322},
    };
    return moves;
}

const std::vector<GridColumn>& gridColumns() {
    // These are the ten fields that csosnFields() marks as visible, in the same order as its
    // captions. The two lists are kept by hand, so a field shown or hidden in one needs the same
    // change in the other.
    static const std::vector<GridColumn> columns = {
        {QStringLiteral("CDINSCESTA"), 110}, {QStringLiteral("CDARVPROD"), 80},
        {QStringLiteral("NMPRODUTO"), 190},  {QStringLiteral("CDFISCOPERSN"), 240},
        {QStringLiteral("GRUPOFISC"), 140},  {QStringLiteral("IDINTEREST"), 120},
        {QStringLiteral("DTINIVIG"), 90},    {QStringLiteral("DTFIMVIG"), 90},
        {QStringLiteral("CDCSTIBSCBS"), 90}, {QStringLiteral("CDCLASSTRIB"), 110},
    };
    return columns;
}

const QStringList& gridFillColumns() {
    // Both names must also be in gridColumns(), where they have the two largest numbers, 190 and
    // 240.
    static const QStringList fields = {QStringLiteral("NMPRODUTO"), QStringLiteral("CDFISCOPERSN")};
    return fields;
}

const QueryDef& qryEmpresa() {
    // One statement serves two uses. With P_TCDEMPRESA = 'T' the second half of the OR holds for
    // every row and all companies are listed; with another value only the row whose code equals
    // P_CDEMPRESA is found. The other lookups with a 'T' parameter work alike. The parameter names
    // are listed without the colon, in the order the text first uses them, and must be kept in
    // step with it.
    static const QueryDef def = {
        "qryEmpresa",
        "dtsEmpresa",
        {"SELECT", "   CDEMPRESA,", "   NMEMPRESA", "FROM", "   EMPRESA", "WHERE",
         "   ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T'))", "ORDER BY", "   CDEMPRESA"},
        {"P_CDEMPRESA", "P_TCDEMPRESA"},
        {sameAs(F::CDEMPRESA, "Código", true), {"NMEMPRESA", 40, "Nome", true}},
    };
    return def;
}

const QueryDef& qryInscEsta() {
    // The company test stands outside the OR, so P_TODOS = 'T' lists the registrations of one
    // company, not of all. The inner parentheses are needed for this: AND binds tighter than OR,
    // and without them 'T' would let every company's rows through. The fields are not in the order
    // of the SELECT (CDINSCESTA comes first here), so they can be paired with its columns only by
    // name.
    static const QueryDef def = {
        "qryInscEsta",
        "dtsInscrEstad",
        {"SELECT", "   CDEMPRESA,", "   CDINSCESTA,", "   NRINSJURIEST,", "   NMREPRINSEST,",
         "   SGESTADO,", "   IDTPIJURIEST", "FROM", "   INSCRESTAD", "WHERE",
         "   (CDEMPRESA = :P_CDEMPRESA)  AND",
         "   ((CDINSCESTA = :P_CDINSCESTA) OR (:P_TODOS = 'T'))", "ORDER BY", "   CDINSCESTA"},
        {"P_CDEMPRESA", "P_CDINSCESTA", "P_TODOS"},
        {sameAs(F::CDINSCESTA, "Código", true),
         sameAs(F::CDEMPRESA, "Empresa", true),
         {"NRINSJURIEST", 20, "Inscrição", true},
         {"NMREPRINSEST", 40, "Representante Legal", true},
         {"SGESTADO", 2, "Estado", true},
         {"IDTPIJURIEST", 1, "", false}},
    };
    return def;
}

const QueryDef& qryTipoOper() {
    // The direction applies in both uses: a code that exists only under the other direction is not
    // found, even when asked for by itself. IDENTRSAIDOP is read but kept hidden.
    static const QueryDef def = {
        "qryTipoOper",
        "dtsTipoOperac",
        {"SELECT", "   IDENTRSAIDOP,", "   CDTIPOOPER,", "   NMTIPOOPER", "FROM", "   TIPOOPERAC",
         "WHERE", "   (IDENTRSAIDOP = :P_IDENTRSAIDOP)  AND",
         "   ((CDTIPOOPER = :P_CDTIPOOPER) OR (:P_TCDTIPOOPER = 'T'))", "ORDER BY",
         "   CDTIPOOPER"},
        {"P_IDENTRSAIDOP", "P_CDTIPOOPER", "P_TCDTIPOOPER"},
        {sameAs(F::CDTIPOOPER, "Código", true),
         {"NMTIPOOPER", 30, "Nome", true},
         sameAs(F::IDENTRSAIDOP, "", false)},
    };
    return def;
}

const QueryDef& qryGrupFisc() {
    static const QueryDef def = {
        "qryGrupFisc",
        "dtsGrupFisc",
        {"SELECT CDGRUPOFISC, DSGRUPOFISC", "FROM", "GRUPOFISCAL", "WHERE",
         "   ((CDGRUPOFISC = :P_CDGRUPOFISC) OR (:P_TCDGRUPOFISC = 'T'))",
         "ORDER BY CDGRUPOFISC, DSGRUPOFISC"},
        {"P_CDGRUPOFISC", "P_TCDGRUPOFISC"},
        {sameAs(F::CDGRUPOFISC, "Código", true), sameAs(F::DSGRUPOFISC, "Descrição", true)},
    };
    return def;
}

const QueryDef& qryProduto() {
    // The IDPRODCOMISS test is joined by AND outside the OR, so a product with a value there is
    // neither listed nor found by its code. CDPRODUTO comes along hidden, while the search and the
    // order go by CDARVPROD.
    static const QueryDef def = {
        "qryProduto",
        "dtsProduto",
        {"SELECT", "   CDARVPROD,", "   CDPRODUTO,", "   NMPRODUTO,", "   CDNVPRODUTO", "FROM",
         "   PRODUTO", "WHERE", "   ((CDARVPROD = :P_CDARVPROD) OR (:P_TCDPRODUTO = 'T')) AND",
         "   (IDPRODCOMISS IS NULL)", "ORDER BY", "   CDARVPROD"},
        {"P_CDARVPROD", "P_TCDPRODUTO"},
        {sameAs(F::CDARVPROD, "Código", true),
         sameAs(F::CDPRODUTO, "Código", false),
         sameAs(F::NMPRODUTO, "Nome", true),
         {"CDNVPRODUTO", 1, "", false}},
    };
    return def;
}

const QueryDef& qryValidProduto() {
    // Finds a single code and has no 'T' parameter to list all. Its conditions on the product are
    // those of qryProduto, so a code found here is one that the list offers too; a change to the
    // IDPRODCOMISS test belongs in both.
    static const QueryDef def = {
        "qryValidProduto",
        "",
        {"SELECT", "   CDARVPROD,", "   CDPRODUTO,", "   NMPRODUTO,", "   CDNVPRODUTO", "FROM",
         "   PRODUTO", "WHERE", "   (CDARVPROD = :P_CDARVPROD) AND", "   (IDPRODCOMISS IS NULL)",
         "ORDER BY", "   CDARVPROD"},
        {"P_CDARVPROD"},
        {sameAs(F::CDARVPROD, "Código", true),
         sameAs(F::CDPRODUTO, "Código", true),
         sameAs(F::NMPRODUTO, "", true),
         {"CDNVPRODUTO", 1, "", true}},
    };
    return def;
}

const QueryDef& qryCstIbsCbs() {
    // The validity dates limit only the list. A code asked for by itself is found even when it is
    // out of force, and its two dates come back in hidden fields, so a caller can tell an expired
    // code from an unknown one. For example, a code that ends on the 10th is missing from the list
    // for the 15th but is still found by P_CDCSTIBSCBS; on the 10th itself it is listed, as both
    // limits are inclusive. A null end date means no end. To test a single day, P_DTVIGENCIA and
    // P_DTVIGENCIAF must carry the same date.
    static const QueryDef def = {
        "qryCstIbsCbs",
        "dtsCstIbsCbs",
        {"SELECT", "   CDCSTIBSCBS,", "   DSCSTIBSCBS,", "   DTINIVIG,", "   DTFIMVIG", "FROM",
         "   CSTIBSCBS", "WHERE", "   ((CDCSTIBSCBS = :P_CDCSTIBSCBS) OR",
         "    ((:P_TCDCSTIBSCBS = 'T') AND (DTINIVIG <= :P_DTVIGENCIA) AND",
         "     ((DTFIMVIG IS NULL) OR (DTFIMVIG >= :P_DTVIGENCIAF))))", "ORDER BY",
         "   CDCSTIBSCBS"},
        {"P_CDCSTIBSCBS", "P_TCDCSTIBSCBS", "P_DTVIGENCIA", "P_DTVIGENCIAF"},
        {sameAs(F::CDCSTIBSCBS, "Código", true),
         sameAs(F::DSCSTIBSCBS, "Descrição", true),
         {"DTINIVIG", 10, "", false},
         {"DTFIMVIG", 10, "", false}},
    };
    return def;
}

const QueryDef& qryClassTrib() {
    // Works like qryCstIbsCbs, with the list also narrowed to one CST. A code asked for by itself
    // is found under whatever CST it belongs to, and CDCSTIBSCBS comes back hidden, so a caller
    // can compare it with the CST chosen.
    static const QueryDef def = {
        "qryClassTrib",
        "dtsClassTrib",
        {"SELECT", "   CDCLASSTRIB,", "   CDCSTIBSCBS,", "   DSCLASSTRIB,", "   DTINIVIG,",
         "   DTFIMVIG", "FROM", "   CLASSTRIB", "WHERE", "   ((CDCLASSTRIB = :P_CDCLASSTRIB) OR",
         "    ((:P_TCDCLASSTRIB = 'T') AND (CDCSTIBSCBS = :P_CDCSTIBSCBS) AND",
         "     (DTINIVIG <= :P_DTVIGENCIA) AND",
         "     ((DTFIMVIG IS NULL) OR (DTFIMVIG >= :P_DTVIGENCIAF))))", "ORDER BY",
         "   CDCLASSTRIB"},
        {"P_CDCLASSTRIB", "P_TCDCLASSTRIB", "P_CDCSTIBSCBS", "P_DTVIGENCIA", "P_DTVIGENCIAF"},
        {sameAs(F::CDCLASSTRIB, "Código", true),
         sameAs(F::CDCSTIBSCBS, "CST", false),
         sameAs(F::DSCLASSTRIB, "Descrição", true),
         {"DTINIVIG", 10, "", false},
         {"DTFIMVIG", 10, "", false}},
    };
    return def;
}

const QStringList& messageEntries() {
    static const QStringList entries = [] {
        QStringList list;
        auto add = [&](const QString& key, const char* text) {
            // An entry reads "key|text", so a key must not contain a "|" itself, or the text would
            // seem to start too early.
            list << key + QLatin1Char('|') + QString::fromUtf8(text);
        };
        add(MessageKey::Excl, "Confirma exclusão?");
        add(MessageKey::Emp_Cad, "Empresa não cadastrada.");
        add(MessageKey::Insc_Cad, "Inscrição estadual não cadastrada.");
        add(MessageKey::Oper_cad, "Tipo de operação não cadastrado.");
        add(MessageKey::Oper_Inf, "Tipo de operação deve ser informado.");
        add(MessageKey::Insc_inf, "Inscrição estadual deve ser informada.");
        add(MessageKey::Emp_Emp, "Empresa deve ser informada.");
        // This key and kDuplicateAlteration below come from RdmCSOSN rather than MessageKey, which
        // ties each text to the constant that class declares.
        add(RdmCSOSN::kDuplicateInsert,
            "Inclusão Bloqueada!CSOSN já cadastrada para os parâmetros informados.");
        add(MessageKey::Prod_cad, "Produto não cadastrado.");
        add(MessageKey::Todos, "Todos");
        add(MessageKey::CodFisc_inf, "CSOSN deve ser informado.");
        add(MessageKey::NGrupFisc_Cad, "Grupo fiscal não cadastrado.");
        add(MessageKey::Sem_Grup, "Não há grupo fiscal cadastrado.");
        // From here to "900" the key is the CSOSN code itself and the text repeats it at its
        // start. csosnCodeList() depends on these keys: a valid code without an entry here would
        // be missing from its list, with no error.
        add(QStringLiteral("101"),
            "101 - Tributada pelo Simples Nacional com permissão de crédito");
        add(QStringLiteral("102"),
            "102 - Tributada pelo Simples Nacional sem permissão de crédito");
        add(QStringLiteral("103"),
            "103 - Isenção do ICMS no Simples Nacional para faixa de receita bruta");
        add(QStringLiteral("201"),
            "201 - Tributada pelo Simples Nacional com permissão de crédito e com cobrança do ICMS "
            "por substituição tributária");
        add(QStringLiteral("202"),
            "202 - Tributada pelo Simples Nacional sem permissão de crédito e com cobrança do ICMS "
            "por substituição tributária");
        add(QStringLiteral("203"),
            "203 - Isenção do ICMS no Simples Nacional para faixa de receita bruta e com cobrança "
            "do ICMS por substituição tributária");
        add(QStringLiteral("300"), "300 - Imune");
        add(QStringLiteral("400"), "400 - Não Tributada pelo Simples Nacional");
        add(QStringLiteral("500"),
            "500 - ICMS cobrado anteriormente por substituição tributária (substituído) ou por "
            "antecipação");
        add(QStringLiteral("900"), "900 - Outros");
        add(MessageKey::Nao, "Não");
        add(MessageKey::Sim, "Sim");
        add(RdmCSOSN::kDuplicateAlteration, "Alteração Bloqueada! CSOSN duplicado.");
        add(MessageKey::N_DEL,
            "Um ou mais registros não poderam ser excluidos por serem utilizados em outros locais "
            "do sistema.");
        add(MessageKey::CstIbsCbs_cad, "CST IBS/CBS não cadastrado.");
        add(MessageKey::CstIbsCbs_vig, "CST IBS/CBS fora de vigência: escolha um código vigente.");
        add(MessageKey::ClassTrib_cad, "Classificação tributária não cadastrada.");
        add(MessageKey::ClassTrib_vig,
            "Classificação tributária fora de vigência: escolha um código vigente.");
        // For example, a classification that starts with 200 belongs to CST 200 and not to CST
        // 000.
        add(MessageKey::ClassTrib_cst,
            "Classificação tributária de outro CST IBS/CBS: os três primeiros dígitos da "
            "classificação devem ser o CST (a NF-e seria rejeitada: rejeição 1024).");
        return list;
    }();
    return entries;
}

const QStringList& csosnCodeList() {
    static const QStringList items = [] {
        QStringList list;
        // The outer loop runs over the codes, so the items follow the order of validCodes() and
        // not that of the messages.
        for (const QString& code : CsosnFields::validCodes()) {
            for (const QString& entry : messageEntries()) {
                // The "|" in the prefix makes the whole key match, so a code cannot pick up a
                // longer key that merely starts with it. For "101" the cut is at 3 + 1 = 4, which
                // drops "101|" and leaves "101 - Tributada pelo Simples Nacional...".
                if (entry.startsWith(code + QLatin1Char('|')))
                    list << entry.mid(code.size() + 1);
            }
        }
        // A last item of one space follows the codes, giving a choice that shows no code. The list
        // is therefore one longer than the number of texts found.
        list << QStringLiteral(" ");
        return list;
    }();
    return items;
}

QString cacheNotRefreshedText(bool afterDeletion) {
    // The %1 is left in the returned text for the caller to fill with the reason. Both texts say
    // first that the server already has the change, so that the user does not take the message for
    // a failed save and repeat the work.
    return afterDeletion ? QStringLiteral(
                               "A exclusão foi gravada no servidor, mas o cache local "
                               "dos códigos CSOSN não pôde ser atualizado: %1")
                         : QStringLiteral(
                               "A alteração foi gravada no servidor, mas o cache local "
                               "dos códigos CSOSN não pôde ser atualizado: %1");
}

const QStringList& validityChoices() {
    // The position carries the meaning: 0 is "Vigentes em", whose wording needs a date after it,
    // and 1 is "Todas". Code that goes by the index depends on this order.
    static const QStringList choices = {QStringLiteral("Vigentes em"), QStringLiteral("Todas")};
    return choices;
}

const QStringList& unorderableFields() {
    // GRUPOFISC and IDINTEREST are columns of gridColumns(), so the user does see them; IDCHECK is
    // not among those columns and has no caption in csosnFields(). The names must be spelt as the
    // fields are.
    static const QStringList fields = {"IDCHECK", "GRUPOFISC", "IDINTEREST"};
    return fields;
}

}  // namespace CsosnDefinition
