#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <vector>

// The fixed definition of the CSOSN screen's data: the assignment record set's fields, the
// lookup queries (SQL line by line, parameters, fields), the message table and the code list.
// Pure data, kept apart from the widgets and the behaviour.
namespace CsosnDefinition {

struct FieldDef {
    QString name;
    int size;
    QString label;  // empty: the field name is its label
    bool visible;
};

struct QueryDef {
    QString name;        // qryEmpresa, ...
    QString dataSource;  // dtsEmpresa, ...; empty when the query has none
    QStringList sql;     // line by line
    QStringList params;
    std::vector<FieldDef> fields;
};

// Where a control of the screen sits in its parent, by its name (and the window by its own):
// left, top, width, height in pixels. Raises for a name the layout does not place.
struct Bounds {
    int left, top, width, height;
};
const Bounds& bounds(const QString& controlName);

// The standard form's toolbar buttons that the screen moves, with their new left edges.
const std::vector<std::pair<QString, int>>& toolbarMoves();
// The header panel's height.
inline constexpr int kHeaderHeight = 106;

// cdsCSOSN: the sixteen persistent string fields, in their order.
const std::vector<FieldDef>& csosnFields();
// The columns of the grid dbgSitTrib, in order, with their widths.
struct GridColumn {
    QString field;
    int width;
};
const std::vector<GridColumn>& gridColumns();
// The columns that take the width the others leave (product and CSOSN description).
const QStringList& gridFillColumns();

const QueryDef& qryEmpresa();
const QueryDef& qryInscEsta();
const QueryDef& qryTipoOper();
const QueryDef& qryGrupFisc();
const QueryDef& qryProduto();
const QueryDef& qryValidProduto();
// The official IBS/CBS tables: each lists the codes valid on a date (flag "T"), or looks one
// code up whatever its validity; the classifications listed are those of one CST.
const QueryDef& qryCstIbsCbs();
const QueryDef& qryClassTrib();

// The field names the screen's behaviour uses, of the assignment record set and of the lookup
// queries, and the queries' parameter names: each spelt once.
namespace Field {
inline constexpr QLatin1String CDARVPROD{"CDARVPROD"};
inline constexpr QLatin1String CDEMPRESA{"CDEMPRESA"};
inline constexpr QLatin1String CDFISCOPERSN{"CDFISCOPERSN"};
inline constexpr QLatin1String CDGRUPOFISC{"CDGRUPOFISC"};
inline constexpr QLatin1String CDINSCESTA{"CDINSCESTA"};
inline constexpr QLatin1String CDNVPRODUTO{"CDNVPRODUTO"};
inline constexpr QLatin1String CDPRODUTO{"CDPRODUTO"};
inline constexpr QLatin1String CDTIPOOPER{"CDTIPOOPER"};
inline constexpr QLatin1String DSGRUPOFISC{"DSGRUPOFISC"};
inline constexpr QLatin1String DTFIMVIG{"DTFIMVIG"};
inline constexpr QLatin1String DTINIVIG{"DTINIVIG"};
inline constexpr QLatin1String GRUPOFISC{"GRUPOFISC"};
inline constexpr QLatin1String IDCSOSNINTEREST{"IDCSOSNINTEREST"};
inline constexpr QLatin1String IDENTRSAIDOP{"IDENTRSAIDOP"};
inline constexpr QLatin1String IDENTSAICSOSN{"IDENTSAICSOSN"};
inline constexpr QLatin1String IDINTEREST{"IDINTEREST"};
inline constexpr QLatin1String IDTPIJURIEST{"IDTPIJURIEST"};
inline constexpr QLatin1String NMEMPRESA{"NMEMPRESA"};
inline constexpr QLatin1String NMPRODUTO{"NMPRODUTO"};
inline constexpr QLatin1String NMTIPOOPER{"NMTIPOOPER"};
inline constexpr QLatin1String NRINCIDCSOSN{"NRINCIDCSOSN"};
inline constexpr QLatin1String NRINSJURIEST{"NRINSJURIEST"};
inline constexpr QLatin1String CDCSTIBSCBS{"CDCSTIBSCBS"};
inline constexpr QLatin1String DSCSTIBSCBS{"DSCSTIBSCBS"};
inline constexpr QLatin1String CDCLASSTRIB{"CDCLASSTRIB"};
inline constexpr QLatin1String DSCLASSTRIB{"DSCLASSTRIB"};
}  // namespace Field

namespace Param {
inline constexpr QLatin1String P_CDARVPROD{"P_CDARVPROD"};
inline constexpr QLatin1String P_CDEMPRESA{"P_CDEMPRESA"};
inline constexpr QLatin1String P_CDGRUPOFISC{"P_CDGRUPOFISC"};
inline constexpr QLatin1String P_CDINSCESTA{"P_CDINSCESTA"};
inline constexpr QLatin1String P_CDTIPOOPER{"P_CDTIPOOPER"};
inline constexpr QLatin1String P_IDENTRSAIDOP{"P_IDENTRSAIDOP"};
inline constexpr QLatin1String P_TCDEMPRESA{"P_TCDEMPRESA"};
inline constexpr QLatin1String P_TCDGRUPOFISC{"P_TCDGRUPOFISC"};
inline constexpr QLatin1String P_TCDPRODUTO{"P_TCDPRODUTO"};
inline constexpr QLatin1String P_TCDTIPOOPER{"P_TCDTIPOOPER"};
inline constexpr QLatin1String P_TODOS{"P_TODOS"};
inline constexpr QLatin1String P_CDCSTIBSCBS{"P_CDCSTIBSCBS"};
inline constexpr QLatin1String P_TCDCSTIBSCBS{"P_TCDCSTIBSCBS"};
inline constexpr QLatin1String P_CDCLASSTRIB{"P_CDCLASSTRIB"};
inline constexpr QLatin1String P_TCDCLASSTRIB{"P_TCDCLASSTRIB"};
inline constexpr QLatin1String P_DTVIGENCIA{"P_DTVIGENCIA"};
inline constexpr QLatin1String P_DTVIGENCIAF{"P_DTVIGENCIAF"};
}  // namespace Param

// The keys of msgPadrao's entries that the screen asks for, each spelt once (the lookup ignores
// letter case, a second spelling would still match; one spelling keeps them findable). The
// duplicate answers of the server are RdmCSOSN::kDuplicateInsert and kDuplicateAlteration; the
// code texts are keyed by the code itself.
namespace MessageKey {
inline constexpr QLatin1String Excl{"Excl"};
inline constexpr QLatin1String Emp_Cad{"Emp_Cad"};
inline constexpr QLatin1String Insc_Cad{"Insc_Cad"};
inline constexpr QLatin1String Oper_cad{"Oper_cad"};
inline constexpr QLatin1String Oper_Inf{"Oper_Inf"};
inline constexpr QLatin1String Insc_inf{"Insc_inf"};
inline constexpr QLatin1String Emp_Emp{"Emp_Emp"};
inline constexpr QLatin1String Prod_cad{"Prod_cad"};
inline constexpr QLatin1String Todos{"Todos"};
inline constexpr QLatin1String CodFisc_inf{"CodFisc_inf"};
inline constexpr QLatin1String NGrupFisc_Cad{"NGrupFisc_Cad"};
inline constexpr QLatin1String Sem_Grup{"Sem_Grup"};
inline constexpr QLatin1String Sim{"Sim"};
inline const QString Nao = QStringLiteral("Não");
inline constexpr QLatin1String N_DEL{"N_DEL"};
inline constexpr QLatin1String CstIbsCbs_cad{"CstIbsCbs_cad"};
inline constexpr QLatin1String CstIbsCbs_vig{"CstIbsCbs_vig"};
inline constexpr QLatin1String ClassTrib_cad{"ClassTrib_cad"};
inline constexpr QLatin1String ClassTrib_vig{"ClassTrib_vig"};
inline constexpr QLatin1String ClassTrib_cst{"ClassTrib_cst"};
}  // namespace MessageKey

// msgPadrao's entries, "key|text", in stored order.
const QStringList& messageEntries();

// The items of dcbCSOSN: the ten code texts, then a single blank.
const QStringList& csosnCodeList();

// The warning shown when a change was stored but the local cache of the CSOSN codes could not be
// refreshed; %1 is the reason.
QString cacheNotRefreshedText(bool afterDeletion);

// The items of cbbVigencia: the assignments that hold on edtDtVigencia's date, or all.
const QStringList& validityChoices();
inline constexpr int kValidOn = 0;
// The edit mask of the date boxes: dd/mm/aaaa, the slashes kept in the text.
inline const QString kDateMask = QStringLiteral("99/99/9999;1; ");

// Fields that the grid's title click never orders by.
const QStringList& unorderableFields();

}  // namespace CsosnDefinition
