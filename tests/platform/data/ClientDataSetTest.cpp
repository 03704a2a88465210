/*
 * Exercises the in-memory record set through its public calls and checks both the resulting rows
 * and what listeners are told. Packets built from literal rows go in through SetData or
 * SetDataJson, a test edits, moves, sorts or filters, and the outcome is read back as "a|b|c"
 * lines. Most tests share a fixture whose event handlers and data source append to one log, so the
 * order of calls can be compared as a list of words. That log is cumulative: a test that compares
 * it clears it just before the action of interest. Pending changes are checked through the change
 * count, the delta packet and by cancelling or merging them.
 */
#include "Exception.h"
#include "PacketCodec.h"
#include "TClientDataSet.h"
#include "TDataSource.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using Row = std::vector<std::optional<QString>>;

// Builds a packet from literal rows; std::nullopt, or {} in a row, stands for null. Each field
// gets size 20 whatever the record set declares, so a different size seen later cannot have come
// from here. A row must not have more values than there are names.
DataPacket makePacket(const std::vector<QString>& names, const std::vector<Row>& rows) {
    std::vector<PacketField> fields;
    for (const QString& n : names) fields.push_back(PacketField{n, 20});
    DataPacket p(std::move(fields));
    for (const Row& row : rows) {
        // The row has to exist before its cells can be set, and appendRow returns the index that
        // setValue needs.
        const size_t r = p.appendRow();
        for (size_t f = 0; f < row.size(); ++f) p.setValue(r, int(f), row[f]);
    }
    return p;
}

// Every row of the record set as "v1|v2|..." (null as "~"), in the current order.
QStringList contents(const TClientDataSet& ds) {
    QStringList out;
    // RecordCount and ValueAt describe the view, so a filter shortens this list and a record still
    // being inserted already appears in it. Reading by position leaves the cursor alone.
    for (int r = 0; r < ds.RecordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < ds.FieldCount(); ++f) {
            // Null and empty must stay distinguishable: a null V gives "02|Feijão|~", while an
            // empty NOME gives "03||900".
            const auto v = ds.ValueAt(r, f);
            values << (v ? *v : QStringLiteral("~"));
        }
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

// A record set with declared fields K, NOME, V, a data source, and a log of everything that
// reaches the outside: events, state notices, data notices.
struct Fixture : ::testing::Test {
    // Declared before src, so it is destroyed after it: the data source goes away while its data
    // set still exists.
    TClientDataSet ds{QStringLiteral("cdsTeste")};
    TDataSource src;
    QStringList log;

    // Leaves the data set closed, with fields but no rows. Tests that need data call load() or
    // SetData themselves.
    void SetUp() override {
        ds.AddField("K", 2);
        ds.AddField("NOME", 50);
        ds.AddField("V", 3);
        src.SetDataSet(&ds);
        // Makes a handler that logs its own name. Only the pointer is captured, which is fine for
        // string literals but would dangle for a temporary string.
        auto on = [this](const char* name) {
            return [this, name](TClientDataSet&) { log << name; };
        };
        ds.BeforePost = on("BeforePost");
        ds.AfterPost = on("AfterPost");
        ds.BeforeCancel = on("BeforeCancel");
        ds.AfterCancel = on("AfterCancel");
        ds.BeforeDelete = on("BeforeDelete");
        ds.AfterDelete = on("AfterDelete");
        ds.AfterScroll = on("AfterScroll");
        ds.AfterOpen = on("AfterOpen");
        ds.AfterClose = on("AfterClose");
        ds.BeforeInsert = on("BeforeInsert");
        ds.AfterInsert = on("AfterInsert");
        ds.BeforeEdit = on("BeforeEdit");
        ds.AfterEdit = on("AfterEdit");
        // Reads the state at the moment of the notice, so the log shows the state being entered.
        // It needs a data set attached to the source.
        src.OnStateChange = [this](TDataSource& s) {
            // Indexed by the numeric value of the state, so the order must match the TDataSetState
            // enumeration: inactive 0, browse 1, edit 2, insert 3.
            static const char* names[] = {"inactive", "browse", "edit", "insert"};
            log << QStringLiteral("state:%1").arg(names[int(s.DataSet()->State())]);
        };
        src.addListener([this](TDataSource::Notice n, TField* f) {
            // Data notices are logged with a leading "~" to tell them apart from events and state
            // notices in the same list.
            switch (n) {
                case TDataSource::Notice::StateChanged:
                    break;  // logged through OnStateChange
                case TDataSource::Notice::RecordChanged:
                    log << "~record";
                    break;
                case TDataSource::Notice::FieldChanged:
                    log << "~field:" + f->FieldName();
                    break;
                case TDataSource::Notice::DataReset:
                    log << "~reset";
                    break;
            }
        });
    }

    // Opens the set with one complete record, one with a null V and one with an empty NOME. The
    // cursor ends on the first record.
    void load() {
        ds.SetData(
            makePacket({"K", "NOME", "V"}, {{QString("01"), QString("Arroz"), QString("101")},
                                            {QString("02"), QString("Feijão"), std::nullopt},
                                            {QString("03"), QString(""), QString("900")}}));
        // Drops the entries written by the opening itself, so a test sees only what it causes.
        log.clear();
    }
};

using RecordSet = Fixture;

// The steps run in sequence on one data set, and each starts from the state and cursor the step
// before it left. Inserting, removing or reordering a step changes what the later ones should log.
TEST_F(RecordSet, StatesEventsAndNoticesInOrder) {
    struct Step {
        const char* what;
        std::function<void(TClientDataSet&)> run;
        QStringList expected;
    };
    const std::vector<Step> steps = {
        {"open",
         [](TClientDataSet& d) {
             d.SetData(
                 makePacket({"K", "NOME", "V"}, {{QString("01"), QString("A"), QString("1")},
                                                 {QString("02"), QString("B"), QString("2")}}));
         },
         {"state:browse", "~reset", "AfterOpen", "AfterScroll"}},
        {"next", [](TClientDataSet& d) { d.Next(); }, {"~record", "AfterScroll"}},
        {"next at the end", [](TClientDataSet& d) { d.Next(); }, {}},
        {"edit", [](TClientDataSet& d) { d.Edit(); }, {"BeforeEdit", "state:edit", "AfterEdit"}},
        {"write",
         [](TClientDataSet& d) { d.FieldByName("NOME").SetAsString("Bê"); },
         {"~field:NOME"}},
        {"post",
         [](TClientDataSet& d) { d.Post(); },
         {"BeforePost", "state:browse", "~record", "AfterPost"}},
        {"insert",
         [](TClientDataSet& d) { d.Insert(); },
         {"BeforeInsert", "state:insert", "~reset", "AfterInsert", "AfterScroll"}},
        {"cancel insert",
         [](TClientDataSet& d) { d.Cancel(); },
         {"BeforeCancel", "state:browse", "~reset", "AfterCancel", "AfterScroll"}},
        {"cancel in browse", [](TClientDataSet& d) { d.Cancel(); }, {}},
        {"edit+cancel",
         [](TClientDataSet& d) {
             // Cancelling an edit refreshes one record and does not scroll. Cancelling an insert,
             // above, removes a row from the view and therefore gives "~reset" and AfterScroll.
             d.Edit();
             d.Cancel();
         },
         {"BeforeEdit", "state:edit", "AfterEdit", "BeforeCancel", "state:browse", "~record",
          "AfterCancel"}},
        {"delete",
         [](TClientDataSet& d) { d.Delete(); },
         {"BeforeDelete", "~reset", "AfterDelete", "AfterScroll"}},
        {"move in edit posts",
         [](TClientDataSet& d) {
             // The delete before this left a single record. First therefore posts the pending edit
             // but has nowhere to move, which is why no AfterScroll ends the list.
             d.Edit();
             d.FieldByName("V").Clear();
             d.First();
         },
         {"BeforeEdit", "state:edit", "AfterEdit", "~field:V", "BeforePost", "state:browse",
          "~record", "AfterPost"}},
        // Data replaced in browse state: announced like a change of state.
        {"reload",
         [](TClientDataSet& d) {
             // The set is already open here, so replacing its data gives no second AfterOpen, even
             // though the state notice is repeated.
             d.SetData(makePacket({"K", "NOME", "V"}, {}));
         },
         {"state:browse", "~reset", "AfterScroll"}},
        {"empty",
         [](TClientDataSet& d) { d.EmptyDataSet(); },
         {"state:browse", "~reset", "AfterScroll"}},
        {"close", [](TClientDataSet& d) { d.Close(); }, {"state:inactive", "~reset", "AfterClose"}},
    };
    for (const Step& s : steps) {
        // Cleared for each step, so a surplus notice is reported against the step that caused it
        // and not the next one.
        log.clear();
        s.run(ds);
        EXPECT_EQ(log, s.expected) << s.what;
    }
}

TEST_F(RecordSet, WritesOutsideEditOrInsertAreRefused) {
    // Tries both ways of writing, SetAsString and Clear. The first is caught by hand because the
    // message text is checked as well as the type.
    auto expectRefused = [&](const char* when) {
        try {
            ds.FieldByName("NOME").SetAsString("x");
            ADD_FAILURE() << "write accepted " << when;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("não está em edição"))) << e.what();
        }
        EXPECT_THROW(ds.FieldByName("NOME").Clear(), Exception) << when;
    };
    expectRefused("while inactive");
    load();
    expectRefused("while browsing");
    // Post is refused in browse state too; it is not a silent no-op the way Cancel is.
    EXPECT_THROW(ds.Post(), Exception);
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), QString("Arroz"));
    // Refused writes must be silent: no event and no notice since load() cleared the log.
    EXPECT_TRUE(log.isEmpty()) << log.join(",").toStdString();
}

