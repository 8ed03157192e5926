#pragma once
// MEDIA_IMAGE: a picture shown for "Duration" seconds ("Popup" or "Image").
#include <string>

#include "audio/media_visual.h"

class FILEREADER;

class MEDIA_IMAGE : public MEDIA_VISUAL
{
public:
  explicit MEDIA_IMAGE(GAME* game);

  bool Initialise() override;
  void Destroy() override;
  TEXTURE* GetIconTexture() override;
  bool Update(float seconds) override;
  bool Play() override;
  bool Stop() override;
  bool LoadFile(const char* name) override;
  TEXTURE* GetTexture() override { return m_Texture; }

protected:
  ~MEDIA_IMAGE() override;

  TEXTURE* m_Texture = nullptr; // one reference
  TEXTURE* m_DefaultIcon = nullptr; // one reference; made when first asked for
};

// A new stand-in icon of a visual media type (image or video) with one
// holder (ReleaseTextureHold); null without a device.
TEXTURE* MakeDefaultMediaIcon(int mediaType);
