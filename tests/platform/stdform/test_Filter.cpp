// The filter box of the standard form over a record set: what it shows after every key of a
// text typed and erased (accents and letter case ignored, the grid's columns only, the screen's
// own condition combined), after a record changes or the data are loaded again while filtered,
// searched at once and in slices between events, ordered by load or by a column. Every step is
// compared with the records that contain the text, found by reading each one.
#include "../ui/UiFixture.h"
#include "DataPacket.h"
#include "IncrementalFilter.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TField.h"
#include "TLabel.h"
#include "TextSearch.h"
#include "TfrmPadrao.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QTest>

namespace {

// A screen with a condition of its own: when onlySim is set, only the records flagged "S".
class TfrmFiltro : public TfrmPadrao {
public:
    using TfrmPadrao::TfrmPadrao;
    bool onlySim = false;
    bool ScreenFilterActive() const override { return onlySim; }
    bool ScreenFilterAccepts(TClientDataSet& ds) const override {
        return !onlySim || ds.FieldByName("FLAG").AsString() == "S";
    }
};

struct Person {
    const char* code;
    const char* name;
    const char* city;
    const char* flag;
    const char* note;  // a field the grid does not show: never matched
};

const Person kPeople[] = {
    {"101", "São Paulo", "Santos", "S", "feijão"},
    {"102", "SAO BENTO", "Óbidos", "N", ""},
    {"103", "Feijão", "Caeté", "S", ""},
    {"104", "feijoada", "Itu", "N", ""},
    {"105", "Açaí", "Belém", "S", ""},
    {"106", "acai berry", "Natal", "N", ""},
    {"107", "", "Recife", "S", ""},  // shown as "Todos"
    {"108", "Cabeça", "São Luís", "N", ""},
    {"109", "Pão de Açúcar", "Rio", "S", ""},
    {"110", "Paço", "Olinda", "N", ""},
    {"111", "Sao Jose", "Rio", "S", ""},
};

DataPacket peoplePacket(const std::vector<Person>& people) {
    DataPacket p({{"CODIGO", 3}, {"NOME", 40}, {"CIDADE", 40}, {"FLAG", 1}, {"NOTA", 40}});
    for (const Person& person : people) {
        const size_t row = p.appendRow();
        p.setValue(row, 0, QString::fromUtf8(person.code));
        p.setValue(row, 1, QString::fromUtf8(person.name));
        p.setValue(row, 2, QString::fromUtf8(person.city));
        p.setValue(row, 3, QString::fromUtf8(person.flag));
        p.setValue(row, 4, QString::fromUtf8(person.note));
    }
    return p;
}

struct Mode {
    bool sliced;        // every search in slices between events
    const char* index;  // the order of the records ("": load order)
};

class FilterTest : public UiFixture, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ds.AddField("CODIGO", 3, "Código");
        ds.AddField("NOME", 40, "Nome");
        ds.AddField("CIDADE", 40, "Cidade");
        ds.AddField("FLAG", 1, "Flag");
        ds.AddField("NOTA", 40, "Nota", false);
        // Texts composed by handlers, as screens do: an empty name reads "Todos" while the set
        // holds records, the flag reads as a word.
        ds.FieldByName("NOME").OnGetText = [this](TField& f, QString& text, bool) {
            text = f.AsString().isEmpty() && !ds.IsEmpty() ? QStringLiteral("Todos") : f.AsString();
        };
        ds.FieldByName("FLAG").OnGetText = [](TField& f, QString& text, bool) {
            text = f.AsString() == "S" ? QStringLiteral("Sim") : QString::fromUtf8("Não");
        };
        ds.SetData(peoplePacket({std::begin(kPeople), std::end(kPeople)}));
        form = TApplication::CreateForm<TfrmFiltro>(nullptr);
        if (GetParam().sliced)
            form->Filter().SetSliceThreshold(0);
        form->dtsPadrao->SetDataSet(&ds);
        if (*GetParam().index)
            ds.SetIndexFieldNames(QString::fromLatin1(GetParam().index));
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiFixture::TearDown();
    }

    void type(const QString& text) {
        form->edtFiltro->SetText(text);
        settle();
    }
    // Runs the events until no search is under way (one held back by an edit waits for it).
    void settle() {
        auto busy = [this] {
            return form->Filter().Pending() ||
                   (form->Filter().Waiting() && ds.State() == TDataSetState::dsBrowse);
        };
        for (int i = 0; i < 10000 && busy(); ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(busy());
    }
    void conditionOn(bool on) {
        form->onlySim = on;
        form->ScreenFilterChanged();
        settle();
    }

    // The codes shown, in order.
    QStringList shown() const {
        QStringList codes;
        for (int row = 0; row < ds.RecordCount(); ++row)
            codes << ds.DisplayTextAt(row, ds.FieldByName("CODIGO").Index());
        return codes;
    }
    // What the box must show: of every record in the order of the unfiltered set, those whose
    // texts in the grid's columns contain the typed text, read record by record.
    QStringList expected(const QString& typed) {
        const QString needle = FoldForSearch(typed.trimmed());
        QStringList codes;
        for (uint32_t id : ds.FilterCandidates()) {
            bool match = false, accepted = true;
            ds.ReadRecord(int(id), [&] {
                for (const char* name : {"CODIGO", "NOME", "CIDADE", "FLAG"})
                    match = match || ContainsFolded(ds.FieldByName(name).DisplayText(), needle);
                accepted = form->ScreenFilterAccepts(ds);
                codes << ds.FieldByName("CODIGO").AsString();
            });
            if (!match || !accepted)
                codes.removeLast();
        }
        return codes;
    }
    void check(const QString& typed) {
        const QStringList want = expected(typed);
        EXPECT_EQ(shown(), want) << "typed \"" << typed.toStdString() << "\"";
        EXPECT_EQ(form->lblRegistros->Caption(),
                  want.size() == 1 ? QStringLiteral("1 registro")
                                   : QStringLiteral("%1 registros").arg(want.size()))
            << typed.toStdString();
    }
    // Typed key by key, then erased key by key, checked after every key.
    void typeAndErase(const QString& text) {
        for (int n = 1; n <= text.size(); ++n) {
            type(text.left(n));
            check(text.left(n));
        }
        for (int n = text.size() - 1; n >= 0; --n) {
            type(text.left(n));
            check(text.left(n));
        }
    }

    TClientDataSet ds{"cdsPessoas"};
    QPointer<TfrmFiltro> form;
};

