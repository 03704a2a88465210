#pragma once

#include "ScreenFixture.h"

class TEdit;

// The rules of one registration of the seed that has none (IE03, entry, operation 01, not
// interstate): "Todos" → 102, product P1 (1.01.001) → 500, fiscal group 001 → 400. The seed puts
// P1 and P2 (1.01.002) in group 001; P3 (1.01.004, added here) is in no group, as are the
// tree's two upper levels, which are products too.
inline const QString kRuleRegistration = QStringLiteral("IE03");
inline const QString kP1 = QStringLiteral("101001"), kP2 = QStringLiteral("101002"),
                     kP3 = QStringLiteral("101004");
inline const QString kP1Shown = QStringLiteral("1.01.001"), kP3Shown = QStringLiteral("1.01.004");

class RuleScreenFixture : public ScreenFixture {
protected:
    void SetUp() override;
    int todosRule = 0, productRule = 0, groupRule = 0;  // their numbers
};

// Types into a box of a window of its own as the clerk does: the box takes the focus, its
// text is replaced.
void typeIn(TEdit* edit, const QString& text);
