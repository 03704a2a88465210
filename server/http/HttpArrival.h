#pragma once

#include "HttpConnection.h"

// Holds a just accepted socket, bare, until its first bytes arrive, then serves it
// (serveHttpConnection). A socket that sends nothing within the header deadline (on the TLS
// port: nor within the handshake deadline) is closed and reported to the handler: until then it
// costs a descriptor and a timer, no buffers and no TLS state, whoever opens thousands of them.
void awaitFirstBytes(boost::asio::ip::tcp::socket socket, HttpConnectionContext& context,
                     HttpConnectionSlot slot);
