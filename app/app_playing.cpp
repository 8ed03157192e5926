// Playing a game: the game step of each frame, starting, restarting and
// ending games, fitting a game's locations and widgets onto the interface's
// grids, the file dialogs for games, and screenshots.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "characters/character.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "core/path_utils.h"
#include "core/property.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "image/surface.h"
#include "image/surface_transfer.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/graphics/d3dx9.h"
#include "platform/window/message_box.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "scene/scene_node.h"
#include "world/tile_map.h"

namespace
{
// How long a started game fades in from black.
constexpr uint32_t START_FADE_MS = 3000;
// Grid cells of the widget grid, in widget position units.
constexpr int WIDGET_CELL_UNITS = 16;
// The placement flags of the two grids: locations are centred on their cell.
constexpr uint32_t LOCATION_PLACE_FLAGS = TILE_PLACE_CENTRED;
constexpr uint32_t WIDGET_PLACE_FLAGS = 1;
// The screenshot save dialog's buffer.
constexpr int SCREENSHOT_PATH_SIZE = 772;

// A missing object or property counts as 0, so a widget without "Position X" lands in column 0.
int GetIntProperty(GAME_OBJECT* object, const char* name)
{
  PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
  return property ? property->GetValue().AsInt() : 0;
}

// The result is never null, so it can go straight into a "%s" or a std::string.
const char* GetObjectName(GAME_OBJECT* object)
{
  const char* name = object ? object->GetName() : nullptr;
  return name ? name : "";
}

// The objects of a kind, ordered by their palette entries (stable, so that
// objects of one entry keep the game's order).
std::vector<GAME_OBJECT*> SortedByPaletteIndex(GAME* game, int kind)
{
  std::vector<GAME_OBJECT*> objects;
  if (POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(kind) : nullptr)
    for (int i = 0; i < list->GetCount(); ++i)
      if (GAME_OBJECT* object = list->GetAt(i))
        objects.push_back(object);
  std::vector<std::pair<int, GAME_OBJECT*>> keyed;
  for (GAME_OBJECT* object : objects)
    keyed.emplace_back(object->GetPaletteIndex(), object);
  // Only the palette index is compared. Objects A, B and C with entries 3, 1 and 3 come out as B,
  // A, C.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i)
    objects[i] = keyed[i].second;
  // Null slots of the game's list were skipped, so this can be shorter than the list it came from.
  return objects;
}

// The location map takes each tile's size in cells and plan picture from
// the dataset's palette, looked up when asked so a reloaded dataset counts.
void UsePaletteTiles(TILE_MAP& map)
{
  // Neither callback captures anything, so both stay valid however long the map keeps them. The
  // first leaves width and height untouched when it returns false, which also happens for an entry
  // that is not a tile.
  map.SetSources(
      [](int page, int index, int& width, int& height) {
        DATASET* dataset = GetApplicationDataset();
        const auto* tile = dataset ? dynamic_cast<const TILE_PALETTE_ENTRY*>(dataset->GetEntry(page, index)) : nullptr;
        if (!tile)
          return false;
        width = tile->GetCellsX();
        height = tile->GetCellsY();
        return true;
      },
      [](int page, int index) -> TEXTURE* {
        DATASET* dataset = GetApplicationDataset();
        PALETTE_ENTRY* entry = dataset ? dataset->GetEntry(page, index) : nullptr;
        return entry ? entry->GetMapIconTexture() : nullptr;
      });
}
} // namespace

