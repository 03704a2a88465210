// GetCSOSN and SetCSOSN against the store itself (no HTTP), once per store of the test run.
#include "AssignmentRow.h"
#include "CsosnDefinition.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "RdmCSOSN.h"
#include "TSqlQuery.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>
#include <tuple>

namespace {

namespace F = CsosnFields;
using Kind = TestStore::Kind;

// The seed's products these tests name.
const QString kInUse = Seed::kProductInUse.code;  // its assignment is used by an invoice
const QString kFree = Seed::kFreeProduct;         // no assignment
// A second product without an assignment, for telling the by-reference string's product from the
// row's.
const QString kOtherFree = Seed::kFreeProducts[1];

// Reads and writes through CsosnReader and CsosnWriter directly. Refusals come in two forms that
// the tests keep apart: duplicates are error rows in an ok answer, which errors() collects, and
// the others are exceptions, which pass through set() to the test.
class StoreTest : public EachStoreTest {
protected:
    DataPacket get(const QString& company, const QString& registration, const QString& direction,
                   const QString& operationType) {
        return CsosnReader(db->store()).read(company, registration, direction, operationType);
    }

    // The group and product strings travel beside the delta and can override the row's values;
    // empty ones leave the row as it is.
    PacketCodec::ServerResult set(const DeltaPacket& delta, const QString& group = {},
                                  const QString& product = {}) {
        return CsosnWriter(db->store()).apply(delta, group, product, QStringLiteral("teste"));
    }

    // The error codes of a SetCSOSN answer.
    static QStringList errors(const PacketCodec::ServerResult& result) {
        QStringList codes;
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.data.has_value());
        // EXPECT does not leave the function, so missing data has to be guarded against here. The
        // empty list then returned looks like an accepted change, but the test has already failed.
        if (result.data)
            for (size_t r = 0; r < result.data->rowCount(); ++r) codes << result.data->text(r, 0);
        return codes;
    }

    // The stored assignment with this key part, if any.
    std::optional<AssignmentRow> find(const QString& registration,
                                      const std::function<bool(const AssignmentRow&)>& match,
                                      const QString& direction = Seed::kExit,
                                      const QString& operationType = Seed::kOperation) {
        // Searches the seed's main company and returns the first match in the reader's order, so
        // the condition must be narrow enough to mean one record.
        const DataPacket p = get(Seed::kCompany, registration, direction, operationType);
        for (size_t r = 0; r < p.rowCount(); ++r)
            if (AssignmentRow a = AssignmentRow::fromPacket(p, r); match(a))
                return a;
        return std::nullopt;
    }
};

TEST_P(StoreTest, GetCSOSNReturnsTheFilteredAssignmentsInOrder) {
    // The cases vary one part of the filter at a time: the registration, the direction, the
    // operation type, the company. Some match nothing, and an empty registration is tried as well.
    const Seed::Filter cases[] = {
        Seed::kSales,  // two registrations, numbers out of their order
        {Seed::kCompany, Seed::kRegistration, Seed::kExit, Seed::kOperation},
        {Seed::kCompany, Seed::kRegistration, Seed::kEntry, Seed::kOperation},
        {Seed::kCompany, Seed::kRegistration, Seed::kExit, Seed::kUnknownOperation},
        {Seed::kOtherCompany, Seed::kEveryRegistration, Seed::kExit, Seed::kOperation},
        {Seed::kOtherCompany, Seed::kEveryRegistration, Seed::kEntry, Seed::kOperation},
        {Seed::kUnknownCompany, Seed::kEveryRegistration, Seed::kExit, Seed::kOperation},
        {Seed::kCompany, QString(), Seed::kExit, Seed::kOperation},
    };
    for (const Seed::Filter& c : cases) {
        SCOPED_TRACE(c.json());
        const DataPacket p = get(c.company, c.registration, c.direction, c.operation);
        // The field list is complete even when no row matches. The ASSERT keeps the indexes below
        // in range.
        ASSERT_EQ(p.fields().size(), size_t(F::Count));
        for (int f = 0; f < F::Count; ++f) {
            // The packet's fields stand in the order of the F constants, which is what lets the
            // tests use those constants as column numbers.
            EXPECT_EQ(p.fields()[size_t(f)].name, F::name(f));
            EXPECT_EQ(p.fields()[size_t(f)].size, F::size(f));
        }
        EXPECT_EQ(p.rowCount(), size_t(Seed::rowsOf(c)));
        std::tuple<QString, QString, qlonglong> previous;
        for (size_t r = 0; r < p.rowCount(); ++r) {
            EXPECT_EQ(p.text(r, F::CDEMPRESA), c.company);
            // A filter for every registration mixes several in one answer, so the column can be
            // compared only when one was asked for.
            if (c.registration != Seed::kEveryRegistration) {
                EXPECT_EQ(p.text(r, F::CDINSCESTA), c.registration);
            }
            EXPECT_EQ(p.text(r, F::IDENTSAICSOSN), c.direction);
            EXPECT_EQ(p.text(r, F::IDENTRSAIDOP), c.direction);
            EXPECT_EQ(p.text(r, F::CDTIPOOPER), c.operation);
            EXPECT_EQ(p.text(r, F::IDCHECK), u"N");
            // Ordered by registration, then product tree code (none first), then number.
            const auto key = std::make_tuple(p.text(r, F::CDINSCESTA), p.text(r, F::CDARVPROD),
                                             p.text(r, F::NRINCIDCSOSN).toLongLong());
            if (r > 0) {
                // The number is compared as a number: as text, 10 would come before 9. Strictly
                // less also rules out the same record coming twice.
                EXPECT_LT(previous, key);
            }
            previous = key;
        }
    }
}