TEST_F(RecordSet, FailingBeforePostKeepsTheEditAndItsValues) {
    load();
    // Replaces the logging handler of the fixture. An exception thrown here is how a handler
    // vetoes a post.
    ds.BeforePost = [](TClientDataSet&) { throw Exception("CSOSN deve ser informado."); };
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("Arroz integral");
    EXPECT_THROW(ds.Post(), Exception);
    // The veto must come before the values are stored: the set stays in edit state with the typed
    // text, so the user can correct it and post again.
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), QString("Arroz integral"));
    // A change is counted only once its post succeeds.
    EXPECT_EQ(ds.GetChangeCount(), 0);
}

TEST_F(RecordSet, NullEmptyAndTheRecordBeingInserted) {
    load();
    // Record 2 has the null V, and the next move reaches record 3 with its empty, non-null NOME.
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("V").IsNull());
    ds.Next();
    EXPECT_FALSE(ds.FieldByName("NOME").IsNull());
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), QString(""));

    // A new record sits before the current one in the view while it is inserted.
    ds.SetRecNo(2);
    // The cursor was on Feijão at position 2. The new record takes position 2, Feijão becomes 3,
    // and the count rises to 4 before anything is posted.
    ds.Insert();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_TRUE(ds.FieldByName("K").IsNull());
    ds.FieldByName("K").SetAsString("09");
    // The unposted "09" is already visible by position, because the view overlays the values of
    // the record being inserted.
    EXPECT_EQ(contents(ds), (QStringList{"01|Arroz|101", "09|~|~", "02|Feijão|~", "03||900"}));
    ds.Post();
    // Without an index the posted record keeps the place it was inserted at.
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(contents(ds), (QStringList{"01|Arroz|101", "09|~|~", "02|Feijão|~", "03||900"}));
}

