#pragma once
// MEDIA_VISUAL: the media that show something: pop-up pictures, videos and
// views. They share how they are shown (over the whole game view or as a
// pop-up), a caption drawn over them, a grey-level hotspot picture that turns
// a click or the mouse into a region number ("Clicked", "Mouse Over"),
// dismissal by click, a timer, "Play On" a billboard prop, and a 512 x 512
// caption texture for billboards.
#include <cstdint>
#include <string>

#include "audio/media_base.h"
#include "objects/billboard_controller.h"
#include "platform/graphics/d3d9types.h"
#include "render/device_resource.h"

class ID3DXFont;
class TEXTURE;

// The caption texture's size, and the layout it is drawn from.
constexpr int MEDIA_CAPTION_SIZE = 512;
constexpr int MEDIA_CAPTION_LAYOUT_WIDTH = 1024;
constexpr int MEDIA_CAPTION_LAYOUT_HEIGHT = 768;

class MEDIA_VISUAL : public MEDIA_BASE, public DEVICE_RESOURCE, public BILLBOARD_MEDIA
{
public:
  explicit MEDIA_VISUAL(GAME* game);

  // ---- GAME_OBJECT and MEDIA_BASE ----
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  bool Initialise() override;
  void Destroy() override;
  // The "Overlay Text" (what lists show), empty without one.
  const char* GetName() const override;
  void ResetEvents() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  bool IsVisual() const override { return true; }
  bool IsAudio() const override { return false; }
  // Only "Subtitle Font": the installed TrueType faces.
  void FillChoices(PROPERTY* property);

  // ---- BILLBOARD_MEDIA (Play and Stop are the kinds') ----
  bool Play() override = 0;
  bool Stop() override = 0;
  TEXTURE* GetTexture() override = 0;
  // The caption texture, made on first request; null without overlay text
  // or when it cannot be made.
  TEXTURE* GetOverlayTexture() override;

  // ---- DEVICE_RESOURCE ----
  void OnLostDevice() override;
  bool OnResetDevice() override { return true; }

  bool IsFullScreen() const;
  const char* GetOverlayText() const;
  // DT_LEFT, DT_CENTER or DT_RIGHT.
  uint32_t GetTextAlignment() const;
  D3DCOLOR GetOverlayColour() const;
  ID3DXFont* GetSubtitleFont() const { return m_SubtitleFont; }
  bool IsShown() const { return m_Shown != 0; }
  // Hotspot value at (u, v), fractions of the medium's width and height:
  // 0 outside [0, 1), 1 without a hotspot, else the texel's grey level.
  int GetHotspotValue(float u, float v);
  void SetClickedAt(float u, float v);
  void SetMouseOverAt(float u, float v);
  bool LoadHotspot(const char* name);

  // "Play" and "Stop" of images and videos: play and show; when playing,
  // stop and hide.
  bool ShowAndPlay();
  bool StopAndHide();
  // Rule methods.
  int OnShowAndPlay() { return ShowAndPlay() ? 1 : 0; }
  int OnStopAndHide() { return StopAndHide() ? 1 : 0; }
  int OnPlayOn(PROPERTY* billboardPropName);

protected:
  ~MEDIA_VISUAL() override;
  bool CreateSubtitleFont();
  void DropOverlayTexture();
  // The hotspot, the font and the caption texture let go.
  void ReleaseDeviceObjects();
  // The caption into the current render target; false when nothing was drawn.
  bool DrawCaption(const char* text);
  // The end of an image's or a video's Initialise: the "Play" and "Stop"
  // rule methods, the file loaded and the state bound.
  bool FinishShownKindInitialise();
  // The play-timer steps of the kinds. MarkPlaying sets the timer to
  // "Duration" and the state to "Playing"; MarkStopped clears both.
  void MarkPlaying();
  void MarkStopped();
  // Counts the timer down; true while it still runs.
  bool CountDownTimer(float seconds);
  // The end of a play: a shown medium is hidden, else it is stopped.
  void EndPlay();

  TEXTURE* m_HotspotTexture = nullptr; // one reference
  TEXTURE* m_OverlayTexture = nullptr; // one reference
  PROPERTY* m_OverlayTextProperty = nullptr;
  PROPERTY* m_OverlayColourProperty = nullptr;
  PROPERTY* m_TextAlignmentProperty = nullptr;
  PROPERTY* m_ClickedProperty = nullptr;
  PROPERTY* m_ClickDismissProperty = nullptr;
  PROPERTY* m_MouseOverProperty = nullptr;
  PROPERTY* m_TimerProperty = nullptr;
  PROPERTY* m_DurationProperty = nullptr;
  PROPERTY* m_HotspotFilenameProperty = nullptr;
  PROPERTY* m_DisplayAsProperty = nullptr;
  int m_HotspotLoadGuard = 0;
  PROPERTY* m_SubtitleSizeProperty = nullptr;
  PROPERTY* m_SubtitleFontProperty = nullptr;
  ID3DXFont* m_SubtitleFont = nullptr; // owned (a reference)
  int m_Shown = 0;
};

// Where the file a visual medium names (its picture, video or hotspot) is
// read from. The name is game data, so it reaches only the places a game's
// files live: a file of the dataset's palette of that kind, by its file-name
// part, in the kind's source; else the game's user-data copy
// (GetUserDataFile), in the kind's source or, when the player extracted it,
// in its temporary folder. The source (not
// owned) and the name to open in it; null when there is no such file, with
// `file` the user-data name that was looked for, or empty when none was made.
FILEREADER* FindVisualMediaFile(GAME* game, const char* name, int paletteKind, int userDataType, std::string& file);

// The first object of the list whose name equals the name, case ignored.
GAME_OBJECT* FindObjectByName(POINTER_ARRAY<GAME_OBJECT>* list, const char* name);
