#include "CallFailure.h"

#include "Exception.h"
#include "StoreError.h"

#include <exception>

CallFailure classifyCurrentException() {
    using Outcome = ServerMetrics::Outcome;
    CallFailure f;
    try {
        throw;
    } catch (const RpcFault& fault) {
        f.ended = Outcome::ProtocolError;
        f.code = fault.code;
        f.message = fault.message;
        f.data = fault.data;
        f.unauthenticated = fault.unauthenticated;
        f.logLine = QStringLiteral("erro %1: %2").arg(fault.code).arg(fault.message);
    } catch (const AnswerAbandoned& abandoned) {
        f.ended = Outcome::Ok;
        f.abandoned = true;
        f.logLine = QStringLiteral(
                        "ok, %1 registros lidos; resposta interrompida: o cliente "
                        "não a recebeu inteira")
                        .arg(abandoned.rows);
    } catch (const StoreError& e) {
        // The database answers a call it cannot serve with its own message.
        f.ended = Outcome::DatabaseError;
        f.message = e.message();
        f.logLine = QStringLiteral("falha: %1 (%2)").arg(e.message(), e.detail());
    } catch (const Exception& e) {
        f.ended = Outcome::Refused;
        f.message = e.message();
        f.logLine = QStringLiteral("falha: %1").arg(e.message());
    } catch (const std::exception& e) {
        f.message = QStringLiteral("Erro interno do servidor de aplicação.");
        f.logLine = QStringLiteral("falha interna: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        f.message = QStringLiteral("Erro interno do servidor de aplicação.");
        f.logLine = QStringLiteral("falha interna: exceção desconhecida");
    }
    return f;
}