// Each scenario starts from freshly loaded data. The expected delta is the net effect on each
// record, not a history of its posts, so several posts to one record give at most one change.
TEST_F(RecordSet, ChangeLogAndDeltaOfEachKind) {
    struct Scenario {
        const char* what;
        std::function<void(TClientDataSet&)> run;
        int count;
        // the delta, change by change: "op old>new" with rows as in contents()
        QStringList delta;
    };
    // Writes a field by name. The scenario lambdas hold it by reference, so it must outlive the
    // loop that runs them.
    auto set = [](TClientDataSet& d, const char* f, const char* v) {
        d.FieldByName(f).SetAsString(v);
    };
    const std::vector<Scenario> scenarios = {
        {"modify",
         [&](TClientDataSet& d) {
             d.Edit();
             set(d, "NOME", "Arroz tipo 1");
             d.Post();
         },
         1,
         {"modify 01|Arroz|101>01|Arroz tipo 1|101"}},
        {"insert",
         [&](TClientDataSet& d) {
             d.Append();
             set(d, "K", "04");
             d.Post();
         },
         1,
         {"insert >04|~|~"}},
        {"delete",
         [&](TClientDataSet& d) {
             d.Next();
             d.Delete();
         },
         1,
         {"delete 02|Feijão|~>"}},
        {"insert then modify stays an insert",
         [&](TClientDataSet& d) {
             // After the post the appended record stays current, so the following Edit applies to
             // it and is folded into the pending insert.
             d.Append();
             set(d, "K", "04");
             d.Post();
             d.Edit();
             set(d, "V", "102");
             d.Post();
         },
         1,
         {"insert >04|~|102"}},
        {"modify twice keeps the first old values",
         [&](TClientDataSet& d) {
             // The old side of the change is the loaded row, V 101, and not the intermediate 102.
             // The new side holds the last posted values, here a null.
             d.Edit();
             set(d, "V", "102");
             d.Post();
             d.Edit();
             d.FieldByName("V").Clear();
             d.Post();
         },
         1,
         {"modify 01|Arroz|101>01|Arroz|~"}},
        {"modify then delete sends the original",
         [&](TClientDataSet& d) {
             // Once deleted, the intermediate 102 is of no interest: the delta names the row as it
             // was loaded.
             d.Edit();
             set(d, "V", "102");
             d.Post();
             d.Delete();
         },
         1,
         {"delete 01|Arroz|101>"}},
        {"insert then delete is nothing",
         [&](TClientDataSet& d) {
             // The record was never part of the loaded data, so deleting it removes the pending
             // insert and leaves nothing to send.
             d.Insert();
             set(d, "K", "05");
             d.Post();
             d.Delete();
         },
         0,
         {}},
        {"post without a change is nothing",
         [&](TClientDataSet& d) {
             // NOME is written with the value it already holds. The comparison is by value, so an
             // unchanged record does not enter the log.
             d.Edit();
             set(d, "NOME", "Arroz");
             d.Post();
         },
         0,
         {}},
        {"several records",
         [&](TClientDataSet& d) {
             // Changes to different records keep the order in which they were made: the delete of
             // 03 comes first although 01 precedes it in the view.
             d.Last();
             d.Delete();
             d.First();
             d.Edit();
             set(d, "V", "");
             d.Post();
         },
         2,
         {"delete 03||900>", "modify 01|Arroz|101>01|Arroz|"}},
    };
    for (const Scenario& s : scenarios) {
        // Replacing the data also starts a new change log, so the scenarios do not affect each
        // other.
        load();
        const QStringList before = contents(ds);
        s.run(ds);
        EXPECT_EQ(ds.GetChangeCount(), s.count) << s.what;

        const DeltaPacket delta = ds.GetDelta();
        QStringList got;
        // A negative index means that side has no row: an insert has no old row and a delete has
        // no new one, so the text around ">" is empty there.
        auto text = [&](int64_t r) {
            if (r < 0)
                return QString();
            QStringList v;
            for (int f = 0; f < delta.rows().fieldCount(); ++f)
                v << (delta.rows().isNull(size_t(r), f) ? QStringLiteral("~")
                                                        : delta.rows().text(size_t(r), f));
            return v.join('|');
        };
        // Indexed by the numeric value of the operation, so the order must match DeltaPacket::Op.
        static const char* ops[] = {"insert", "modify", "delete"};
        for (const auto& c : delta.changes())
            got << QStringLiteral("%1 %2>%3").arg(ops[int(c.op)], text(c.oldRow), text(c.newRow));
        EXPECT_EQ(got, s.delta) << s.what;
        // The delta must survive encoding and decoding unchanged, including nulls and the absent
        // old or new rows.
        EXPECT_EQ(PacketCodec::decodeDelta(PacketCodec::encode(delta)), delta) << s.what;

        // Cancelling every pending update gives back the data as loaded, in browse state.
        ds.CancelUpdates();
        EXPECT_EQ(ds.GetChangeCount(), 0) << s.what;
        EXPECT_EQ(ds.State(), TDataSetState::dsBrowse) << s.what;
        EXPECT_EQ(contents(ds), before) << s.what;
    }
}

// Merging accepts the posted changes as the new baseline, so a later CancelUpdates cannot return
// to what was loaded.
TEST_F(RecordSet, MergeMakesChangesPartOfTheData) {
    load();
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("Arroz parboilizado");
    ds.Post();
    ds.Next();
    ds.Delete();
    ds.MergeChangeLog();
    EXPECT_EQ(ds.GetChangeCount(), 0);
    EXPECT_TRUE(ds.GetDelta().empty());
    ds.CancelUpdates();  // nothing pending: nothing goes back
    EXPECT_EQ(contents(ds), (QStringList{"01|Arroz parboilizado|101", "03||900"}));
    // The whole content, as another record set receives it.
    TClientDataSet copy;
    // The receiving set declares no fields, so it takes their names and sizes from the encoded
    // data.
    copy.SetDataJson(ds.GetDataJson());
    EXPECT_EQ(contents(copy), contents(ds));
    // The 50 comes from the field declared in SetUp. The packet that was loaded said 20, so the
    // declared size wins and is the one passed on.
    EXPECT_EQ(copy.FieldByName("NOME").Size(), 50);
}

