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
}  // namespace MessageKey

// msgPadrao's entries, "key|text", in stored order.
const QStringList& messageEntries();

// The items of dcbCSOSN: the ten code texts, then a single blank.
const QStringList& csosnCodeList();

// The warning shown when a change was stored but the local cache of the CSOSN codes could not be
// refreshed; %1 is the reason.
QString cacheNotRefreshedText(bool afterDeletion);

// Fields that the grid's title click never orders by.
const QStringList& unorderableFields();

}  // namespace CsosnDefinition
