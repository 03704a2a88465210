/*
 * Checks the field layout of the CSOSN record set and the packet that carries error codes. The
 * first test keeps its own table of index, name and size and compares name(), size() and indexOf()
 * with it, so a change in the layout has to be made here too. The second builds error packets
 * without codes and with two, and reads the rows back.
 */
#include "CsosnFields.h"
#include "RdmCSOSN.h"

#include <gtest/gtest.h>

namespace F = CsosnFields;

// The index names and the layout table are written apart: each name must sit at its index,
// with the size the store's columns and the screen's fields have.
TEST(CsosnFields, EveryIndexNamesItsOwnFieldOfTheLayout) {
    const struct {
        int index;
        const char* name;
        int size;
    } expected[] = {
        {F::IDCHECK, "IDCHECK", 1},
        {F::NRINCIDCSOSN, "NRINCIDCSOSN", 10},
        {F::IDENTSAICSOSN, "IDENTSAICSOSN", 1},
        {F::IDENTRSAIDOP, "IDENTRSAIDOP", 1},
        {F::CDTIPOOPER, "CDTIPOOPER", 2},
        {F::CDEMPRESA, "CDEMPRESA", 2},
        {F::CDINSCESTA, "CDINSCESTA", 16},
        {F::CDARVPROD, "CDARVPROD", 20},
        {F::CDPRODUTO, "CDPRODUTO", 10},
        {F::NMPRODUTO, "NMPRODUTO", 50},
        {F::CDFISCOPERSN, "CDFISCOPERSN", 3},
        {F::CDGRUPOFISC, "CDGRUPOFISC", 3},
        {F::DSGRUPOFISC, "DSGRUPOFISC", 30},
        {F::IDCSOSNINTEREST, "IDCSOSNINTEREST", 1},
        {F::GRUPOFISC, "GRUPOFISC", 20},
        {F::IDINTEREST, "IDINTEREST", 20},
        {F::CDCSTIBSCBS, "CDCSTIBSCBS", 3},
        {F::DSCSTIBSCBS, "DSCSTIBSCBS", 200},
        {F::CDCLASSTRIB, "CDCLASSTRIB", 6},
        {F::DSCLASSTRIB, "DSCLASSTRIB", 500},
        {F::DTINIVIG, "DTINIVIG", 10},
        {F::DTFIMVIG, "DTFIMVIG", 10},
    };
    // Both counts must equal the 22 rows above before the loop runs: the loop visits only listed
    // fields, so it would pass over a new one.
    ASSERT_EQ(F::packetFields().size(), std::size(expected));
    ASSERT_EQ(int(F::Count), int(std::size(expected)));
    for (const auto& e : expected) {
        EXPECT_EQ(F::name(e.index), QLatin1String(e.name));
        EXPECT_EQ(F::size(e.index), e.size) << e.name;
        EXPECT_EQ(F::indexOf(QLatin1String(e.name)), e.index);
    }
    EXPECT_EQ(F::indexOf(QStringLiteral("cdempresa")), -1);  // names match exactly
}

TEST(CsosnFields, TheErrorAnswerHoldsOneRowPerCode) {
    const DataPacket empty = F::errorPacket();
    ASSERT_EQ(empty.fieldCount(), 1);
    EXPECT_EQ(empty.fields()[0].name, RdmCSOSN::kErrorField);
    EXPECT_EQ(empty.rowCount(), 0u);

    // Each code becomes a row of the single column, in the order given: row 0 the duplicate code,
    // row 1 "X".
    const DataPacket two = F::errorPacket({RdmCSOSN::kDuplicateInsert, QStringLiteral("X")});
    ASSERT_EQ(two.rowCount(), 2u);
    EXPECT_EQ(two.text(0, 0), RdmCSOSN::kDuplicateInsert);
    EXPECT_EQ(two.text(1, 0), QStringLiteral("X"));
}