TEST_F(RecordSet, CancelUpdatesInsideAfterPostWithdrawsThePostedInsert) {
    // What a screen does when the server refuses the change: undo it from the after-post event.
    load();
    // The handler runs while Post is still on the stack. The insert must already be in the change
    // log by then, and Post must cope with its record vanishing before it returns.
    ds.AfterPost = [](TClientDataSet& d) {
        ASSERT_EQ(d.GetChangeCount(), 1);
        d.CancelUpdates();
    };
    ds.Insert();
    ds.FieldByName("K").SetAsString("07");
    ds.Post();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(contents(ds), (QStringList{"01|Arroz|101", "02|Feijão|~", "03||900"}));
    // The insert was made at position 1, and withdrawing it leaves the cursor on the record that
    // is there now.
    EXPECT_EQ(ds.RecNo(), 1);
}

// Withdrawn changes put other data in place without a change of state: the data sources hear
// of it as of a state change. Without changes to withdraw nothing is announced.
TEST_F(RecordSet, WithdrawnChangesAreAnnounced) {
    load();
    ds.Insert();
    ds.FieldByName("K").SetAsString("07");
    ds.Post();
    // Leaves out the entries of the insert and its post, so that index 0 is the first thing
    // CancelUpdates announces.
    log.clear();
    ds.CancelUpdates();
    // value() yields an empty string when the index is out of range, so an empty log fails the
    // comparison instead of stopping the run as at() would.
    EXPECT_EQ(log.value(0), QStringLiteral("state:browse"));
    EXPECT_EQ(log.value(1), QStringLiteral("~reset"));
    log.clear();
    ds.CancelUpdates();
    EXPECT_TRUE(log.isEmpty()) << log.join(u' ').toStdString();
}

TEST_F(RecordSet, BadPacketsAreRefusedAndTheDataStays) {
    load();
    // Moves off the first record: a refused load that reset the cursor to 1 would otherwise go
    // unnoticed.
    ds.Next();
    const QStringList before = contents(ds);
    DataPacket ragged =
        makePacket({"K", "NOME", "V"}, {{QString("01"), QString("x"), QString("y")}});
    // Leaves two cells where one row of three fields needs three.
    ragged.mutableCells().pop_back();
    DataPacket outside =
        makePacket({"K", "NOME", "V"}, {{QString("01"), QString("x"), QString("y")}});
    // Points the second value far beyond the few characters of text the packet holds.
    outside.mutableCells()[1].offset = 1000;
    struct Case {
        const char* what;
        // This member is a loading attempt specific to the case and hides nothing of the fixture's
        // load(), which ran once above.
        std::function<void()> load;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"lacks a declared field",
         [&] {
             ds.SetData(makePacket({"K", "NOME"}, {{QString("9"), QString("z")}}));
         },
         "falta o campo \"V\""},
        {"rows of the wrong length", [&] { ds.SetData(ragged); }, "não têm 3 valores"},
        {"value outside the packet", [&] { ds.SetData(outside); }, "fora dos dados"},
        {"no fields", [&] { ds.SetData(DataPacket()); }, "não tem campos"},
        {"not a packet", [&] { ds.SetDataJson("<html>erro</html>"); }, "JSON malformado"},
        {"a JSON row too short",
         [&] {
             ds.SetDataJson(
                 R"({"fields":[{"name":"K"},{"name":"NOME"},{"name":"V"}],"rows":[["1","2"]]})");
         },
         "têm 2 valores"},
    };
    // A packet has to be checked completely before the old data is touched. After each refusal the
    // rows, cursor, state and log are therefore compared with what they were.
    for (const Case& c : cases) {
        log.clear();
        try {
            c.load();
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(contents(ds), before) << c.what;
        EXPECT_EQ(ds.RecNo(), 2) << c.what;
        EXPECT_EQ(ds.State(), TDataSetState::dsBrowse) << c.what;
        EXPECT_TRUE(log.isEmpty()) << c.what;
    }
}

TEST_F(RecordSet, PacketsBindByNameOrLendTheirFields) {
    // Declared fields find their columns by name, in any order and letter case; extra columns
    // are not part of the record set.
    ds.SetData(makePacket({"v", "EXTRA", "K", "NOME"},
                          {{QString("101"), QString("?"), QString("01"), QString("Arroz")}}));
    // Values come out in the declared order K, NOME, V and not in the packet's order, with "v"
    // matched to V.
    EXPECT_EQ(contents(ds), QStringList{"01|Arroz|101"});
    // The packet handed back is made from the record set's own fields, so EXTRA is gone.
    EXPECT_EQ(ds.GetData().fieldCount(), 3);

    TClientDataSet loose;
    // With no declared fields the set borrows them from the packet, and HasPersistentFields stays
    // false.
    loose.SetDataJson(R"({"fields":[{"name":"CDERRO","size":30}],"rows":[["CSOSN_cad"],[null]]})");
    ASSERT_EQ(loose.FieldCount(), 1);
    EXPECT_FALSE(loose.HasPersistentFields());
    EXPECT_EQ(loose.Fields(0).Size(), 30);
    EXPECT_EQ(loose.FieldByName("cderro").AsString(), QString("CSOSN_cad"));
    EXPECT_EQ(loose.RecordCount(), 2);
    // Borrowed fields last only until the next load: A and B replace CDERRO, and looking up the
    // old name then raises. A reference to a borrowed field should not be kept across loads.
    loose.SetDataJson(R"({"fields":[{"name":"A"},{"name":"B"}],"rows":[["1","2"]]})");
    EXPECT_EQ(loose.FieldCount(), 2);
    EXPECT_EQ(loose.FieldByName("B").AsString(), QString("2"));
    EXPECT_THROW(loose.FieldByName("CDERRO"), Exception);
}