TEST_P(FilterTest, EveryKeyOfATextTypedAndErasedShowsTheRecordsThatContainIt) {
    for (const char* text :
         {"sao", "FEIJ", "açaí", "ão", "nao", "todos", "10", "rio", "x y", "São Luís", "pao de"})
        typeAndErase(QString::fromUtf8(text));
    // A few results spelled out, so that the comparison itself is held to something.
    type("sao");
    const QStringList sao = shown();
    EXPECT_EQ(QSet<QString>(sao.begin(), sao.end()), (QSet<QString>{"101", "102", "108", "111"}));
    type("feijão");  // the hidden note of 101 does not count
    EXPECT_EQ(shown(), QStringList{"103"});
    type("todos");
    EXPECT_EQ(shown(), QStringList{"107"});
    type("");
    EXPECT_EQ(ds.RecordCount(), int(std::size(kPeople)));
    EXPECT_FALSE(ds.Filtered());
}

TEST_P(FilterTest, TheScreensConditionCombinesWithTheText) {
    type("a");
    check("a");
    conditionOn(true);
    check("a");
    typeAndErase("ao");  // with the condition, from nothing typed
    type("a");
    check("a");
    type("");
    check("");
    EXPECT_EQ(ds.RecordCount(), 6);  // the condition alone
    conditionOn(false);
    check("");
    EXPECT_EQ(ds.RecordCount(), int(std::size(kPeople)));
}