// At most one of three things happens per call: a raised quit is handled, a pending start is
// carried out, or the game advances by a step. The step runs only while the player display is on
// its game page. The result is 1, except that a pending start returns what ResetAndStartGame
// gives.
int APP::UpdateGame(float seconds)
{
  if (m_CurrentGame && m_CurrentGame->IsQuitRaised())
  {
    // Lowered before it is handled, or the next frame would handle the same quit again.
    m_CurrentGame->SetQuit(0);
    HandleGameEnd();
    // Handling the quit may have closed the program. Without a window no further game is opened
    // below.
    if (!m_Window)
      return 1;
  }
  else if (m_StartPending)
  {
    // The start below runs within this same call, so one frame with the waiting message is drawn
    // and presented by hand first. If the scene cannot begin, the game starts without the message.
    if (g_Renderer && m_Window && g_Renderer->BeginScene(0))
    {
      g_Renderer->Clear(0);
      MOUSE_INFO& mouse = m_Interface.GetMouseInfo();
      mouse.ShowCursor(0);
      m_Interface.Draw();
      mouse.ShowCursor(1);
      m_Interface.DrawMessage("Please wait...", 0xFFFFFFFF, 0x80000000, nullptr);
      g_Renderer->EndScene();
      g_Renderer->Present();
    }
    // Cleared before the attempt, so a start that fails is not tried again on each following
    // frame.
    m_StartPending = 0;
    return ResetAndStartGame();
  }
  else if (m_CurrentGame && m_Interface.GetPlayerDisplay()->GetPage() == PLAYER_DISPLAY::PAGE_GAME)
  {
    m_CurrentGame->Update(seconds);
  }
  // A rule's "Load Game" takes effect once the frame that ran it is over:
  // the game ends and the named one opens in its place.
  if (!m_NextGameName.empty())
  {
    // The name is copied and cleared before OpenGame runs. A failed open is therefore not repeated
    // every frame, and a name set during the open is kept for the next call.
    std::string name = m_NextGameName;
    m_NextGameName.clear();
    if (m_CurrentGame && m_CurrentGame->IsRunning())
      ResetGame();
    if (!OpenGame(name.c_str(), nullptr))
      LogMessage("The game \"%s\" that a rule asked for could not be opened", name.c_str());
  }
  return 1;
}

// A null game means the current one. A world that already exists counts as success without a look
// at which game is passed.
int APP::BuildWorldIfNeeded(GAME* game)
{
  if (!game)
    game = m_CurrentGame;
  if (!game)
    return 0;
  if (m_GameWorld.HasWorld())
    return 1;
  return game->BuildWorld(m_Interface.GetTileMap()) ? 1 : 0;
}

// Brings a game into play in a fixed order: build the world unless there is one, mark the game
// running, add its objects, then switch the interface over. Either failure is reported and returns
// 0 before the interface page and interaction mode change.
int APP::StartGame(GAME* game)
{
  if (!game)
    return 0;
  m_Interface.GetPlayerDisplay()->SetPage(PLAYER_DISPLAY::PAGE_GAME);
  if (!m_GameWorld.HasWorld() && !game->BuildWorld(m_Interface.GetTileMap()))
  {
    ReportError("ERROR: Failed to build world");
    return 0;
  }
  game->SetRunning(1);
  if (!game->AddAllToWorld())
  {
    ReportError("Created world but it was uninhabitable");
    return 0;
  }
  // Playing is a way of moving, not a state of life: the player's "State"
  // keeps its choices "Alive" and "Dead".
  game->SetPlayerPlaying();
  m_Interface.SetPage(INTERFACE_PAGE_GAME);
  m_Interface.SetInteractionMode(INTERACTION_PLAYING);
  // The clock and the countdown are stored as properties of the game, so a game that was played
  // before still has its old values. Both are optional.
  if (PROPERTY* elapsed = game->GetProperties().Find("Elapsed Game Time"))
    elapsed->SetValue(TYPED_VALUE(0.0f));
  PROPERTY* initial = game->GetProperties().Find("Initial Countdown");
  // The countdown is rewound only when both properties exist. With an "Initial Countdown" of 90
  // the current one starts at 90 again, whatever was left of it.
  if (PROPERTY* current = game->GetProperties().Find("Current Countdown"); current && initial)
    current->SetValue(TYPED_VALUE(initial->GetValue().AsFloat()));
  game->SetTriggerShapesVisible(0);
  // Fade in from opaque black; "devmode" shows the world at once.
  const bool devMode = m_Options.GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool();
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  m_GameWorld.StartFade(0, devMode ? none : black, devMode ? 0 : START_FADE_MS);
  return 1;
}

// Starts the current game object just as it is, whereas ResetAndStartGame first goes back to the
// loaded one.
int APP::RestartGame()
{
  return StartGame(m_CurrentGame);
}

