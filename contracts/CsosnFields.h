#pragma once

#include "DataPacket.h"

#include <QString>
#include <QStringList>
#include <vector>

// The fields of an assignment as the screen's record set holds them, in packet order, with
// their sizes in characters; and the CSOSN codes that the store accepts.
namespace CsosnFields {

enum Index {
    IDCHECK,
    NRINCIDCSOSN,
    IDENTSAICSOSN,
    IDENTRSAIDOP,
    CDTIPOOPER,
    CDEMPRESA,
    CDINSCESTA,
    CDARVPROD,
    CDPRODUTO,
    NMPRODUTO,
    CDFISCOPERSN,
    CDGRUPOFISC,
    DSGRUPOFISC,
    IDCSOSNINTEREST,
    GRUPOFISC,
    IDINTEREST,
    Count
};

const std::vector<PacketField>& packetFields();
const QString& name(int index);
int size(int index);
// -1 when the name is not one of the sixteen.
int indexOf(const QString& name);

// 101 102 103 201 202 203 300 400 500 900.
const QStringList& validCodes();

// The answer of SetCSOSN: fields [CDERRO size 20], one row per error code.
DataPacket errorPacket(const QStringList& codes = {});

}  // namespace CsosnFields