TEST_P(StoreTest, GetCSOSNJoinsProductAndFiscalGroup) {
    const DataPacket p = get(Seed::kCompany, Seed::kRegistration, Seed::kExit, Seed::kOperation);
    // The checks in the loop run for matching rows only; without these counts the test would pass
    // on an answer that has no such row.
    int withProduct = 0, withoutProduct = 0;
    for (size_t r = 0; r < p.rowCount(); ++r) {
        if (p.text(r, F::CDPRODUTO) == kInUse) {
            ++withProduct;
            EXPECT_EQ(p.text(r, F::CDARVPROD), Seed::kProductInUse.tree);
            EXPECT_EQ(p.text(r, F::NMPRODUTO), Seed::kProductInUse.name);
            EXPECT_EQ(p.text(r, F::CDGRUPOFISC), Seed::kFoodGroup);
            EXPECT_EQ(p.text(r, F::DSGRUPOFISC), Seed::kFoodGroupName);
            // The group column: code, " - " and the description, twenty characters in all.
            EXPECT_EQ(p.text(r, F::GRUPOFISC),
                      (Seed::kFoodGroup + QStringLiteral(" - ") + Seed::kFoodGroupName).left(20));
            EXPECT_EQ(p.text(r, F::CDFISCOPERSN), u"103");
            // The same value is delivered under two field names, and they must not drift apart.
            EXPECT_EQ(p.text(r, F::IDINTEREST), p.text(r, F::IDCSOSNINTEREST));
        }
        // An assignment without a product is still returned, with the product's columns null
        // rather than empty text.
        if (p.isNull(r, F::CDPRODUTO)) {
            ++withoutProduct;
            for (int f : {F::CDARVPROD, F::NMPRODUTO}) EXPECT_TRUE(p.isNull(r, f));
        }
    }
    EXPECT_EQ(withProduct, 1);
    EXPECT_GT(withoutProduct, 0);
}

TEST_P(StoreTest, InsertModifyDeleteRoundTrip) {
    // What is not set here keeps AssignmentRow's defaults, which name a registration that exists
    // in the seed.
    AssignmentRow a;
    a.product = kFree;
    a.group = Seed::kFoodGroup;
    a.code = QStringLiteral("101");
    const auto inserted = set(AssignmentRow::insert(a), Seed::kFoodGroup, kFree);
    EXPECT_TRUE(errors(inserted).isEmpty());
    // An accepted change still answers with a packet: the single error field, twenty characters
    // wide, and no rows.
    ASSERT_EQ(inserted.data->fields().size(), 1u);
    EXPECT_EQ(inserted.data->fields()[0].name, RdmCSOSN::kErrorField);
    EXPECT_EQ(inserted.data->fields()[0].size, 20);
    // The two strings come back in the order they were sent, group first and product second.
    EXPECT_EQ(inserted.byref, (std::vector<QString>{Seed::kFoodGroup, kFree}));

    auto stored = find(a.registration, [](const AssignmentRow& r) { return r.product == kFree; });
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->id.isEmpty());
    EXPECT_EQ(stored->group, Seed::kFoodGroup);
    EXPECT_EQ(stored->code, u"101");

    // A modification carries the row as read and the row as wanted, so the stored row is copied
    // and the copy edited.
    AssignmentRow changed = *stored;
    changed.code = QStringLiteral("900");
    changed.interstate = QStringLiteral("S");
    EXPECT_TRUE(
        errors(set(AssignmentRow::modify(*stored, changed), Seed::kFoodGroup, kFree)).isEmpty());
    stored = find(a.registration, [](const AssignmentRow& r) { return r.product == kFree; });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->code, u"900");
    EXPECT_EQ(stored->interstate, u"S");
    // The record is altered in place: a deletion followed by an insertion would give it another
    // number.
    EXPECT_EQ(stored->id, changed.id);

    // Counted just before the deletion, so that the difference of one belongs to the deletion
    // alone.
    const int before = db->count();
    EXPECT_TRUE(errors(set(AssignmentRow::remove(*stored))).isEmpty());
    EXPECT_FALSE(find(a.registration, [](const AssignmentRow& r) { return r.product == kFree; }));
    EXPECT_EQ(db->count(), before - 1);
}