// Leaves play and makes the loaded game the current one again, ending on the start page. It does
// not start anything.
int APP::ResetGame()
{
  m_Interface.GetGamePlayingPane().OnGameEnd();
  m_Interface.SetInteractionMode(INTERACTION_NONE);
  // Each switch of m_CurrentGame gives up its reference on the old game and takes one on the new.
  // When both pointers are already equal, the counts must stay as they are.
  if (m_CurrentGame != m_LoadedGame)
  {
    if (m_CurrentGame)
      m_CurrentGame->Release();
    // The loaded game may be null. The current game is then null too, and a StartGame that follows
    // returns 0.
    m_CurrentGame = m_LoadedGame;
    if (m_CurrentGame)
      m_CurrentGame->AddRef();
  }
  m_Interface.SetPage(INTERFACE_PAGE_START);
  return 1;
}

int APP::ResetAndStartGame()
{
  ResetGame();
  return StartGame(m_CurrentGame);
}

// Steps back one level for each quit. On the game page with a weapon drawn, while speaking or in
// the camera mode, the first quit only returns to plain playing, and a second one closes. Returns
// 0 for a page or mode that has no such step.
int APP::HandleGameEnd()
{
  switch (m_Interface.GetPage())
  {
  case INTERFACE_PAGE_START: Close(nullptr); return 1;
  case INTERFACE_PAGE_GAME:
    switch (m_Interface.GetInteractionMode())
    {
    case INTERACTION_PLAYING: Close(nullptr); return 1;
    case INTERACTION_WEAPON_DRAWN:
    case INTERACTION_SPEAK:
    case INTERACTION_CAMERA: m_Interface.SetInteractionMode(INTERACTION_PLAYING); return 1;
    default: return 0;
    }
  default: return 0;
  }
}

// Places items whose cells are already worked out and returns how many succeeded. A failed item is
// reported and skipped, and the rest still get their turn. Only widgets have their placement grown
// to a size of their own.
int APP::PlaceFitItems(TILE_MAP& map, const std::vector<TILE_FIT_ITEM>& items, bool widgets)
{
  // Both the count and the index of the next placement. If the second of three items overlaps, the
  // first gets placement 0 and the third placement 1, while messages still use the item's own
  // index.
  int placed = 0;
  for (size_t i = 0; i < items.size(); ++i)
  {
    const TILE_FIT_ITEM& item = items[i];
    const int index = static_cast<int>(i);
    if (item.m_Cell < 0)
    {
      ReportError("ERROR: Couldn't fit loaded game location \"%s\" (%d) into tile map", item.m_Name.c_str(), index);
      continue;
    }
    // Items that failed earlier took no placement: the next one made is
    // always at the end of those placed so far.
    if (!map.PlaceTile(item.m_PaletteIndex, placed, item.m_Cell, widgets ? WIDGET_PLACE_FLAGS : LOCATION_PLACE_FLAGS,
                       item.m_Rotation))
    {
      if (widgets)
        ReportError("ERROR: Couldn't fit loaded widget into grid \"%s\" (%d). Overlap?\nPosition: %d, %d",
                    item.m_Name.c_str(), index, item.m_Column, item.m_Row);
      else
        ReportError("ERROR: Couldn't fit loaded game location \"%s\" (%d) into tile map. Overlap?",
                    item.m_Name.c_str(), index);
      continue;
    }
    // This must come before the count goes up, while it is still the index of the placement just
    // made.
    if (widgets)
    {
      map.GrowPlacementWidth(placed, item.m_Width);
      map.GrowPlacementHeight(placed, item.m_Height);
    }
    ++placed;
  }
  return placed;
}

