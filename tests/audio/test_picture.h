#pragma once
// A visual medium as the picture kinds are: playing sets the flag the base
// reads, it loads nothing, and it hands over the test's texture (none unless
// the test sets one).
#include "audio/media_visual.h"

class TEST_PICTURE : public MEDIA_VISUAL
{
public:
  explicit TEST_PICTURE(GAME* game) : MEDIA_VISUAL(game) { m_MediaType = MEDIA_TYPE_IMAGE; }
  bool Play() override
  {
    m_IsPlaying = true;
    return true;
  }
  bool Stop() override
  {
    m_IsPlaying = false;
    return true;
  }
  bool LoadFile(const char*) override { return true; }
  TEXTURE* GetTexture() override { return m_Picture; }

  TEXTURE* m_Picture = nullptr; // not owned

protected:
  ~TEST_PICTURE() override = default;
};
