#pragma once
// MEDIA_VIEW: a medium with only a playing state and nothing to draw.
#include "audio/media_visual.h"

class MEDIA_VIEW : public MEDIA_VISUAL
{
public:
  explicit MEDIA_VIEW(GAME* game);

  bool Initialise() override;
  bool Update(float seconds) override;
  bool Play() override;
  bool Stop() override;
  bool LoadFile(const char*) override { return true; }
  TEXTURE* GetTexture() override { return nullptr; }

  // Rule methods: the virtual Play and Stop.
  int OnPlay() { return Play() ? 1 : 0; }
  int OnStop() { return Stop() ? 1 : 0; }

protected:
  ~MEDIA_VIEW() override = default;
};