// Rebuilds the location map from the game's locations and then rewrites the game's own list so
// that it matches the placements. Returns the number placed. Locations that did not fit stay in
// the game, at the end of the list.
int APP::FitLocationsIntoTileMap(GAME* game)
{
  TILE_MAP& map = m_Interface.GetTileMap();
  map.Clear();
  map.ResetView();
  UsePaletteTiles(map);
  POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(KIND_LOCATION) : nullptr;
  if (!list)
    return 0;
  std::vector<GAME_OBJECT*> sorted = SortedByPaletteIndex(game, KIND_LOCATION);
  // Placement i must be location i (its box and lighting group follow that
  // index): the placed ones come first, in placement order, then the others.
  std::vector<GAME_OBJECT*> placed, unplaced;
  for (size_t i = 0; i < sorted.size(); ++i)
  {
    GAME_OBJECT* location = sorted[i];
    const int index = static_cast<int>(i);
    // Stays -1 for an object that is not an entity or when the view scale is zero, and is then
    // reported like a position off the map.
    int cell = -1;
    if (GAME_ENTITY* entity = AsEntity(location))
    {
      VECTOR3 position;
      entity->GetPosition(position);
      float scaleX = 0.0f, scaleY = 0.0f;
      map.GetViewScale(scaleX, scaleY);
      // World x runs against the map's horizontal axis, hence the minus sign, while z keeps its
      // sign. With both scales at 10, a location at x -30 and z 20 is looked up at 3, 2.
      if (scaleX != 0.0f && scaleY != 0.0f)
        cell = map.CellIndexAt(-position.x / scaleX, position.z / scaleY);
    }
    if (cell < 0)
    {
      ReportError("ERROR: Couldn't fit loaded game location \"%s\" (%d) into tile map", GetObjectName(location), index);
      unplaced.push_back(location);
      continue;
    }
    if (!map.PlaceTile(location->GetPaletteIndex(), static_cast<int>(placed.size()), cell, LOCATION_PLACE_FLAGS,
                       GetIntProperty(location, "Rotation")))
    {
      ReportError("ERROR: Couldn't fit loaded game location \"%s\" (%d) into tile map. Overlap?",
                  GetObjectName(location), index);
      unplaced.push_back(location);
      continue;
    }
    placed.push_back(location);
  }
  // If A, B and C were sorted and B did not fit, the list becomes A, C, B. C then has list index
  // 1, the same as its placement.
  std::vector<GAME_OBJECT*> ordered = placed;
  ordered.insert(ordered.end(), unplaced.begin(), unplaced.end());
  // The list holds exactly the objects sorted (empty slots, if any, stay last).
  for (int i = 0; i < list->GetCount(); ++i)
    (*list)[i] = i < static_cast<int>(ordered.size()) ? ordered[size_t(i)] : nullptr;
  // Runs only after the list has its final order, since a location's index has to agree with its
  // placement by then.
  for (GAME_OBJECT* object : placed)
    if (auto* location = dynamic_cast<LOCATION*>(object))
      location->PlaceOnTileGrid(map);
  return static_cast<int>(placed.size());
}

// Works out cells and sizes from the widgets' properties and leaves the placing to PlaceFitItems.
// Unlike the locations, the game's widget list keeps its order here.
int APP::FitWidgetsIntoGrid(GAME* game)
{
  TILE_MAP& grid = m_Interface.GetWidgetGrid();
  grid.Clear();
  grid.ResetView();
  std::vector<TILE_FIT_ITEM> items;
  for (GAME_OBJECT* widget : SortedByPaletteIndex(game, KIND_GPI_WIDGET))
  {
    TILE_FIT_ITEM item;
    item.m_Name = GetObjectName(widget);
    item.m_PaletteIndex = widget->GetPaletteIndex();
    // Whole-number division drops any part of a cell: a position of 48 gives column 3, and 47
    // gives column 2.
    item.m_Column = GetIntProperty(widget, "Position X") / WIDGET_CELL_UNITS;
    item.m_Row = GetIntProperty(widget, "Position Y") / WIDGET_CELL_UNITS;
    // Cells are numbered row by row. On a grid of 20 columns, column 3 of row 2 is cell 43.
    item.m_Cell = item.m_Row * grid.GetColumns() + item.m_Column;
    // Sizes are cut down to whole cells in the same way, so a width of 40 units becomes 2 cells.
    item.m_Width = GetIntProperty(widget, "Size X") / WIDGET_CELL_UNITS;
    item.m_Height = GetIntProperty(widget, "Size Y") / WIDGET_CELL_UNITS;
    items.push_back(item);
  }
  return PlaceFitItems(grid, items, true);
}

