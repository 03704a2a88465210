#include "CsosnDefinition.h"

#include "CsosnFields.h"

namespace CsosnDefinition {

const std::vector<FieldDef>& csosnFields() {
    // How the screen shows each field of the shared record layout (CsosnFields), which gives
    // the names, the order and the sizes.
    struct Shown {
        const char* name;
        const char* label;
        bool visible;
    };
    static const Shown shown[] = {
        {"CDINSCESTA", "Insc. Estadual", true}, {"CDARVPROD", "Código", true},
        {"NMPRODUTO", "Produto", true},         {"CDFISCOPERSN", "CSOSN", true},
        {"CDGRUPOFISC", "Grupo Fiscal", false}, {"IDCSOSNINTEREST", "Oper. Inter.", false},
        {"GRUPOFISC", "Grupo Fiscal", true},    {"IDINTEREST", "Oper. Interestadual", true},
    };
    static const std::vector<FieldDef> fields = [] {
        std::vector<FieldDef> list;
        for (const PacketField& f : CsosnFields::packetFields()) {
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

const QStringList& gridColumns() {
    static const QStringList columns = {"CDINSCESTA",   "CDARVPROD", "NMPRODUTO",
                                        "CDFISCOPERSN", "GRUPOFISC", "IDINTEREST"};
    return columns;
}

const QueryDef& qryEmpresa() {
    static const QueryDef def = {
        "qryEmpresa",
        "dtsEmpresa",
        {"SELECT", "   CDEMPRESA,", "   NMEMPRESA", "FROM", "   EMPRESA", "WHERE",
         "   ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T'))", "ORDER BY", "   CDEMPRESA"},
        {"P_CDEMPRESA", "P_TCDEMPRESA"},
        {{"CDEMPRESA", 2, "Código", true}, {"NMEMPRESA", 40, "Nome", true}},
    };
    return def;
}

const QueryDef& qryInscEsta() {
    static const QueryDef def = {
        "qryInscEsta",
        "dtsInscrEstad",
        {"SELECT", "   CDEMPRESA,", "   CDINSCESTA,", "   NRINSJURIEST,", "   NMREPRINSEST,",
         "   SGESTADO,", "   IDTPIJURIEST", "FROM", "   INSCRESTAD", "WHERE",
         "   (CDEMPRESA = :P_CDEMPRESA)  AND",
         "   ((CDINSCESTA = :P_CDINSCESTA) OR (:P_TODOS = 'T'))", "ORDER BY", "   CDINSCESTA"},
        {"P_CDEMPRESA", "P_CDINSCESTA", "P_TODOS"},
        {{"CDINSCESTA", 16, "Código", true},
         {"CDEMPRESA", 2, "Empresa", true},
         {"NRINSJURIEST", 20, "Inscrição", true},
         {"NMREPRINSEST", 40, "Representante Legal", true},
         {"SGESTADO", 2, "Estado", true},
         {"IDTPIJURIEST", 1, "", false}},
    };
    return def;
}

const QueryDef& qryTipoOper() {
    static const QueryDef def = {
        "qryTipoOper",
        "dtsTipoOperac",
        {"SELECT", "   IDENTRSAIDOP,", "   CDTIPOOPER,", "   NMTIPOOPER", "FROM", "   TIPOOPERAC",
         "WHERE", "   (IDENTRSAIDOP = :P_IDENTRSAIDOP)  AND",
         "   ((CDTIPOOPER = :P_CDTIPOOPER) OR (:P_TCDTIPOOPER = 'T'))", "ORDER BY",
         "   CDTIPOOPER"},
        {"P_IDENTRSAIDOP", "P_CDTIPOOPER", "P_TCDTIPOOPER"},
        {{"CDTIPOOPER", 2, "Código", true},
         {"NMTIPOOPER", 30, "Nome", true},
         {"IDENTRSAIDOP", 1, "", false}},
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
        {{"CDGRUPOFISC", 3, "Código", true}, {"DSGRUPOFISC", 30, "Descrição", true}},
    };
    return def;
}

const QueryDef& qryProduto() {
    static const QueryDef def = {
        "qryProduto",
        "dtsProduto",
        {"SELECT", "   CDARVPROD,", "   CDPRODUTO,", "   NMPRODUTO,", "   CDNVPRODUTO", "FROM",
         "   PRODUTO", "WHERE", "   ((CDARVPROD = :P_CDARVPROD) OR (:P_TCDPRODUTO = 'T')) AND",
         "   (IDPRODCOMISS IS NULL)", "ORDER BY", "   CDARVPROD"},
        {"P_CDARVPROD", "P_TCDPRODUTO"},
        {{"CDARVPROD", 20, "Código", true},
         {"CDPRODUTO", 10, "Código", false},
         {"NMPRODUTO", 50, "Nome", true},
         {"CDNVPRODUTO", 1, "", false}},
    };
    return def;
}

const QueryDef& qryValidProduto() {
    static const QueryDef def = {
        "qryValidProduto",
        "",
        {"SELECT", "   CDARVPROD,", "   CDPRODUTO,", "   NMPRODUTO,", "   CDNVPRODUTO", "FROM",
         "   PRODUTO", "WHERE", "   (CDARVPROD = :P_CDARVPROD) AND", "   (IDPRODCOMISS IS NULL)",
         "ORDER BY", "   CDARVPROD"},
        {"P_CDARVPROD"},
        {{"CDARVPROD", 20, "Código", true},
         {"CDPRODUTO", 10, "Código", true},
         {"NMPRODUTO", 50, "", true},
         {"CDNVPRODUTO", 1, "", true}},
    };
    return def;
}

QString grupFiscDescriptionMask() {
    return QStringLiteral("999;0; ");
}

const QStringList& messageEntries() {
    static const QStringList entries = {
        "Excl|Confirma exclusão?",
        "Emp_Cad|Empresa não cadastrada.",
        "Insc_Cad|Inscrição estadual não cadastrada.",
        "Oper_cad|Tipo de operação não cadastrado.",
        "Oper_Inf|Tipo de operação deve ser informado.",
        "Insc_inf|Inscrição estadual deve ser informada.",
        "Emp_Emp|Empresa deve ser informada.",
        "CSOSN_cad|Inclusão Bloqueada!CSOSN já cadastrada para os parâmetros informados.",
        "Prod_cad|Produto não cadastrado.",
        "Todos|Todos",
        "CodFisc_inf|CSOSN deve ser informado.",
        "NGrupFisc_Cad|Grupo fiscal não cadastrado.",
        "Sem_Grup|Não há grupo fiscal cadastrado.",
        "101|101 - Tributada pelo Simples Nacional com permissão de crédito",
        "102|102 - Tributada pelo Simples Nacional sem permissão de crédito",
        "103|103 - Isenção do ICMS no Simples Nacional para faixa de receita bruta",
        "201|201 - Tributada pelo Simples Nacional com permissão de crédito e com cobrança do ICMS "
        "por substituição tributária",
        "202|202 - Tributada pelo Simples Nacional sem permissão de crédito e com cobrança do ICMS "
        "por substituição tributária",
        "203|203 - Isenção do ICMS no Simples Nacional para faixa de receita bruta "
        "e com cobrança do ICMS por substituição tributária",
        "300|300 - Imune",
        "400|400 - Não Tributada pelo Simples Nacional",
        "500|500 - ICMS cobrado anteriormente por substituição tributária (substituído) ou por "
        "antecipação",
        "900|900 - Outros",
        "Não|Não",
        "Sim|Sim",
        "CSOSN_cadA|Alteração Bloqueada! CSOSN duplicado.",
        "N_DEL|Um ou mais registros não poderam ser excluidos "
        "por serem utilizados em outros locais do sistema.",
    };
    return entries;
}

const QStringList& csosnCodeList() {
    static const QStringList items = [] {
        QStringList list;
        for (const QString& code : CsosnFields::validCodes()) {
            for (const QString& entry : messageEntries()) {
                if (entry.startsWith(code + QLatin1Char('|')))
                    list << entry.mid(code.size() + 1);
            }
        }
        list << QStringLiteral(" ");
        return list;
    }();
    return items;
}

QString cacheNotRefreshedText(bool afterDeletion) {
    return afterDeletion ? QStringLiteral(
                               "A exclusão foi gravada no servidor, mas o cache local "
                               "dos códigos CSOSN não pôde ser atualizado: %1")
                         : QStringLiteral(
                               "A alteração foi gravada no servidor, mas o cache local "
                               "dos códigos CSOSN não pôde ser atualizado: %1");
}

const QStringList& unorderableFields() {
    static const QStringList fields = {"IDCHECK", "GRUPOFISC", "IDINTEREST"};
    return fields;
}

}  // namespace CsosnDefinition
