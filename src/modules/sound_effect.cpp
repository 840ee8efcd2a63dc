// The sound module: one sound for the whole process through Qt Multimedia.

#include "platform/sound.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class QtSoundService final : public zc::SoundService {
public:
    void play(const QString& path) override {
        effect_.stop();
        effect_.setSource(QUrl::fromLocalFile(path));
        effect_.play();
    }

private:
    QSoundEffect effect_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) zc::SoundService* zc_new_sound_service() {
    return new QtSoundService;
}