// Returns 0 when the player cancels, otherwise the result of OpenGame.
int APP::ShowOpenGameDialog()
{
  char path[GAME_PATH_SIZE] = {};
  OPENFILENAMEA request;
  request.hwndOwner = m_Window;
  // The filter is a list of label and pattern pairs ended by an empty string. The literal's own
  // terminator supplies the second zero at the end.
  request.lpstrFilter = "PlayVarnel Files\0*.PlayVarnel\0";
  request.lpstrDefExt = "PlayVarnel";
  request.lpstrFile = path;
  request.nMaxFile = sizeof path;
  request.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
  request.lpstrInitialDir = GetLastGameFolder();
  ShowCursor(true);
  const BOOL chosen = GetOpenFileNameA(&request);
  // Done before the answer is looked at, so that a cancelled dialog hides the cursor again as
  // well.
  ShowCursor(false);
  if (!chosen)
    return 0;
  // The global path is set before the game is opened, so it does not wait for OpenGame to succeed.
  SafeStrCopy(g_GamePath, path, sizeof g_GamePath);
  return OpenGame(path, nullptr);
}

// Only asks for a path and opens nothing itself. The initial name, if given, is filled in
// beforehand; an empty string means the dialog was cancelled.
std::string APP::ShowFileDialog(const char* initialName, const char* filter, const char* defaultExtension)
{
  char path[GAME_PATH_SIZE] = {};
  if (initialName)
    SafeStrCopy(path, initialName, sizeof path);
  OPENFILENAMEA request;
  request.hwndOwner = m_Window;
  request.lpstrFilter = filter;
  request.lpstrDefExt = defaultExtension;
  request.lpstrFile = path;
  request.nMaxFile = sizeof path;
  request.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
  request.lpstrInitialDir = GetLastGameFolder();
  ShowCursor(true);
  const BOOL chosen = GetOpenFileNameA(&request);
  ShowCursor(false);
  return chosen ? std::string(path) : std::string();
}

// Draws the interface once more into a texture the size of the back buffer and hands that to the
// caller. Returns null if the device, the texture, the depth surface or the scene is not
// available, so a caller never gets a texture that was not drawn.
std::unique_ptr<TEXTURE> APP::CreateScreenshotTarget()
{
  if (!g_Renderer || !g_Renderer->GetDevice())
    return nullptr;
  const UINT width = static_cast<UINT>(g_Renderer->GetBackBufferWidth());
  const UINT height = static_cast<UINT>(g_Renderer->GetBackBufferHeight());
  std::unique_ptr<TEXTURE> target(g_Renderer->CreateRenderTexture(width, height, nullptr));
  if (!target || !target->GetTexture())
  {
    ReportError("ERROR: Failed to create render target, probably because of old graphics card or drivers");
    return nullptr;
  }
  IDirect3DDevice9* device = g_Renderer->GetDevice();
  const D3DPRESENT_PARAMETERS& present = g_Renderer->GetPresentParameters();
  IDirect3DSurface9* depth = nullptr;
  // The off-screen picture gets its own depth buffer, matching it in size, so that drawing it does
  // not touch the depth surface of the normal frame.
  if (FAILED(device->CreateDepthStencilSurface(width, height, present.AutoDepthStencilFormat,
                                               present.MultiSampleType, 0, TRUE, &depth, nullptr)) ||
      !depth)
  {
    ReportError("ERROR: Failed to create depth stencil surface, despite successfully creating an offscreen render "
                "target");
    return nullptr;
  }
  bool drawn = false;
  IDirect3DSurface9* surface = nullptr;
  // GetSurfaceLevel adds a reference, which the Release below gives back whether or not the scene
  // could begin.
  if (SUCCEEDED(target->GetTexture()->GetSurfaceLevel(0, &surface)) && surface)
  {
    if (g_Renderer->BeginScene(0))
    {
      device->SetRenderTarget(0, surface);
      device->SetDepthStencilSurface(depth);
      // The clear has to follow the switch of targets, or it would hit the back buffer instead of
      // the texture.
      g_Renderer->Clear(0);
      // The picture is the frame already shown, drawn again: the game must
      // go on as if it had not been taken, so effects hold still and the
      // random numbers their drawing takes are given back.
      const uint32_t randomState = GetRandState();
      g_Renderer->HoldDrawnEffects(true);
      m_Interface.Draw();
      g_Renderer->HoldDrawnEffects(false);
      SeedRand(randomState);
      g_Renderer->EndScene();
      // Both surfaces are put back, since the device would otherwise go on drawing later frames
      // into the texture.
      device->SetRenderTarget(0, g_Renderer->GetBackBufferSurface());
      device->SetDepthStencilSurface(g_Renderer->GetDepthSurface());
      drawn = true;
    }
    surface->Release();
  }
  depth->Release();
  if (!drawn)
    target.reset();
  return target;
}

