#pragma once

#include <QString>
#include <string>
#include <string_view>

// The text of one JSON-RPC 2.0 call, {"jsonrpc":"2.0","id":ID,"method":"NAME","params":[...]},
// built parameter by parameter: every call of the host, the login and the logout go out in this
// one form.
class JsonRpcRequest {
public:
    JsonRpcRequest(const QString& method, long long id);

    JsonRpcRequest& text(const QString& value);
    // A string parameter given as UTF-8 bytes (a password, which never becomes a QString).
    JsonRpcRequest& utf8(std::string_view value);
    // A parameter already written as JSON (an encoded packet).
    JsonRpcRequest& json(std::string_view encoded);

    // The whole call; the builder is spent.
    std::string take();

private:
    void next();

    std::string body_;
    bool first_ = true;
};