TEST_F(RecordSet, PortugueseOrderingIsStableAndKeepsTheCurrentRecord) {
    ds.SetData(makePacket({"K", "NOME", "V"}, {
                                                  {QString("1"), QString("Zebra"), {}},
                                                  {QString("2"), QString("açúcar"), {}},
                                                  {QString("3"), QString("Abelha"), {}},
                                                  {QString("4"), std::nullopt, {}},
                                                  {QString("5"), QString("ábaco"), {}},
                                                  {QString("6"), QString("Abelha"), {}},
                                                  {QString("7"), QString(""), {}},
                                                  {QString("8"), QString("Ábaco"), {}},
                                                  {QString("9"), QString("avião"), {}},
                                              }));
    // Picks the second of two records named "Abelha", so that following the record through a sort
    // can be told from following its value.
    ds.Locate("K", "6");
    ds.SetIndexFieldNames("NOME");
    QStringList keys;
    // Dereferencing is valid because K has a value in each of these rows.
    for (int r = 0; r < ds.RecordCount(); ++r) keys << *ds.ValueAt(r, 0);
    // Null and empty first in load order; accents and case only break ties; equal names keep
    // their load order.
    EXPECT_EQ(keys, (QStringList{"4", "7", "5", "8", "3", "6", "2", "9", "1"}));
    EXPECT_EQ(ds.FieldByName("K").AsString(), QString("6"));
    // The cursor follows the record and not the position: K 6 sits sixth in this order as well as
    // in the load order.
    EXPECT_EQ(ds.RecNo(), 6);

    // A posted change takes its place in the order; the record stays current.
    ds.Edit();
    // "Bolo" sorts after "avião" and before "Zebra", so the order becomes 4 7 5 8 3 2 9 6 1 and
    // the record moves from position 6 to 8.
    ds.FieldByName("NOME").SetAsString("Bolo");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("K").AsString(), QString("6"));
    EXPECT_EQ(ds.RecNo(), 8);
    ds.CancelUpdates();
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), QString("Abelha"));

    ds.SetIndexFieldNames("");
    // K 1 is first again as it was loaded, while K 6 is still the current record.
    EXPECT_EQ(*ds.ValueAt(0, 0), QString("1"));
    EXPECT_EQ(ds.FieldByName("K").AsString(), QString("6"));
    // An unknown field name is refused instead of leaving the set unsorted.
    EXPECT_THROW(ds.SetIndexFieldNames("NAOEXISTE"), Exception);
}

TEST_F(RecordSet, LocateWithAndWithoutLetterCase) {
    load();
    struct Case {
        const char* value;
        bool caseInsensitive;
        int recNo;  // 0: not found
    };
    // Without the partial option the whole value has to match: "Feij" and "arroz " with its
    // trailing space both miss. Ignoring case also covers accented letters, as "FEIJÃO" shows.
    const Case cases[] = {{"feijão", true, 2},  {"FEIJÃO", true, 2}, {"feijão", false, 0},
                          {"Feijão", false, 2}, {"Feij", true, 0},   {"", false, 3},
                          {"arroz ", true, 0},  {"ARROZ", true, 1},  {"aRRoz", false, 0},
                          {"", true, 3}};
    for (const Case& c : cases) {
        // Starts each search from record 3, so a search that fails can be seen to leave the cursor
        // there.
        ds.Last();
        log.clear();
        const bool found = ds.Locate("NOME", c.value, {c.caseInsensitive, false});
        EXPECT_EQ(found, c.recNo != 0) << c.value;
        EXPECT_EQ(ds.RecNo(), c.recNo ? c.recNo : 3) << c.value;
    }
    // The second option accepts a leading part of the value, here "FEIJ" for "Feijão". The field
    // name is matched without regard to case.
    EXPECT_TRUE(ds.Locate("nome", "FEIJ", {true, true}));
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(RecordSet, RowTextsThroughHandlersWithoutMovingOrFiring) {
    load();
    // The handler reads another field through its record set, as screen handlers do.
    ds.FieldByName("NOME").OnGetText = [this](TField& f, QString& text, bool) {
        // Uses DataSet() to reach another field and RecNo. Both must describe the row being
        // rendered, not the one the cursor is on.
        const QString v = f.DataSet().FieldByName("V").AsString();
        text = f.AsString().isEmpty()
                   ? QStringLiteral("Todos")
                   : f.AsString() + " (" + v + ") #" + QString::number(f.DataSet().RecNo());
    };
    ds.Next();
    log.clear();
    QStringList texts;
    // Rows are counted from 0 here but RecNo from 1, so row 0 makes the handler print "#1".
    for (int r = 0; r < ds.RecordCount(); ++r) texts << ds.DisplayTextAt(r, 1);
    EXPECT_EQ(texts, (QStringList{"Arroz (101) #1", "Feijão () #2", "Todos"}));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.FieldByName("NOME").DisplayText(), QString("Feijão () #2"));
    // Rendering other rows shifts the current record only for the handler; no scroll event or
    // notice may escape, or a grid that repaints on notices would trigger itself.
    EXPECT_TRUE(log.isEmpty()) << log.join(",").toStdString();

    // The record being edited shows its unposted values; the others what is stored.
    ds.Edit();
    ds.FieldByName("V").SetAsString("300");
    EXPECT_EQ(ds.DisplayTextAt(1, 1), QString("Feijão (300) #2"));
    EXPECT_EQ(ds.DisplayTextAt(0, 1), QString("Arroz (101) #1"));
    // A row beyond the end gives an empty text and no exception.
    EXPECT_EQ(ds.DisplayTextAt(9, 1), QString());

    // A handler that raises leaves the cursor where it was.
    ds.Cancel();
    ds.FieldByName("NOME").OnGetText = [](TField&, QString&, bool) { throw Exception("falha"); };
    // The exception reaches the caller, yet the temporary shift to row 0 must be undone on the way
    // out.
    EXPECT_THROW(ds.DisplayTextAt(0, 1), Exception);
    EXPECT_EQ(ds.FieldByName("K").AsString(), QString("02"));

    // A record outside the set (a row of an answer still arriving), open or closed as while
    // its load is under way: the handler sees that record as the current one, and the count
    // given; the set keeps its own.
    ds.FieldByName("NOME").OnGetText = [](TField& f, QString& text, bool) {
        text = f.AsString() + " (" + f.DataSet().FieldByName("V").AsString() + ") #" +
               QString::number(f.DataSet().RecNo()) + "/" +
               QString::number(f.DataSet().RecordCount());
    };
    // Values are given in the order of the declared fields: K, NOME, V.
    const std::vector<std::optional<QString>> arriving = {QString("09"), QString("Sal"),
                                                          std::nullopt};
    // The arguments are the values, the row counted from 0, the total count and the field. Row 4
    // of 7 is therefore seen by the handler as "#5/7".
    EXPECT_EQ(ds.DisplayTextOf(arriving, 4, 7, 1), QString("Sal () #5/7"));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.Close();
    EXPECT_EQ(ds.DisplayTextOf(arriving, 4, 7, 1), QString("Sal () #5/7"));
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(RecordSet, DisabledControlsGetOneNoticeAtTheEnd) {
    load();
    ds.DisableControls();
    // Disabling is counted, so two calls need two EnableControls before listeners hear anything.
    ds.DisableControls();
    ds.Next();
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("Feijão preto");
    ds.Post();
    ds.Delete();
    // Only the first of the two matching calls: notices are still held back, which the next check
    // confirms by finding no "~" entry.
    ds.EnableControls();
    // State notices and events still run; data notices wait for the last EnableControls.
    EXPECT_EQ(log, (QStringList{"AfterScroll", "BeforeEdit", "state:edit", "AfterEdit",
                                "BeforePost", "state:browse", "AfterPost", "BeforeDelete",
                                "AfterDelete", "AfterScroll"}));
    log.clear();
    ds.EnableControls();
    // The scroll, field, record and delete notices are collapsed into a single "~reset", since
    // listeners have to read everything again anyway.
    EXPECT_EQ(log, QStringList{"~reset"});
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(RecordSet, UpdateDataRunsBeforeBeforePost) {
    load();
    // A data-aware control flushes what the user typed when the record is posted.
    src.addUpdateListener([this] { ds.FieldByName("NOME").SetText("digitado"); });
    // Records the value visible to the handler, which shows whether the control's text arrived in
    // time.
    ds.BeforePost = [this](TClientDataSet& d) {
        log << "BeforePost:" + d.FieldByName("NOME").AsString();
    };
    ds.Edit();
    // Removes the entries of Edit, so the first one left belongs to Post.
    log.clear();
    ds.Post();
    // The flush has to come first. Otherwise a validating BeforePost handler would judge the old
    // value, and the typed text would miss the post.
    EXPECT_EQ(log.first(), QString("~field:NOME"));
    EXPECT_TRUE(log.contains("BeforePost:digitado"));
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), QString("digitado"));
}