// A record posted while filtered stays shown until the next key, which sees its new texts; the
// results of the texts typed before are not reused for it.
TEST_P(FilterTest, ARecordChangedWhileFilteredIsSearchedWithItsNewTexts) {
    type("fei");
    check("fei");
    ASSERT_TRUE(ds.Locate("CODIGO", "104"));
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("Pizza");
    ds.Post();
    EXPECT_EQ(shown(), (QStringList{"103", "104"}));  // as posted, until the filter runs again
    type("feij");
    check("feij");
    type("fei");
    check("fei");
    type("");
    type("piz");
    check("piz");
    EXPECT_EQ(shown(), QStringList{"104"});
    // A new record before the shown one (where a refilter does not put it in load order),
    // then the text erased and typed again.
    ds.Insert();
    ds.FieldByName("CODIGO").SetAsString("112");
    ds.FieldByName("NOME").SetAsString("Pizzaria");
    ds.FieldByName("FLAG").SetAsString("S");
    ds.Post();
    type("pizz");
    check("pizz");
    typeAndErase("pizz");
    // Deleting a shown record: it stays gone when an earlier text's result comes back.
    type("p");
    ASSERT_TRUE(ds.Locate("CODIGO", "109"));
    ds.Delete();
    typeAndErase("pa");
}

// The data loaded again while filtered are filtered by the record set itself; the next keys
// start from what it shows, and the results from before the load are not reused.
TEST_P(FilterTest, AReloadWhileFilteredShowsTheNewRecordsAndTheNextKeysSearchThem) {
    type("sa");
    check("sa");
    std::vector<Person> more(std::begin(kPeople), std::end(kPeople));
    more.push_back({"120", "Saúde", "Sabará", "S", ""});
    more.erase(more.begin());  // 101 gone
    ds.SetData(peoplePacket(more));
    check("sa");
    typeAndErase("sau");
    type("s");
    check("s");
    // Typed while the record set is closed: the next load shows what the box holds.
    ds.Close();
    type("bel");
    conditionOn(true);
    ds.SetData(peoplePacket(more));
    check("bel");
    EXPECT_EQ(shown(), QStringList{"105"});
    typeAndErase("belem");
}

// Keys typed before a search ends: the newest text is the one shown; a record being edited
// when a search ends gets it once the record is posted.
TEST_P(FilterTest, TheNewestTextWinsAndAnEditHoldsTheResultBack) {
    form->edtFiltro->SetText("s");
    form->edtFiltro->SetText("sa");
    form->edtFiltro->SetText("sao");
    settle();
    check("sao");
    form->edtFiltro->SetText("zzz");
    form->edtFiltro->SetText("");
    settle();
    check("");

    form->edtFiltro->SetText("ca");
    ds.First();
    ds.Edit();  // while the search may be under way
    settle();
    ds.FieldByName("CIDADE").SetAsString("Cachoeira");
    ds.Post();
    settle();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    // What a search that ran over the posted record shows; the record itself may stay shown
    // as posted when the search ended before the post.
    const QStringList want = expected("ca");
    const QStringList got = shown();
    for (const QString& code : want) EXPECT_TRUE(got.contains(code)) << code.toStdString();
    type("cac");
    check("cac");
}

INSTANTIATE_TEST_SUITE_P(Modes, FilterTest,
                         ::testing::Values(Mode{false, ""}, Mode{true, ""}, Mode{false, "NOME"},
                                           Mode{true, "CIDADE"}),
                         [](const ::testing::TestParamInfo<Mode>& mode) {
                             return std::string(mode.param.sliced ? "Sliced" : "AtOnce") +
                                    (*mode.param.index ? std::string("By") + mode.param.index
                                                       : std::string("InLoadOrder"));
                         });

}  // namespace
