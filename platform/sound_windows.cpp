// The Windows half of platform/sound.hpp: the system plays the sound.
#include "platform/sound.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

namespace platform {

// The system plays the file on its own and returns at once; a new start
// replaces the sound still playing. A file it cannot play gives the
// system's default sound instead.
void play_sound(const char* wav_file_name) { ::PlaySoundA(wav_file_name, nullptr, SND_FILENAME | SND_ASYNC); }

}  // namespace platform