TEST_P(StoreTest, ByReferenceStringsDecideTheStoredProductAndGroup) {
    // The row members are what the delta carries, the strings what goes beside it, and the stored
    // members what must be read back. nullopt means no code at all.
    struct Case {
        const char* name;
        std::optional<QString> rowProduct;
        QString productString;
        std::optional<QString> rowGroup;
        QString groupString;
        std::optional<QString> storedProduct;
        std::optional<QString> storedGroup;
    };
    // A code in the string replaces the row's, an empty string keeps the row's, and a single blank
    // clears it. In the last case the row says kInUse and the string kOtherFree, and kOtherFree is
    // stored.
    const Case cases[] = {
        {"none and none", std::nullopt, "", std::nullopt, "", std::nullopt, std::nullopt},
        {"codes given", std::nullopt, kFree, std::nullopt, Seed::kHardwareGroup, kFree,
         Seed::kHardwareGroup},
        {"empty keeps the row", kFree, "", Seed::kHardwareGroup, "", kFree, Seed::kHardwareGroup},
        {"blank removes", kFree, " ", Seed::kHardwareGroup, " ", std::nullopt, std::nullopt},
        {"string wins over row", kInUse, kOtherFree, Seed::kFoodGroup, Seed::kClothingGroup,
         kOtherFree, Seed::kClothingGroup},
    };
    // The branch has no assignment for the second exit operation.
    const QString registration = Seed::kBranch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssignmentRow a;
        a.registration = registration;
        a.operationType = Seed::kSecondExitOperation;
        a.product = c.rowProduct;
        a.group = c.rowGroup;
        const auto result = set(AssignmentRow::insert(a), c.groupString, c.productString);
        ASSERT_TRUE(errors(result).isEmpty()) << result.message.toStdString();
        // Any row will do, because at most one exists under this operation type at a time.
        const auto stored = find(
            registration, [](const AssignmentRow&) { return true; }, Seed::kExit,
            Seed::kSecondExitOperation);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->product, c.storedProduct);
        EXPECT_EQ(stored->group, c.storedGroup);
        // Needed for the next case. The second and third cases store the same product and group,
        // so a record left behind would turn the third into a duplicate.
        ASSERT_TRUE(errors(set(AssignmentRow::remove(*stored))).isEmpty());
    }

    // On a modification the blank removes what the record had; the empty string keeps the row.
    auto withGroup =
        find(Seed::kRegistration, [](const AssignmentRow& r) { return r.product == kInUse; });
    ASSERT_TRUE(withGroup);
    AssignmentRow edited = *withGroup;
    edited.code = QStringLiteral("102");
    // The empty group string goes with a changed code: the code is altered and the group must
    // survive.
    ASSERT_TRUE(
        errors(set(AssignmentRow::modify(*withGroup, edited), QString(), kInUse)).isEmpty());
    auto stored =
        find(Seed::kRegistration, [](const AssignmentRow& r) { return r.product == kInUse; });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->group, Seed::kFoodGroup);
    // Old and new row are identical, so the blank group string is the only thing that asks for a
    // change, and it must still take effect.
    ASSERT_TRUE(errors(set(AssignmentRow::modify(*stored, *stored), QStringLiteral(" "), kInUse))
                    .isEmpty());
    stored = find(Seed::kRegistration, [](const AssignmentRow& r) { return r.product == kInUse; });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->group, std::nullopt);
}

