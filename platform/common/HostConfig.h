#pragma once

#include <QString>

// The host's configuration that the common library hands out to the screens. The host fills it
// from its command line at start; every value has a working default.
class HostConfig {
public:
    static HostConfig& instance();

    // Edit mask of product codes (DBPict(0)).
    static QString defaultProductMask() { return QStringLiteral("9.99.999;0; "); }
    const QString& productMask() const { return productMask_; }
    void setProductMask(const QString& mask) { productMask_ = mask; }

    // Back to the defaults (tests start from a known configuration).
    void reset();

private:
    HostConfig() = default;
    QString productMask_ = defaultProductMask();
};
