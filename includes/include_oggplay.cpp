// Voice previews on the sound output.
#include "includes/include_oggplay.h"

#include "includes/include_error.h"
#include "platform/os/os_io.h"

namespace {

// A playback that ended badly is reported once.
bool failureReported = true;
// The preview playing or played last.
std::string playedPath;

// A cached preview that does not decode goes, so that the next Play fetches it again.
void DropBrokenPreview(sound::Result result, const std::string &path) {
    if (result == sound::Result::NotVorbis || result == sound::Result::Corrupt) os::RemoveFile(path);
}

} // namespace

std::string OggPlayMessage(sound::Result result) {
    switch (result) {
    case sound::Result::Ok:
        return "";
    case sound::Result::CannotOpen:
        return "Erreur: Lecture impossible, le fichier de l'aperçu de la voix est introuvable...";
    case sound::Result::NotVorbis:
    case sound::Result::Corrupt:
        return "Erreur: L'aperçu de la voix est illisible (fichier Ogg Vorbis endommagé)...";
    case sound::Result::NoDevice:
        return "Erreur: Aucun périphérique audio n'est disponible pour écouter la voix...";
    case sound::Result::CannotWrite:
        return "Erreur: Le son de l'aperçu n'a pas pu être écrit...";
    }
    return "";
}

bool PlayOggFile(const std::string &path, int volume) {
    const sound::Result result = sound::Play(path, volume);
    failureReported = result != sound::Result::Ok;
    playedPath = path;
    if (result == sound::Result::Ok) return true;
    DropBrokenPreview(result, path);
    ShowError(OggPlayMessage(result));
    return false;
}

void StopOggPlay() {
    sound::Stop();
    // A preview the user stopped is not a failure worth a message.
    failureReported = true;
}

void SetOggVolume(int volume) {
    sound::SetVolume(volume);
}

bool OggPlaying() {
    return sound::Playing();
}

bool CheckOggPlayback() {
    if (failureReported || sound::Playing()) return true;
    failureReported = true;
    const sound::Result result = sound::LastPlaybackResult();
    if (result == sound::Result::Ok) return true;
    DropBrokenPreview(result, playedPath);
    ShowError(OggPlayMessage(result));
    return false;
}