TEST_P(StoreTest, DuplicatesAnswerErrorRowsAndStoreNothing) {
    // Compared once at the end, after four refused calls, so a trace left by any of them shows up.
    const QStringList before = db->snapshot();
    // The seed's general assignment of its main registration: no product, no group, not
    // interstate.
    AssignmentRow copy;
    copy.code = QStringLiteral("900");
    EXPECT_EQ(errors(set(AssignmentRow::insert(copy))), QStringList{RdmCSOSN::kDuplicateInsert});

    AssignmentRow sameProduct;
    sameProduct.product = kInUse;
    sameProduct.group = Seed::kFoodGroup;
    // The strings repeat the row's own codes, which is how a product and its group are sent
    // together; the key is found taken all the same.
    EXPECT_EQ(errors(set(AssignmentRow::insert(sameProduct), Seed::kFoodGroup, kInUse)),
              QStringList{RdmCSOSN::kDuplicateInsert});

    // The interstate twin of the first assignment, altered into its key.
    const auto twin = find(Seed::kRegistration, [](const AssignmentRow& r) {
        return !r.product && r.interstate == u"S";
    });
    ASSERT_TRUE(twin);
    AssignmentRow altered = *twin;
    // The twin differs in the interstate flag. Turning S into N gives it the key of the general
    // assignment, which is already stored.
    altered.interstate = QStringLiteral("N");
    // A modification that runs into a taken key answers with a code of its own, not the
    // insertion's.
    EXPECT_EQ(errors(set(AssignmentRow::modify(*twin, altered))),
              QStringList{RdmCSOSN::kDuplicateAlteration});

    // One delta: a new assignment, then a duplicate; neither is stored.
    AssignmentRow fresh;
    fresh.product = kFree;
    DeltaPacket both = AssignmentRow::insert(fresh);
    // appendTo puts the values into the delta's row storage and returns their row number, which is
    // how the change refers to them.
    both.addChange({DeltaPacket::Op::Insert, -1, copy.appendTo(both)});
    // One error for two changes: the valid first one is not reported, yet it is undone together
    // with the duplicate.
    EXPECT_EQ(errors(set(both)), QStringList{RdmCSOSN::kDuplicateInsert});

    EXPECT_EQ(db->snapshot(), before);
}