TEST_F(RecordSet, FieldTextsWithMaskAndHandlers) {
    load();
    TField& v = ds.FieldByName("K");
    // The mask affects only presentation: the stored "01" is shown as "0.1", both for display and
    // for editing.
    v.SetEditMask("9.9;0; ");
    EXPECT_EQ(v.DisplayText(), QString("0.1"));
    EXPECT_EQ(v.GetEditText(), QString("0.1"));
    TField& nome = ds.FieldByName("NOME");
    // SetText hands the typed text to this handler, which decides what is stored. It writes with
    // SetAsString, because SetText would call the handler again.
    nome.OnSetText = [](TField& f, const QString& t) { f.SetAsString(t.left(3)); };
    ds.Edit();
    nome.SetText("Arroz integral");
    EXPECT_EQ(nome.AsString(), QString("Arr"));
    ds.Last();  // moving posts the edit
    EXPECT_EQ(ds.GetChangeCount(), 1);
    EXPECT_EQ(ds.FieldByName("V").DisplayText(), QString("900"));
}

TEST(RecordSetLifetime, SourcesOutliveTheirDataSet) {
    TDataSource src;
    int notices = 0;
    src.addListener([&](TDataSource::Notice, TField*) { ++notices; });
    {
        // The inner scope destroys the data set while the source is still alive and attached to
        // it.
        TClientDataSet ds;
        ds.AddField("A", 1);
        src.SetDataSet(&ds);
        ds.CreateDataSet();
        EXPECT_EQ(ds.IsEmpty(), true);
        // An open but empty set has no current record, which is reported as position 0.
        EXPECT_EQ(ds.RecNo(), 0);
    }
    // The dying data set must detach itself from its sources, or they would keep a dangling
    // pointer.
    EXPECT_EQ(src.DataSet(), nullptr);
    // Taken after the destruction, so notices sent while the set was closing do not count.
    const int before = notices;
    TClientDataSet other;
    other.AddField("A", 1);
    other.CreateDataSet();
    EXPECT_EQ(notices, before);  // the old data set's successor knows nothing of the source
}

}  // namespace