// Suggests the game's name with the extension jpg. "Untitled.jpg" stands in when there is no game,
// its name is empty or the changed name cannot be made.
std::string APP::GetScreenshotName() const
{
  const char* name = m_CurrentGame ? m_CurrentGame->GetName() : nullptr;
  if (!name || !*name)
    return "Untitled.jpg";
  char changed[SCREENSHOT_PATH_SIZE];
  if (!ChangeFileExtension(changed, sizeof changed, name, "jpg"))
    return "Untitled.jpg";
  return changed;
}

// Saves without asking, which lets OnFrameLimitReached use it unattended. An empty path is refused
// before anything is drawn.
int APP::SaveScreenshotTo(const char* path)
{
  if (!path || !*path)
    return 0;
  std::unique_ptr<TEXTURE> target = CreateScreenshotTarget();
  if (!target)
    return 0;
  return SUCCEEDED(D3DXSaveTextureToFileA(path, D3DXIFF_JPG, target->GetBaseTexture(), nullptr)) ? 1 : 0;
}

int APP::SaveScreenshot()
{
  // The picture is taken before the dialog opens, so it shows the moment of the request.
  // Cancelling simply drops it.
  std::unique_ptr<TEXTURE> target = CreateScreenshotTarget();
  if (!target)
    return 0;
  char path[SCREENSHOT_PATH_SIZE] = {};
  SafeStrCopy(path, GetScreenshotName().c_str(), sizeof path);
  OPENFILENAMEA request;
  request.hwndOwner = m_Window;
  request.lpstrFilter = "JPEG Image\0*.jpg\0";
  request.lpstrDefExt = "jpg";
  request.lpstrFile = path;
  request.nMaxFile = sizeof path;
  request.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
  const char* folder = GetLastGameFolder();
  // A null folder leaves the choice of the starting folder to the dialog.
  request.lpstrInitialDir = *folder ? folder : nullptr;
  ShowCursor(true);
  const BOOL chosen = GetSaveFileNameA(&request);
  ShowCursor(false);
  if (!chosen)
    return 0;
  return SUCCEEDED(D3DXSaveTextureToFileA(path, D3DXIFF_JPG, target->GetBaseTexture(), nullptr)) ? 1 : 0;
}

int APP::CopyScreenshotToClipboard()
{
  std::unique_ptr<TEXTURE> target = CreateScreenshotTarget();
  if (!target)
    return 0;
  SURFACE surface;
  // The clipboard copy works from a surface, so the texture's pixels are read back first.
  if (!ReadTextureIntoSurface(target->GetTexture(), &surface, nullptr))
    return 0;
  return surface.CopyToClipboard() ? 1 : 0;
}

