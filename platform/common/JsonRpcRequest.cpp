/*
 * Builds the call by appending to one string: the constructor writes everything up to the open
 * params bracket, each parameter method has next() put a comma before all but the first, and
 * take() closes the text and moves it out, so it must come last.
 */
#include "JsonRpcRequest.h"

#include "PacketCodec.h"

JsonRpcRequest::JsonRpcRequest(const QString& method, long long id)
    : body_("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":") {
    const QByteArray name = method.toUtf8();
    PacketCodec::appendJsonString(body_, std::string_view(name.constData(), size_t(name.size())));
    body_ += ",\"params\":[";
}

void JsonRpcRequest::next() {
    if (!first_)
        body_ += ',';
    first_ = false;
}

JsonRpcRequest& JsonRpcRequest::text(const QString& value) {
    const QByteArray bytes = value.toUtf8();
    return utf8(std::string_view(bytes.constData(), size_t(bytes.size())));
}

JsonRpcRequest& JsonRpcRequest::utf8(std::string_view value) {
    next();
    PacketCodec::appendJsonString(body_, value);
    return *this;
}

// Appended without escaping, so encoded must be one complete JSON value.
JsonRpcRequest& JsonRpcRequest::json(std::string_view encoded) {
    next();
    body_ += encoded;
    return *this;
}

std::string JsonRpcRequest::take() {
    body_ += "]}";
    return std::move(body_);
}