namespace {

TEST(RecordSetLarge, CancelUpdatesRestoresManyChangesOnASortedSet) {
    // More records than one block of the order, sorted, with changes all over it.
    TClientDataSet ds;
    ds.AddField("K", 6);
    ds.AddField("NOME", 20);
    std::vector<Row> rows;
    // Since 7919 and 1000 share no factor, the 6000 rows use each number from 0 to 999 six times,
    // in scattered order: row 1 gets "nome 0919". Padding to four digits makes text order equal
    // numeric order, and the repeats test the order of equal names.
    for (int i = 0; i < 6000; ++i)
        rows.push_back({QString::number(i),
                        QStringLiteral("nome %1").arg((i * 7919) % 1000, 4, 10, QLatin1Char('0'))});
    ds.SetData(makePacket({"K", "NOME"}, rows));
    ds.SetIndexFieldNames("NOME");
    const QStringList before = contents(ds);
    for (int i = 0; i < 40; ++i) {
        // Spreads the changes over the whole set and stays within 1 to RecordCount: round 0 uses
        // record 1, round 1 record 998. The count is read anew because inserts and deletes change
        // it.
        ds.SetRecNo(1 + (i * 997) % ds.RecordCount());
        switch (i % 3) {
            case 0:
                ds.Delete();
                break;
            case 1:
                ds.Insert();
                ds.FieldByName("K").SetAsString(QStringLiteral("n%1").arg(i));
                ds.FieldByName("NOME").SetAsString(
                    QStringLiteral("nome %1").arg(i * 13 % 1000, 4, 10, QLatin1Char('0')));
                ds.Post();
                break;
            default:
                ds.Edit();
                // Sorts after all the "nome" values, so each edit moves its record from the middle
                // to the end.
                ds.FieldByName("NOME").SetAsString("zzz");
                ds.Post();
                break;
        }
    }
    // The 40 rounds can leave fewer than 40 changes, because touching a record that was already
    // changed folds into its existing entry.
    EXPECT_GT(ds.GetChangeCount(), 30);
    // Posted records took their sorted places.
    QStringList names;
    for (int r = 0; r < ds.RecordCount(); ++r) names << *ds.ValueAt(r, 1);
    QStringList sorted = names;
    // Plain string comparison agrees with the record set's ordering here because these names are
    // lower-case ASCII letters, spaces and digits.
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    ds.CancelUpdates();
    // Covers the order among equal names too: a restored record must return to its exact place,
    // not just next to its equals.
    EXPECT_EQ(contents(ds).join('\n').toStdString(), before.join('\n').toStdString());

    // Reordered while changes were pending: going back keeps the new ordering.
    ds.SetRecNo(10);
    // The delete is made under the sorted order and undone under the load order, so the record has
    // to come back by its load position.
    ds.Delete();
    ds.SetIndexFieldNames("");
    ds.CancelUpdates();
    EXPECT_EQ(ds.RecordCount(), 6000);
    EXPECT_EQ(*ds.ValueAt(0, 0), QString("0"));
    EXPECT_EQ(*ds.ValueAt(5999, 0), QString("5999"));
}

}  // namespace

TEST_F(RecordSet, DescendingOrderKeepsEqualsInLoadOrderAndPlacesPostedRecords) {
    ds.SetData(makePacket({"K", "NOME", "V"}, {{QString("1"), QString("Bia"), {}},
                                               {QString("2"), QString("Ana"), {}},
                                               {QString("3"), QString("Bia"), {}},
                                               {QString("4"), QString("Duda"), {}}}));
    // Descending reverses the comparison of values but not the tie-break: the two Bia records
    // remain 1 before 3.
    ds.SetIndexFieldNames("NOME", true);
    EXPECT_TRUE(ds.IndexDescending());
    EXPECT_EQ(contents(ds), (QStringList{"4|Duda|~", "1|Bia|~", "3|Bia|~", "2|Ana|~"}));
    // The new record starts at the end of the view. It is the post that moves it to its sorted
    // place.
    ds.Append();
    ds.FieldByName("K").SetAsString("5");
    ds.FieldByName("NOME").SetAsString("Carla");
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 2);  // between Duda and Bia
    // Ascending again by the same names.
    ds.SetIndexFieldNames("NOME");
    EXPECT_FALSE(ds.IndexDescending());
    EXPECT_EQ(*ds.ValueAt(0, 1), QString("Ana"));
}

// The filter narrows what every operation sees, and gives back the whole data when it goes.
TEST_F(RecordSet, FilterShowsOnlyAcceptedRecordsForEveryOperation) {
    ds.SetData(makePacket({"K", "NOME", "V"}, {{QString("1"), QString("Ana"), {}},
                                               {QString("2"), QString("Bia"), {}},
                                               {QString("3"), QString("Anita"), {}},
                                               {QString("4"), QString("Carlos"), {}}}));
    // Makes a record current that the filter is about to hide.
    ds.Locate("K", "2");
    QString wanted = "An";
    // Holds the wanted text by reference. Changing the variable does nothing by itself; the
    // records are tested again when Refilter is called.
    ds.OnFilterRecord = [&wanted](TClientDataSet& d) {
        return d.FieldByName("NOME").AsString().startsWith(wanted);
    };
    log.clear();
    ds.SetFiltered(true);
    EXPECT_EQ(contents(ds), (QStringList{"1|Ana|~", "3|Anita|~"}));
    // The current record was filtered out: the first shown one is current.
    EXPECT_EQ(ds.FieldByName("K").AsString(), QString("1"));
    EXPECT_TRUE(log.contains("~reset") && log.contains("AfterScroll"))
        << log.join(",").toStdString();
    // The exported packet holds the two shown records, not all four that are loaded.
    EXPECT_EQ(ds.GetData().rowCount(), 2u);
    EXPECT_FALSE(ds.Locate("K", "2"));
    ds.Last();
    EXPECT_EQ(ds.RecNo(), 2);

    // Edit and delete act on the records shown; the change log is the real one.
    ds.Edit();
    // The new name still starts with "An", so the record stays in view. The change is then merged
    // so that the following delete is the only one pending.
    ds.FieldByName("NOME").SetAsString("Anita Maria");
    ds.Post();
    ds.MergeChangeLog();
    ds.First();
    ds.Delete();
    ASSERT_EQ(ds.GetChangeCount(), 1);
    EXPECT_EQ(ds.GetDelta().changes().front().op, DeltaPacket::Op::Delete);
    ds.MergeChangeLog();
    EXPECT_EQ(contents(ds), (QStringList{"3|Anita Maria|~"}));

    // Another text, then no filter: every record that was not deleted, in the current order.
    wanted = "C";
    ds.Refilter();
    EXPECT_EQ(contents(ds), (QStringList{"4|Carlos|~"}));
    // Sorting while one record is shown must still order the hidden ones, which appear in this
    // order as soon as the filter goes.
    ds.SetIndexFieldNames("NOME", true);
    ds.SetFiltered(false);
    // K 1 does not return: its deletion was merged and is final. K 3 returns with its merged name.
    EXPECT_EQ(contents(ds), (QStringList{"4|Carlos|~", "2|Bia|~", "3|Anita Maria|~"}));
}

