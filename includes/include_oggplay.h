// Voice previews of the voices page: an Ogg Vorbis file played on the sound output, stop, volume,
// and the French messages of what can go wrong.
#pragma once

#include "platform/sound/sound.h"

#include <string>

// Stops any preview, then plays the file at the volume (0 to 100). On failure the message is
// shown in an error box and false returned; nothing plays. A file that does not decode, at the start
// or later on, is deleted: a cached preview is then fetched again by the next Play.
bool PlayOggFile(const std::string &path, int volume);
// Ends the preview at once; nothing happens when none plays.
void StopOggPlay();
void SetOggVolume(int volume);
bool OggPlaying();
// Called on every loop turn of the voices page: once a preview has ended because its stream broke
// off or its output failed, shows that message (once) and returns false.
bool CheckOggPlayback();
// Message of a result, empty for Ok.
std::string OggPlayMessage(sound::Result result);
