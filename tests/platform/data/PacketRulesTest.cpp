// The host reads packets and the server reads deltas, each with its own parser: the same field
// list and rows are refused by both, in the same words, or taken by both alike.
#include "Exception.h"
#include "PacketCodec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    const char* fields;             // the "fields" member's JSON
    std::vector<const char*> rows;  // each row's JSON
    const char* refusal;            // part of the message; nullptr: both take it
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// {"fields": F, "rows": [row, ...]}
std::string packetOf(const Case& c) {
    std::string json = std::string(R"({"fields":)") + c.fields + R"(,"rows":[)";
    for (size_t i = 0; i < c.rows.size(); ++i) json += (i ? "," : "") + std::string(c.rows[i]);
    return json + "]}";
}

// {"fields": F, "changes": [{"op":"insert","new":row}, ...]}
std::string deltaOf(const Case& c) {
    std::string json = std::string(R"({"fields":)") + c.fields + R"(,"changes":[)";
    for (size_t i = 0; i < c.rows.size(); ++i)
        json += (i ? "," : "") + std::string(R"({"op":"insert","new":)") + c.rows[i] + "}";
    return json + "]}";
}

template <typename Decode>
QString refusalOf(Decode decode) {
    try {
        decode();
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

class PacketRulesTest : public ::testing::TestWithParam<Case> {};

TEST_P(PacketRulesTest, PacketAndDeltaAreJudgedAlike) {
    const Case& c = GetParam();
    const std::string packet = packetOf(c), delta = deltaOf(c);
    const QString packetRefusal = refusalOf([&] { PacketCodec::decodePacket(packet); });
    const QString deltaRefusal = refusalOf([&] { PacketCodec::decodeDelta(delta); });
    EXPECT_EQ(packetRefusal, deltaRefusal) << packet << "\n" << delta;
    if (c.refusal) {
        EXPECT_TRUE(packetRefusal.startsWith(u"Pacote de dados inválido: "))
            << packetRefusal.toStdString();
        EXPECT_TRUE(packetRefusal.contains(QString::fromUtf8(c.refusal)))
            << packetRefusal.toStdString();
        return;
    }
    ASSERT_TRUE(packetRefusal.isEmpty()) << packetRefusal.toStdString();
    const DataPacket read = PacketCodec::decodePacket(packet);
    EXPECT_EQ(PacketCodec::decodeDelta(delta).rows(), read);
}

const Case kCases[] = {
    {"Taken", R"([{"name":"A","size":0},{"name":"B"}])", {R"(["x",null])", R"(["",""])"}, nullptr},
    {"NoRows", R"([{"name":"A","size":1073741824}])", {}, nullptr},
    {"FieldsNotAList", R"({"name":"A"})", {}, "\"fields\" deve ser uma lista, veio objeto."},
    {"FieldNotAnObject", R"(["A"])", {}, "Cada campo deve ser um objeto, veio texto."},
    {"NameNotText", R"([{"name":5}])", {}, "O nome do campo deve ser um texto, veio número."},
    {"NoName", R"([{"size":2}])", {}, "o campo 1 não tem nome."},
    {"EmptyName", R"([{"name":"A"},{"name":""}])", {}, "o campo 2 não tem nome."},
    {"NameTwice", R"([{"name":"A"},{"name":"A"}])", {}, "o campo \"A\" aparece mais de uma vez."},
    {"SizeText", R"([{"name":"A","size":"2"}])", {}, "o tamanho do campo deve ser um número."},
    {"SizeNegative", R"([{"name":"A","size":-1}])", {}, "deve ser um inteiro não negativo."},
    {"SizeFraction", R"([{"name":"A","size":2.5}])", {}, "deve ser um inteiro não negativo."},
    {"SizeTooLarge",
     R"([{"name":"A","size":1073741825}])",
     {},
     "deve ser um inteiro não negativo."},
    {"RowNotAList",
     R"([{"name":"A"}])",
     {R"("x")"},
     "Cada registro deve ser uma lista, veio texto."},
    {"ValueNumber",
     R"([{"name":"A"}])",
     {"[12]"},
     "o valor 1 do registro 1 deve ser texto ou nulo, veio número."},
    {"ValueBoolean",
     R"([{"name":"A"},{"name":"B"}])",
     {R"(["x","y"])", R"(["x",true])"},
     "o valor 2 do registro 2 deve ser texto ou nulo, veio lógico."},
    {"RowsOfTwoWidths",
     R"([{"name":"A"},{"name":"B"}])",
     {R"(["x","y"])", R"(["z"])"},
     "o registro 2 tem 1 valores, esperados 2."},
    {"RowsWiderThanFields",
     R"([{"name":"A"}])",
     {R"(["x","y"])"},
     "os registros têm 2 valores, mas o pacote tem 1 campos."},
    {"RowsWithoutFields", "[]", {"[]"}, "há registros, mas nenhum campo."},
};

std::string caseName(const ::testing::TestParamInfo<Case>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketRulesTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