// The order a refilter shows is kept between refilters and follows the posts: inserted
// records and changed index values take their place among the others (equals by load order
// then insertion), ascending and descending, as a fresh ordering of the same records would.
TEST_F(RecordSet, RefiltersKeepTheIndexOrderThroughInsertsAndChangedKeys) {
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        // The handler of the previous round refers to that round's own "all", which no longer
        // exists. It has to be removed before anything can run the filter again.
        ds.OnFilterRecord = nullptr;
        ds.SetFiltered(false);
        ds.SetData(makePacket({"K", "NOME", "V"}, {{QString("1"), QString("Bia"), {}},
                                                   {QString("2"), QString("Ana"), {}},
                                                   {QString("3"), QString("Duda"), {}},
                                                   {QString("4"), QString("Bia"), {}}}));
        ds.SetIndexFieldNames("NOME", descending);
        // Switches the filter between accepting everything and rejecting "Ana", without replacing
        // the handler.
        bool all = true;
        ds.OnFilterRecord = [&all](TClientDataSet& d) {
            return all || d.FieldByName("NOME").AsString() != "Ana";
        };
        ds.SetFiltered(true);
        // The new Bia must sort behind the loaded one. K 3 then changes from Duda to Ava, which
        // moves it across the order, and K 1 is deleted. Together they cover a key added, changed
        // and removed.
        ds.Append();
        ds.FieldByName("K").SetAsString("5");
        ds.FieldByName("NOME").SetAsString("Bia");
        ds.Post();
        ASSERT_TRUE(ds.Locate("K", "3"));
        ds.Edit();
        ds.FieldByName("NOME").SetAsString("Ava");
        ds.Post();
        ASSERT_TRUE(ds.Locate("K", "1"));
        ds.Delete();
        const QStringList ascending{"2|Ana|~", "3|Ava|~", "4|Bia|~", "5|Bia|~"};
        QStringList want = ascending;
        // This is not the ascending list reversed: 4 stays before 5 because equal names keep their
        // load and insertion order.
        if (descending)
            want = {"4|Bia|~", "5|Bia|~", "3|Ava|~", "2|Ana|~"};
        ds.Refilter();
        EXPECT_EQ(contents(ds), want);
        all = false;
        ds.Refilter();
        want.removeAll("2|Ana|~");
        EXPECT_EQ(contents(ds), want);
        // What a refilter starts from, as ids of the same records.
        QStringList candidates;
        // These are record ids and not view positions. ReadRecord makes the record current just
        // for the callback, so hidden ones can be read as well.
        for (uint32_t id : ds.FilterCandidates()) {
            ds.ReadRecord(int(id), [&] { candidates << ds.FieldByName("K").AsString(); });
        }
        // K 2 is among the candidates although the filter is hiding it at this point. K 1, which
        // was deleted, is not.
        EXPECT_EQ(candidates, descending ? QStringList({"4", "5", "3", "2"})
                                         : QStringList({"2", "3", "4", "5"}));
        // Shown by its owner: the same records, a deleted one left out.
        ds.ShowFiltered(ds.FilterCandidates());
        // The ids are shown as given without asking the handler: Ana counts as the fourth record
        // even though the filter would reject it.
        EXPECT_EQ(ds.RecordCount(), 4);
        all = true;
        ds.SetFiltered(false);
        EXPECT_EQ(contents(ds), descending
                                    ? QStringList({"4|Bia|~", "5|Bia|~", "3|Ava|~", "2|Ana|~"})
                                    : ascending);
    }
}

TEST_F(RecordSet, FilterHoldsAcrossLoadsAndCancelledChanges) {
    // A record shows when its V is "1", so of the three loaded below, K 2 is hidden.
    ds.OnFilterRecord = [](TClientDataSet& d) { return d.FieldByName("V").AsString() == "1"; };
    ds.SetFiltered(true);  // closed: nothing to do yet
    ds.SetData(makePacket({"K", "NOME", "V"}, {{QString("1"), QString("a"), QString("1")},
                                               {QString("2"), QString("b"), QString("2")},
                                               {QString("3"), QString("c"), QString("1")}}));
    EXPECT_EQ(ds.RecordCount(), 2);
    // A refused deletion comes back; a refused insert goes; hidden records stay hidden.
    ds.Delete();
    ds.Append();
    ds.FieldByName("K").SetAsString("4");
    ds.FieldByName("V").SetAsString("1");
    ds.Post();
    EXPECT_EQ(contents(ds), (QStringList{"3|c|1", "4|~|1"}));
    // Undoes both changes and applies the filter to the result: K 1 returns, K 4 disappears and K
    // 2 remains hidden.
    ds.CancelUpdates();
    EXPECT_EQ(contents(ds), (QStringList{"1|a|1", "3|c|1"}));
    ds.SetFiltered(false);
    // All three loaded records are back, and the withdrawn insert left no trace among the hidden
    // ones.
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(RecordSet, AFilterThatRaisesShowsItsRecordsAndReportsOnce) {
    load();
    // Fails on whichever record is tested first, so no record gets a verdict.
    ds.OnFilterRecord = [](TClientDataSet&) -> bool { throw Exception("falhou"); };
    EXPECT_THROW(ds.SetFiltered(true), Exception);
    // A failing filter must not make data disappear: the caller gets the exception, and the set
    // stays open with all three records in view.
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}
