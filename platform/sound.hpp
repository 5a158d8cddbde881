// Sound: starting a WAV file by name in the background.
#pragma once

namespace platform {

// Starts playing the WAV file `wav_file_name` and returns at once; the sound
// plays on while the program goes about its work, until it ends, the next
// start replaces it, or the program ends (which it never holds up).
//
// - Any WAV that SDL reads (PCM of 8, 16, 24 or 32 bits, float, IMA and MS
//   ADPCM, A-law, mu-law; any rate and channel count) is converted to the
//   format of the one audio device, opened on the first start. SDL itself
//   is loaded then too, not before: a run that plays nothing never loads it.
// - A sound is read from its file while it plays, about a second ahead of
//   what is heard, so a long one takes no more memory than a short one
//   (the ADPCM codings excepted: SDL decodes those whole first).
// - A file that is missing or no WAV stops the sound still playing and rings
//   the terminal bell instead, when standard output is a terminal (a pipe or
//   a file never gets it).
// - Without a usable audio device (or without SDL) nothing is heard; the
//   first start that would play says so once, on standard error, as
//   "PROGRAM: no sound device: REASON". The audio libraries' own complaints
//   are kept off standard error.
// The environment variables of SDL choose the audio driver and device
// (SDL_AUDIODRIVER, AUDIODEV, SDL_DISKAUDIOFILE, ...).
//
// On Windows the points above are the system's own: the sound is
// PlaySoundA(name, NULL, SND_FILENAME | SND_ASYNC), and a file it cannot play
// gives the system's default sound.
void play_sound(const char* wav_file_name);

}  // namespace platform
