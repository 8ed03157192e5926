#pragma once
// Where the rest of the system finds the player's one sound device: the
// application sets it when start-up makes the manager and clears it before
// the manager goes. Sound loads on worker threads read it too.
class AUDIO_MANAGER;

// Null before start-up made the manager and after shutdown.
AUDIO_MANAGER* GetAudioManager();
void SetAudioManager(AUDIO_MANAGER* manager);
