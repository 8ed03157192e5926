#pragma once
// GPI_WIDGET: a game's own widget on the game screen (object kind 13). By
// its "Screen" it is an interface screen under the game screen moved to the
// widget's place (whose images the game may replace by its own files), a
// custom screen ("CUSTOM_SCREEN") showing one of ten images chosen by
// "State", or the subtitles ("SUBTITLE_SCREEN") of the speech playing, a
// run of words at a time. Clicks and mouse-over reach the rules through the
// "Clicked" and "Mouse Over" events.

#include <cstdint>
#include <string>
#include <vector>

#include "game/game_object.h"
#include "game/game_object_factory.h"
#include "platform/window/window.h"

class GAME_PLAYING_INTERFACE;
class GDI_FONT;
class ID3DXFont;
class INTERFACE_ELEMENT;
class PROPERTY;
class TEXTURE;

inline constexpr const char* GPI_CUSTOM_SCREEN = "CUSTOM_SCREEN";
inline constexpr const char* GPI_SUBTITLE_SCREEN = "SUBTITLE_SCREEN";
constexpr int GPI_WIDGET_STATE_COUNT = 10;
// The game's speech events: 24-byte records, a 16-bit type at the start and
// a 64-bit time in milliseconds at byte 8.
constexpr uint16_t GPI_SPEECH_EVENT_END = 2;
constexpr uint16_t GPI_SPEECH_EVENT_WORD = 5;
// The subtitle stays this long after the end of the speech.
constexpr float GPI_SUBTITLE_LINGER = 0.5f;
// Bounds of the numbers a game gives its widgets: points of the subtitle
// font, and HUD units of the size and place (a HUD is 1024 units wide).
constexpr int GPI_SUBTITLE_POINTS_MIN = 1;
constexpr int GPI_SUBTITLE_POINTS_MAX = 200;
constexpr int GPI_HUD_SIZE_MAX = 4096;
constexpr int GPI_HUD_POSITION_MIN = -4096;
constexpr int GPI_HUD_POSITION_MAX = 4096;
// The user-data type of a widget's images.
constexpr int GPI_WIDGET_IMAGE_TYPE = 4;

class GPI_WIDGET : public GAME_OBJECT
{
public:
    explicit GPI_WIDGET(GAME* game);

    // ---- GAME_OBJECT ----
    bool Initialise() override;
    void Destroy() override;
    int GetKind() const override { return KIND_GPI_WIDGET; }
    int OnPropertyChangeCallback(PROPERTY* property) override;
    int OnPropertyDestroyCallback(PROPERTY* property) override;
    bool Update(float seconds) override;
    void ResetEvents() override;
    void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
    // Only for "Subtitle Font": the installed scalable faces as its choices.
    void FillFontChoices(PROPERTY* property);

    // ---- the bound screen ----
    INTERFACE_ELEMENT* GetScreen() const { return m_Screen; }
    void UpdateVisibility();
    void PlaceScreen();
    void BindScreenImages(INTERFACE_ELEMENT* element);
    void RestoreScreenImages();
    // ("Position X", "Position Y"), kept within the HUD's bounds.
    POINT GetPositionXY() const;
    // ("Size X", "Size Y"), kept within the HUD's bounds.
    POINT GetSizeXY() const;

    // ---- custom screens and subtitles ----
    TEXTURE* GetCustomImage() const { return m_CustomImage; }
    ID3DXFont* GetSubtitleFont() const { return m_Font; }
    const std::string& GetSubtitleText() const { return m_SubtitleText; }
    void Reset(const char* text);
    void ClearText();
    // The next run of words that fits "Size X"; 1 when one was taken.
    int NextChunk();
    bool CreateSubtitleFont();
    int GetChunkStart() const { return m_ChunkStart; }
    int GetWordsShown() const { return m_WordsShown; }
    float GetElapsed() const { return m_Elapsed; }

    // ---- events ----
    void SetClicked();
    void SetMouseOver();

protected:
    ~GPI_WIDGET() override;

private:
    // One element whose images the widget replaced: its own images (one
    // reference each, null where nothing was replaced) and the replacements.
    struct IMAGE_BINDING
    {
        INTERFACE_ELEMENT* m_Element = nullptr;
        TEXTURE* m_Own[3] = {nullptr, nullptr, nullptr};
        TEXTURE* m_Bound[3] = {nullptr, nullptr, nullptr};
    };

    // The texture of the path property of that name (one reference for the
    // caller), or null when there is none to load.
    TEXTURE* LoadImageProperty(const char* name);
    // The game's user-data file for a name from the game data; null for a
    // name the user-data rules refuse or a file that cannot be had.
    const char* GetImageUserDataFile(const char* name);
    void DeclareImageProperties(INTERFACE_ELEMENT* element);
    // The element's own picture of a kind when another widget of the game
    // already shows its picture there (the one that widget kept); else the
    // picture shown.
    TEXTURE* FindElementsOwnImage(INTERFACE_ELEMENT* element, int which) const;
    void ReleaseFont();
    void ReleaseBindings(bool restore);
    // The bound screen while it is still part of the game screen.
    INTERFACE_ELEMENT* GetLiveScreen() const;
    // Puts a value outside the bounds back within them.
    void ClampProperty(PROPERTY* property, int low, int high);
    bool IsPathProperty(const PROPERTY* property) const;

    INTERFACE_ELEMENT* m_Screen = nullptr;
    PROPERTY* m_PositionX = nullptr;
    PROPERTY* m_PositionY = nullptr;
    PROPERTY* m_SizeX = nullptr;
    PROPERTY* m_SizeY = nullptr;
    std::vector<IMAGE_BINDING> m_Bindings;
    PROPERTY* m_State = nullptr;
    PROPERTY* m_SubtitleSize = nullptr;
    PROPERTY* m_SubtitleFont = nullptr;
    std::string m_SubtitleText;
    int m_ChunkStart = 0;
    float m_Elapsed = 0.0f;
    int m_WordsShown = 0;
    ID3DXFont* m_Font = nullptr;       // owned
    TEXTURE* m_CustomImage = nullptr;  // one reference
    PROPERTY* m_Clicked = nullptr;
    PROPERTY* m_MouseOver = nullptr;
    PROPERTY* m_ScreenProperty = nullptr;
    // The same face as m_Font for measuring runs through the screen's
    // device context.
    GDI_FONT* m_MeasureFont = nullptr; // owned
    // The speech being shown (the game's text when it was set), and whether
    // one is set: its end is watched for even while no run shows.
    std::string m_SpeechText;
    bool m_SpeechSet = false;
    bool m_Custom = false;
    bool m_Subtitles = false;
};
