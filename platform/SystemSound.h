#pragma once

#include <QString>

// Short alert sounds by name: "Glass" (success), "Basso" (failure), "Pop", "Morse".
class SystemSound {
public:
    virtual ~SystemSound() = default;
    // Unknown names and missing sound files are logged and ignored.
    virtual void play(const QString &name) = 0;
};
