#pragma once

#include <QString>

namespace zc {

class SoundService {
public:
    virtual ~SoundService() = default;
    // Starts playing a wave file and returns at once; a new sound replaces one
    // that is still playing. A file that cannot be played gives silence.
    virtual void play(const QString& path) = 0;
};

} // namespace zc
