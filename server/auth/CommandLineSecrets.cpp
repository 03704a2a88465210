#include "CommandLineSecrets.h"

#include <cstring>

namespace {

void blank(char* from, char* to) {
    for (char* c = from; c < to; ++c) *c = '*';
}

// postgresql://user:password@host/...: the password runs from the first ':' after "://" to
// the last '@' before the host.
void hidePassword(char* url) {
    char* scheme = std::strstr(url, "://");
    if (!scheme)
        return;
    char* user = scheme + 3;
    char* hostEnd = user + std::strcspn(user, "/?");
    char* at = nullptr;
    for (char* c = user; c < hostEnd; ++c)
        if (*c == '@')
            at = c;
    if (!at)
        return;
    for (char* c = user; c < at; ++c)
        if (*c == ':') {
            blank(c + 1, at);
            return;
        }
}

}  // namespace

void hideCommandLineSecrets(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--token") == 0)
            blank(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]));
        else if (std::strcmp(argv[i], "--db") == 0)
            hidePassword(argv[i + 1]);
    }
}