TEST_P(StoreTest, ChangesToRecordsChangedOrRemovedSinceReadAreRefused) {
    // The row as both clients saw it. It stays untouched below, so it can serve as the old row of
    // the accepted change and of the stale ones.
    const auto read =
        find(Seed::kRegistration, [](const AssignmentRow& r) { return r.product == kInUse; });
    ASSERT_TRUE(read);
    AssignmentRow first = *read;
    first.code = QStringLiteral("101");
    ASSERT_TRUE(
        errors(set(AssignmentRow::modify(*read, first), Seed::kFoodGroup, kInUse)).isEmpty());
    // Taken after the accepted change: this is the state that the stale attempts must leave as it
    // is.
    const QStringList afterFirst = db->snapshot();

    // A second client still holds the row as it was read.
    AssignmentRow second = *read;
    second.code = QStringLiteral("500");
    // Both carry the code as first read, while the store already holds 101. Accepting either would
    // silently discard the first client's change.
    for (const DeltaPacket& stale :
         {AssignmentRow::modify(*read, second), AssignmentRow::remove(*read)}) {
        // Caught by hand rather than with EXPECT_THROW, so that the text can be checked too:
        // another refusal would not prove that the staleness was noticed.
        try {
            set(stale, Seed::kFoodGroup, kInUse);
            ADD_FAILURE() << "a stale change was accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(u"alterada ou excluída por outro usuário"))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(db->snapshot(), afterFirst);

    // Removed since read.
    AssignmentRow fresh;
    fresh.product = kFree;
    ASSERT_TRUE(errors(set(AssignmentRow::insert(fresh), {}, kFree)).isEmpty());
    const auto stored =
        find(fresh.registration, [](const AssignmentRow& r) { return r.product == kFree; });
    ASSERT_TRUE(stored);
    ASSERT_TRUE(errors(set(AssignmentRow::remove(*stored))).isEmpty());
    // The second deletion finds no record and must say so rather than succeed with nothing done.
    EXPECT_THROW(set(AssignmentRow::remove(*stored)), Exception);
    // Old and new are the same here, so nothing would be altered; the missing record is still an
    // error.
    EXPECT_THROW(set(AssignmentRow::modify(*stored, *stored)), Exception);
}

TEST_P(StoreTest, AnAssignmentThatAnInvoiceUsesCannotBeDeleted) {
    const QStringList before = db->snapshot();
    // The row is current, so the refusal below can come only from its use in an invoice and not
    // from a stale value.
    const auto used =
        find(Seed::kRegistration, [](const AssignmentRow& r) { return r.product == kInUse; });
    ASSERT_TRUE(used);
    try {
        set(AssignmentRow::remove(*used));
        ADD_FAILURE() << "the deletion was accepted";
    } catch (const Exception& e) {
        // The whole message is compared, since this is the text that tells the user why; a raw
        // database error must not take its place.
        EXPECT_EQ(e.message(),
                  u"A CSOSN não pode ser excluída porque é utilizada em documentos fiscais.");
    }
    EXPECT_EQ(db->snapshot(), before);
}

TEST_P(StoreTest, InvalidRowsAreRefusedWithNothingStored) {
    // The function edits an otherwise valid insertion, and the strings go beside the delta. A case
    // about the product or the group leaves the row alone and uses its string.
    struct Case {
        const char* name;
        std::function<void(AssignmentRow&)> change;
        QString group;
        QString product;
        QString message;  // part of the refusal
    };
    // Each case breaks one rule, so the message shows which check refused it. The lengths sit
    // right at the limits: 17 characters where the registration takes 16, and one more digit than
    // the product code's 10.
    const Case cases[] = {
        {"unknown company",
         [](AssignmentRow& a) { a.company = Seed::kUnknownCompany; },
         {},
         {},
         QStringLiteral("Empresa %1 não cadastrada.").arg(Seed::kUnknownCompany)},
        {"registration of another company",
         [](AssignmentRow& a) { a.registration = Seed::kOtherCompanyRegistration; },
         {},
         {},
         QStringLiteral("Inscrição estadual %1 não cadastrada para a empresa %2.")
             .arg(Seed::kOtherCompanyRegistration, Seed::kCompany)},
        {"operation type of the other direction",
         [](AssignmentRow& a) {
             // Both are set together: the operation type exists, but for the other direction only,
             // and so must count as unknown for entries.
             a.direction = Seed::kEntry;
             a.operationType = Seed::kExitOnlyOperation;
         },
         {},
         {},
         QStringLiteral("Tipo de operação %1 não cadastrado para entrada.")
             .arg(Seed::kExitOnlyOperation)},
        {"unknown product",
         [](AssignmentRow&) {},
         {},
         Seed::kUnknownProduct,
         QStringLiteral("Produto %1 não cadastrado.").arg(Seed::kUnknownProduct)},
        {"unknown group",
         [](AssignmentRow&) {},
         Seed::kUnknownGroup,
         {},
         QStringLiteral("Grupo fiscal %1 não cadastrado.").arg(Seed::kUnknownGroup)},
        {"unknown CSOSN",
         [](AssignmentRow& a) { a.code = "999"; },
         {},
         {},
         "CSOSN \"999\" inválido"},
        {"blank CSOSN",
         [](AssignmentRow& a) { a.code = " "; },
         {},
         {},
         "CSOSN deve ser informado."},
        {"lower-case interstate flag",
         [](AssignmentRow& a) { a.interstate = "s"; },
         {},
         {},
         "operação interestadual"},
        {"unknown direction",
         [](AssignmentRow& a) { a.direction = "X"; },
         {},
         {},
         "use E (entrada) ou S (saída)"},
        {"no company",
         [](AssignmentRow& a) { a.company = ""; },
         {},
         {},
         "CDEMPRESA (empresa) deve ser informado"},
        {"registration too long",
         [](AssignmentRow& a) { a.registration = QString(17, u'1'); },
         {},
         {},
         "CDINSCESTA (inscrição estadual) excede o tamanho de 16 caracteres"},
        {"product code too long",
         [](AssignmentRow&) {},
         {},
         kInUse + u'0',
         "excede o tamanho de 10 caracteres"},
        // Sixteen characters of two bytes each are within size: refused for not existing.
        {"sixteen accented characters",
         [](AssignmentRow& a) { a.registration = QString(16, QChar(0xC7)); },
         {},
         {},
         QStringLiteral("não cadastrada para a empresa %1").arg(Seed::kCompany)},
        // Characters outside the basic plane take two UTF-16 units each; the size counts
        // characters, for the row's values and the by-reference codes alike.
        {"ten emoji as the product code",
         [](AssignmentRow&) {},
         {},
         QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀"),
         "não cadastrado"},
        {"eleven emoji as the product code",
         [](AssignmentRow&) {},
         {},
         QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀"),
         "excede o tamanho de 10 caracteres"},
        {"three emoji as the group code",
         [](AssignmentRow&) {},
         QString::fromUtf8("😀😀😀"),
         {},
         "não cadastrado"},
    };
    const QStringList before = db->snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh row for each case, so that one case's edit does not reach the next. With its
        // free product it would be accepted as it is.
        AssignmentRow a;
        a.product = kFree;
        c.change(a);
        try {
            set(AssignmentRow::insert(a), c.group, c.product);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            // The lookup accepts part of the message, because several cases name only the telling
            // words.
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
    }

    // Deltas that lack what a change needs.
    DeltaPacket noCode(std::vector<PacketField>(F::packetFields().begin(),
                                                F::packetFields().begin() + F::CDFISCOPERSN));
    // The field list above stops just before CDFISCOPERSN, so this row has no column for the code,
    // which is different from a column left blank.
    const size_t r = noCode.rows().appendRow();
    noCode.addChange({DeltaPacket::Op::Insert, -1, int64_t(r)});
    EXPECT_THROW(set(noCode), Exception);
    AssignmentRow badId;
    // The number must be taken as a whole or refused; reading just its leading 1 would point the
    // deletion at some record.
    badId.id = QStringLiteral("1 OR 1=1");
    EXPECT_THROW(set(AssignmentRow::remove(badId)), Exception);

    EXPECT_EQ(db->snapshot(), before);
}

TEST_P(StoreTest, TextWithQuotesAndSqlIsStoredAndMatchedAsIs) {
    const QString quoted = QStringLiteral("O'NEIL'); --");
    // The registration has to exist, or the insertion below would be refused for that. SQL writes
    // a quote inside a text as two, so 'O''NEIL''); --' stores the same characters as the constant
    // above.
    db->exec(
        QStringLiteral(
            "INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST, NMREPRINSEST, SGESTADO, "
            "IDTPIJURIEST) VALUES ('%1', 'O''NEIL''); --', '12345678000195', 'Teste', 'SP', 'J')")
            .arg(Seed::kCompany));
    AssignmentRow a;
    a.registration = quoted;
    ASSERT_TRUE(errors(set(AssignmentRow::insert(a))).isEmpty());
    // The same text works as a filter: it finds the one record and comes back unaltered.
    const DataPacket p = get(Seed::kCompany, quoted, Seed::kExit, Seed::kOperation);
    ASSERT_EQ(p.rowCount(), 1u);
    EXPECT_EQ(p.text(0, F::CDINSCESTA), quoted);

    const int before = db->count();
    // Taken as data, this is a company code that no record has. Taken as part of the SQL, its
    // condition would hold for each row and return them.
    EXPECT_EQ(get(Seed::kCompany + QStringLiteral("' OR '1'='1"), Seed::kEveryRegistration,
                  Seed::kExit, Seed::kOperation)
                  .rowCount(),
              0u);
    // Quotes arrive by three ways at once: the row's registration, the group string and the
    // product string.
    AssignmentRow injected;
    injected.registration = QStringLiteral("x'; DROP TABLE X;--");
    injected.code = QStringLiteral("101");
    EXPECT_THROW(
        set(AssignmentRow::insert(injected), QStringLiteral("0' OR '1"), QStringLiteral("'; --")),
        Exception);
    EXPECT_EQ(db->count(), before);
}

TEST_P(StoreTest, SixteenWritersOfOneKeyStoreOneRecord) {
    AssignmentRow a;
    a.product = kFree;
    a.group = Seed::kDrinksGroup;
    constexpr int kWriters = 16;
    // Holds the threads until the sixteen have a writer each, so that their calls overlap instead
    // of running one after the other.
    std::latch start(kWriters);
    std::atomic<int> stored{0}, duplicates{0}, failures{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&] {
            // An exception that leaves a thread's function ends the whole program, so it is
            // counted here instead.
            try {
                CsosnWriter writer(db->store());
                start.arrive_and_wait();
                const auto result = writer.apply(AssignmentRow::insert(a), Seed::kDrinksGroup,
                                                 kFree, QStringLiteral("teste"));
                // No error row means stored. Only when there is one may text(0, 0) be read, and a
                // code other than the duplicate's counts as a failure.
                if (result.ok && result.data->rowCount() == 0)
                    ++stored;
                else if (result.ok && result.data->text(0, 0) == RdmCSOSN::kDuplicateInsert)
                    ++duplicates;
                else
                    ++failures;
            } catch (const std::exception&) {
                ++failures;
            }
            // After the try block, so that the thread closes its connection whether or not the
            // call failed.
            db->store().closeThreadConnection();
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(stored, 1);
    // One stored, fifteen duplicates and no failures add up to the sixteen calls: losing the race
    // is an ordinary answer, not a lock error.
    EXPECT_EQ(duplicates, kWriters - 1);
    EXPECT_EQ(failures, 0);
    int copies = 0;
    const DataPacket p = get(a.company, a.registration, a.direction, a.operationType);
    // The answers alone do not prove it, so the store is asked too. Each comparison adds 1 when it
    // holds.
    for (size_t r = 0; r < p.rowCount(); ++r) copies += p.text(r, F::CDPRODUTO) == kFree;
    EXPECT_EQ(copies, 1);
}

// Writers that meet share transactions on SQLite; each still gets its own outcome.
TEST_P(StoreTest, ConcurrentWritersEachGetTheirOwnOutcome) {
    // Three kinds of call, eight of each. A multiple of three keeps the shares equal, which the
    // final count relies on.
    constexpr int kWriters = 24;
    std::latch start(kWriters);
    // Sized before the threads start: each writes its own element, so no lock is needed, and the
    // vector must not grow meanwhile.
    std::vector<QString> outcomes(kWriters);
    std::vector<std::thread> writers;
    const int before = db->count();
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            AssignmentRow a;
            QString product;
            switch (i % 3) {
                case 0:  // new: every writer its own key
                    a.registration = Seed::kBranch;
                    a.operationType = Seed::kSecondExitOperation;
                    // The writers of this kind are 0, 3, 6 up to 21, so i / 3 gives them the
                    // products 0 to 7, one each.
                    product = Seed::kFreeProducts[i / 3];
                    break;
                // Nothing is set: a default row already has the key of that general assignment.
                case 1:  // the main registration's general assignment again
                    break;
                case 2:  // a product that does not exist
                    product = Seed::kUnknownProduct;
                    break;
            }
            // An absent product is nullopt, which is the general assignment; the code is given
            // both here and in the string.
            a.product = product.isEmpty() ? std::nullopt : std::optional<QString>(product);
            try {
                CsosnWriter writer(db->store());
                start.arrive_and_wait();
                const auto result = writer.apply(AssignmentRow::insert(a), QString(), product,
                                                 QStringLiteral("teste"));
                // Puts the three possible results into one text: the error row's code, ok for a
                // stored row, or below the exception's message.
                outcomes[size_t(i)] =
                    result.data->rowCount() ? result.data->text(0, 0) : QStringLiteral("ok");
            } catch (const Exception& e) {
                outcomes[size_t(i)] = e.message();
            }
            db->store().closeThreadConnection();
        });
    for (auto& w : writers) w.join();
    for (int i = 0; i < kWriters; ++i) {
        SCOPED_TRACE(i);
        // In the order of the switch above, so i % 3 picks the answer that belongs to the writer's
        // kind.
        const QString expected[] = {
            QStringLiteral("ok"), RdmCSOSN::kDuplicateInsert,
            QStringLiteral("Produto %1 não cadastrado.").arg(Seed::kUnknownProduct)};
        EXPECT_EQ(outcomes[size_t(i)], expected[i % 3]);
    }
    // Only the first kind adds a record: 24 / 3 = 8.
    EXPECT_EQ(db->count(), before + kWriters / 3);
}

// SQLite writes the calls that queue behind a running write in one shared transaction, one
// savepoint per call. A call whose second change is a duplicate must leave nothing of its first
// change in that transaction, and each call gets its own answer.
TEST(SharedCommit, WritersRefusedInOneSharedTransactionLeaveNothingBehind) {
    // A store of its own and a plain TEST, because shared transactions are tested here for SQLite
    // only.
    TestStore db(TestStore::Kind::Sqlite);
    // An outside writer holds the file, so that the writers below queue and then go together.
    sqlite3* outside = nullptr;
    // A bare connection to the same file, outside the store's own queue of writers, so that its
    // lock holds them up like another program's would.
    ASSERT_EQ(sqlite3_open(DatabaseUrl::parse(db.url()).path().toUtf8().constData(), &outside),
              SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
    // block nobody.
    ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    constexpr int kWriters = 8;
    std::vector<QString> outcomes(kWriters);
    std::vector<std::thread> writers;
    // Taken before the threads start. The open transaction does not get in the way, as it writes
    // nothing.
    const QStringList before = db.snapshot();
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            AssignmentRow fresh;  // a key of this writer's own
            fresh.registration = Seed::kBranch;
            fresh.operationType = Seed::kSecondExitOperation;
            fresh.product.emplace(Seed::kFreeProducts[i]);
            // The valid insertion comes first on purpose: by the time the duplicate is found there
            // is something to undo.
            DeltaPacket delta = AssignmentRow::insert(fresh);
            const AssignmentRow duplicate;  // the main registration's general assignment again
            delta.addChange({DeltaPacket::Op::Insert, -1, duplicate.appendTo(delta)});
            try {
                CsosnWriter writer(db.store());
                // Both strings are empty, so the first row keeps its product and the duplicate
                // keeps having none.
                const auto result =
                    writer.apply(delta, QString(), QString(), QStringLiteral("teste"));
                outcomes[size_t(i)] =
                    result.data->rowCount() ? result.data->text(0, 0) : QStringLiteral("ok");
            } catch (const Exception& e) {
                outcomes[size_t(i)] = e.message();
            }
            db.store().closeThreadConnection();
        });
    // Gives the threads time to queue behind the lock. A late one would get the same answer, but
    // might no longer share a transaction with the others.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Releases the lock without having written anything, so the comparison at the end concerns the
    // store's writers alone.
    ASSERT_EQ(sqlite3_exec(outside, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(outside);
    for (auto& w : writers) w.join();

    // Each call reports its own duplicate, although its first change would have been accepted by
    // itself.
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(outcomes[size_t(i)], RdmCSOSN::kDuplicateInsert);
    EXPECT_EQ(db.snapshot(), before);
}

// The screen's lookups run their SQL unchanged on the reference tables of the store.
TEST_P(StoreTest, TheScreensLookupQueriesRunOnTheSchema) {
    // The query below finds its connection by name, and this is the one the store opened for the
    // current thread.
    const QString connection = db->store().database().connectionName();
    // Expected row counts are taken from the seed's lists, so that adding to the seed does not
    // break the numbers here.
    const auto registrationsOf = [](const QString& company) {
        return int(
            std::count_if(Seed::registrations().begin(), Seed::registrations().end(),
                          [&](const Seed::Registration& r) { return r.company == company; }));
    };
    const auto operationsOf = [](const QString& direction) {
        return int(
            std::count_if(Seed::operationTypes().begin(), Seed::operationTypes().end(),
                          [&](const Seed::OperationType& t) { return t.direction == direction; }));
    };
    const int offered = int(std::count_if(Seed::products().begin(), Seed::products().end(),
                                          [](const Seed::Product& p) { return !p.commission; }));
    // Holds the query's own definition by reference, so the SQL that runs is the screen's and not
    // a copy kept in the test.
    struct Case {
        const CsosnDefinition::QueryDef& query;
        std::vector<std::pair<const char*, QString>> params;
        int rows;
    };
    // Most lookups take a code and a flag. With T and an empty code they list everything in their
    // scope; with an empty flag they look for that one code. A code from another scope finds
    // nothing: the other company's registration, or an exit-only operation asked for as an entry.
    const Case cases[] = {
        {CsosnDefinition::qryEmpresa(),
         {{"P_CDEMPRESA", ""}, {"P_TCDEMPRESA", "T"}},
         int(Seed::companies().size())},
        {CsosnDefinition::qryEmpresa(),
         {{"P_CDEMPRESA", Seed::kOtherCompany}, {"P_TCDEMPRESA", ""}},
         1},
        {CsosnDefinition::qryInscEsta(),
         {{"P_CDEMPRESA", Seed::kCompany}, {"P_CDINSCESTA", ""}, {"P_TODOS", "T"}},
         registrationsOf(Seed::kCompany)},
        {CsosnDefinition::qryInscEsta(),
         {{"P_CDEMPRESA", Seed::kCompany},
          {"P_CDINSCESTA", Seed::kOtherCompanyRegistration},
          {"P_TODOS", ""}},
         0},
        {CsosnDefinition::qryTipoOper(),
         {{"P_IDENTRSAIDOP", Seed::kExit}, {"P_CDTIPOOPER", ""}, {"P_TCDTIPOOPER", "T"}},
         operationsOf(Seed::kExit)},
        {CsosnDefinition::qryTipoOper(),
         {{"P_IDENTRSAIDOP", Seed::kEntry},
          {"P_CDTIPOOPER", Seed::kExitOnlyOperation},
          {"P_TCDTIPOOPER", ""}},
         0},
        {CsosnDefinition::qryGrupFisc(),
         {{"P_CDGRUPOFISC", ""}, {"P_TCDGRUPOFISC", "T"}},
         int(Seed::groups().size())},
        {CsosnDefinition::qryGrupFisc(),
         {{"P_CDGRUPOFISC", Seed::kCleaningGroup}, {"P_TCDGRUPOFISC", ""}},
         1},
        {CsosnDefinition::qryProduto(),
         {{"P_CDARVPROD", ""}, {"P_TCDPRODUTO", "T"}},
         offered},  // commission items left out
        {CsosnDefinition::qryValidProduto(), {{"P_CDARVPROD", Seed::kProductInUse.tree}}, 1},
        {CsosnDefinition::qryValidProduto(), {{"P_CDARVPROD", Seed::kCommissionProduct.tree}}, 0},
    };
    // If the seed had no commission items, both counts would be equal and the product lookup could
    // pass without leaving any out.
    ASSERT_LT(offered, int(Seed::products().size())) << "the seed has commission items";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.name.toStdString());
        TSqlQuery query(c.query.name);
        query.SetConnectionName(connection);
        query.SetSQL(c.query.sql);
        // The parameters are set before Open and include the empty ones, since the SQL compares
        // with them as well.
        for (const auto& [name, value] : c.params)
            query.ParamByName(QString::fromLatin1(name)).SetAsString(value);
        query.Open();
        EXPECT_EQ(query.RecordCount(), c.rows);
        // Checks each field of the definition against the result, even when it has no rows: a
        // column missing from the schema or named differently is reported by name.
        for (const auto& field : c.query.fields)
            EXPECT_NE(query.FindField(field.name), nullptr) << field.name.toStdString();
    }
}

// A TEST_P body runs only through an instantiation, which this supplies; SharedCommit above is a
// plain TEST and runs without it.
CSOSN_ON_EACH_STORE(StoreTest);

}  // namespace