// Copies raw bytes of the top level from corner to corner, with no scaling and no conversion
// between pixel formats. Returns false, with nothing left locked, if either texture is missing or
// cannot be described or locked.
bool APP::CopySurfaceRect(TEXTURE* source, TEXTURE* destination)
{
  IDirect3DTexture9* from = source ? source->GetTexture() : nullptr;
  IDirect3DTexture9* to = destination ? destination->GetTexture() : nullptr;
  if (!from || !to)
    return false;
  D3DSURFACE_DESC fromDesc{}, toDesc{};
  if (FAILED(from->GetLevelDesc(0, &fromDesc)) || FAILED(to->GetLevelDesc(0, &toDesc)))
    return false;
  D3DLOCKED_RECT read{}, write{};
  if (FAILED(from->LockRect(0, &read, nullptr, D3DLOCK_READONLY)))
    return false;
  // D3DLOCK_DISCARD gives up the old contents of the destination, so pixels outside the copied
  // part cannot be relied on afterwards.
  if (FAILED(to->LockRect(0, &write, nullptr, D3DLOCK_DISCARD)))
  {
    from->UnlockRect(0);
    return false;
  }
  // Each row within its own texture's pitch, as far as the narrower row and
  // the shorter texture reach.
  const size_t rowBytes = std::min<size_t>({static_cast<size_t>(fromDesc.Width) * D3D9BytesPerPixel(fromDesc.Format),
                                            static_cast<size_t>(toDesc.Width) * D3D9BytesPerPixel(toDesc.Format),
                                            static_cast<size_t>(read.Pitch), static_cast<size_t>(write.Pitch)});
  // With 4 bytes per pixel, copying 100 by 80 pixels into 64 by 128 moves 256 bytes for each of 80
  // rows. The pitches can be larger than that, which is why every row's start is computed
  // separately for the two textures.
  const UINT rows = std::min(fromDesc.Height, toDesc.Height);
  for (UINT row = 0; row < rows; ++row)
    std::memcpy(static_cast<uint8_t*>(write.pBits) + size_t(row) * size_t(write.Pitch),
                static_cast<const uint8_t*>(read.pBits) + size_t(row) * size_t(read.Pitch), rowBytes);
  to->UnlockRect(0);
  from->UnlockRect(0);
  return true;
}

void APP::TogglePause()
{
  if (m_CurrentGame)
    m_CurrentGame->SetPaused(!m_CurrentGame->IsPaused());
}

void APP::ToggleTriggerShapes()
{
  if (!m_CurrentGame)
    return;
  // The switch holds the value that this call is to set, not the one now in force, and is flipped
  // afterwards for the next call.
  m_CurrentGame->SetTriggerShapesVisible(m_TriggerShapeSwitch);
  m_TriggerShapeSwitch = !m_TriggerShapeSwitch;
}

void APP::StopCharactersSpeaking()
{
  POINTER_ARRAY<GAME_OBJECT>* characters = m_CurrentGame ? m_CurrentGame->GetKindList(KIND_CHARACTER) : nullptr;
  if (!characters)
    return;
  // The cast also yields null for an empty slot, so such slots are passed over.
  for (int i = 0; i < characters->GetCount(); ++i)
    if (auto* character = dynamic_cast<CHARACTER*>(characters->GetAt(i)))
      character->StopSpeaking();
}

void APP::CyclePathDebugView()
{
  if (m_CurrentGame)
    m_GameWorld.GetPathfinder().CyclePathDebugMode();
}

// Each call moves the player on from playing to edit, freeview, freeplay and back to playing; a
// mode outside this cycle also leads to playing. It works only on the game page.
void APP::StepPlayerMode()
{
  PLAYER* player = m_CurrentGame ? m_CurrentGame->GetPlayer() : nullptr;
  if (!player || m_Interface.GetPage() != INTERFACE_PAGE_GAME)
    return;
  // The high bit tells that Shift is down at this moment. The player is then placed at its present
  // position and keeps its mode.
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000)
  {
    player->PlaceAt(player->GetTransformState().m_Position);
    return;
  }
  uint32_t next = PLAYER_MODE_PLAYING;
  switch (player->GetMovementMode())
  {
  case PLAYER_MODE_PLAYING: next = PLAYER_MODE_EDIT; break;
  case PLAYER_MODE_EDIT: next = PLAYER_MODE_FREEVIEW; break;
  case PLAYER_MODE_FREEVIEW: next = PLAYER_MODE_FREEPLAY; break;
  default: break;
  }
  player->SetMovementMode(next);
}

void APP::OnFrameLimitReached()
{
  // An empty path means that no last picture is wanted. A failed save is only logged.
  if (!m_LastFramePath.empty() && !SaveScreenshotTo(m_LastFramePath.c_str()))
    LogMessage("The last frame could not be saved to %s", m_LastFramePath.c_str());
}
