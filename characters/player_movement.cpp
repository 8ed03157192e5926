// The player's movement update: each frame the keys of the game's control
// scheme, the interface's on-screen buttons and the mouse turn, pitch and
// walk the body; a player boxed in by the world is noticed and jostled
// free; the physics step moves it, and the 3D sound listener goes with it.
#include "characters/player.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/app_frame.h"
#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "core/diagnostics.h"
#include "core/matrix.h"
#include "core/property.h"
#include "core/random.h"
#include "game/game.h"
#include "objects/controller.h"
#include "platform/time/time.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"
#include "ui/interface_2d.h"
#include "world/world.h"

namespace
{
constexpr float DEGREES_TO_RADIANS = 3.14159265358979f / 180.0f;
constexpr float RADIANS_TO_DEGREES = 180.0f / 3.14159265358979f;

// World query masks of the player's own sweeps, with and without the
// reduced collision query.
constexpr int PLAYER_SWEEP_MASK = 11;
constexpr int PLAYER_REDUCED_SWEEP_MASK = 9;

// The trap check: the offsets it tries, how close an offset must be reached
// to count as free, and the flash of a trapped player.
constexpr int TRAP_OFFSET_COUNT = 27;
constexpr float TRAP_ARRIVAL_TOLERANCE = 0.0001f;
constexpr uint32_t TRAP_FLASH_COLOUR = 0x800000FF;
constexpr uint32_t TRAP_FLASH_MS = 1000;
// After a throw the trap check pushes nobody for this long.
constexpr uint32_t THROW_GRACE_MS = 5000;

// The longest slice of a frame that the walk and the physics step take at
// once, and the most slices of one frame (the frame loop's longest frame,
// 0.2 s, in slices of 1/120 s).
constexpr float MOVE_SLICE_SECONDS = 1.0f / 120.0f;
constexpr int MAX_MOVE_SLICES = 24;

// The keys of one control scheme and the command flags each adds.
struct KEY_COMMAND
{
  uint32_t m_Key;
  uint32_t m_Flags;
};

// Scheme 0 lists the middle mouse button twice (forward, then mouse look)
// and scheme 3 Space twice, so each gives both flags.
constexpr KEY_COMMAND SCHEME_0_KEYS[] = {
    {VK_UP, 0x1},          {VK_DOWN, 0x2},       {VK_LEFT, 0x4},        {VK_RIGHT, 0x8},
    {VK_OEM_COMMA, 0x10},  {VK_OEM_PERIOD, 0x20}, {'W', 0x1},            {'S', 0x2},
    {'A', 0x4},            {'D', 0x8},           {'Q', 0x10},           {'E', 0x20},
    {VK_MBUTTON, 0x1},     {VK_CONTROL, 0x2000}, {VK_SPACE, 0x200},     {VK_RBUTTON, 0x800},
    {VK_MBUTTON, 0x800},   {VK_SHIFT, 0x1000},
};
constexpr KEY_COMMAND SCHEME_1_KEYS[] = {
    {VK_UP, 0x1},          {VK_DOWN, 0x2},       {VK_LEFT, 0x10},       {VK_RIGHT, 0x20},
    {'A', 0x40},           {'Z', 0x80},          {VK_SHIFT, 0x1000},    {VK_CONTROL, 0x2000},
    {VK_SPACE, 0x200},     {VK_LMENU, 0x4000},
};
constexpr KEY_COMMAND SCHEME_2_KEYS[] = {{VK_SHIFT, 0x1000}};
constexpr KEY_COMMAND SCHEME_3_KEYS[] = {{VK_SHIFT, 0x1000}, {VK_SPACE, 0x800}, {VK_SPACE, 0x1}};
constexpr KEY_COMMAND SCHEME_4_KEYS[] = {{VK_SHIFT, 0x1000}};
constexpr KEY_COMMAND SCHEME_5_KEYS[] = {{VK_SHIFT, 0x1000}};

struct KEY_TABLE
{
  const KEY_COMMAND* m_Keys;
  size_t m_Count;
};
constexpr KEY_TABLE KEY_TABLES[] = {
    {SCHEME_0_KEYS, std::size(SCHEME_0_KEYS)}, {SCHEME_1_KEYS, std::size(SCHEME_1_KEYS)},
    {SCHEME_2_KEYS, std::size(SCHEME_2_KEYS)}, {SCHEME_3_KEYS, std::size(SCHEME_3_KEYS)},
    {SCHEME_4_KEYS, std::size(SCHEME_4_KEYS)}, {SCHEME_5_KEYS, std::size(SCHEME_5_KEYS)},
};

// The commands that make the body walk (or jump).
constexpr uint32_t WALK_COMMANDS = PLAYER_FORWARD | PLAYER_BACK | PLAYER_STEP_LEFT | PLAYER_STEP_RIGHT |
                                   PLAYER_TURN_LEFT | PLAYER_TURN_RIGHT | PLAYER_LOOK_UP | PLAYER_LOOK_DOWN |
                                   PLAYER_JUMP;

// The trap check's state, shared by the program run: the counter and the
// three options, read at the first check.
struct TRAP_CHECK_STATE
{
  int m_Counter = 0;
  bool m_OptionsRead = false;
  float m_Distance = 0.0f;
  float m_Jostle = 0.0f;
  bool m_FlashRed = false;
};
TRAP_CHECK_STATE g_Trap;

PLAYER_SCREEN_BUTTON_SOURCE g_ScreenButtonSource = nullptr;
bool g_SaidNoButtons = false;

void ReadTrapOptions()
{
  if (g_Trap.m_OptionsRead)
    return;
  g_Trap.m_OptionsRead = true;
  if (!g_AppFrame)
    return;
  const APP_OPTIONS& options = g_AppFrame->GetOptions();
  g_Trap.m_Distance = options.FindOption("TrapCheck").AsFloat();
  g_Trap.m_Jostle = options.FindOption("TrapJostle").AsFloat();
  g_Trap.m_FlashRed = options.FindOption("FlashRed").AsBool();
  // An options file may hold anything: a distance that is no number checks nothing.
  if (!std::isfinite(g_Trap.m_Distance))
    g_Trap.m_Distance = 0.0f;
  if (!std::isfinite(g_Trap.m_Jostle))
    g_Trap.m_Jostle = 0.0f;
}

float ValueOf(const PROPERTY* property, float fallback)
{
  if (!property)
    return fallback;
  const float value = property->GetValue().AsFloat();
  return std::isfinite(value) ? value : fallback;
}

bool IsSet(const PROPERTY* property)
{
  return property && property->GetValue().AsBool();
}

// A rotation about an axis through the origin. Positive angles turn the
// forward row to the left and upwards: the key and mouse deltas are signed
// that way (turning left and looking up give positive deltas).
MATRIX RotationAbout(const VECTOR3& axis, float degrees)
{
  MATRIX rotation;
  rotation.SetIdentity();
  rotation.FromAxisAngle(axis, -degrees * DEGREES_TO_RADIANS);
  return rotation;
}

// The angle between a direction and straight up, in degrees.
float AngleFromUp(const VECTOR3& direction)
{
  VECTOR3 unit = direction;
  if (unit.Normalise() == 0.0f)
    return 90.0f;
  return std::acos(std::clamp(unit.y, -1.0f, 1.0f)) * RADIANS_TO_DEGREES;
}

// An ellipsoid move through the world: the position becomes where it
// stopped. Without a world nothing is in the way.
void SweepThroughWorld(WORLD* world, int mask, VECTOR3& position, const VECTOR3& move, const VECTOR3& radii,
                       void* self)
{
  if (!world)
  {
    position = position + move;
    return;
  }
  // A refused move (not a number somewhere) leaves the position as it was.
  world->SlideEllipsoid(mask, position, move, radii, self, nullptr);
}

// The speed of one axis after a frame: towards +-maximum while its key is
// held, back to rest by the step otherwise.
void ChangeTurnSpeed(float& speed, bool decrease, bool increase, float maximum, float step)
{
  if (decrease)
  {
    if (speed > -maximum)
      speed -= step;
  }
  else if (speed < 0.0f)
    speed = std::min(speed + step, 0.0f);
  if (increase)
  {
    if (speed < maximum)
      speed += step;
  }
  else if (speed > 0.0f)
    speed = std::max(speed - step, 0.0f);
}

// Whether the application's window, or a window inside it, has the keyboard.
bool HasKeyboardFocus()
{
  HWND window = g_AppFrame ? g_AppFrame->GetWindow() : nullptr;
  if (!window)
    return false;
  HWND focus = GetForegroundWindow();
  return focus && (focus == window || IsChild(window, focus));
}

// The pointer rests on the heads-up display (a gauge, a button, the map, a
// widget's picture): the user is working it, so the view neither turns at
// the window's edges, where most of it sits, nor follows the mouse.
bool IsPointerOnHud(INTERFACE_2D* interface)
{
  return interface && interface->GetGamePlayingPane().IsPointerOnHud();
}

// Whether an item was thrown in the last 5000 ms (a thrown item can box the
// player in for a moment); before the first throw none was.
bool WasItemThrownRecently()
{
  const INTERFACE_2D* interface = GetApplicationInterface();
  if (!interface || !interface->HasThrown())
    return false;
  // Unsigned, so that the millisecond counter's wrap still gives the time since.
  return timeGetTime() - interface->GetThrowTime() <= THROW_GRACE_MS;
}
// The scheme a game's "Control Scheme" stands for: one outside 0..5 counts
// as 0, for the keys and the on-screen buttons alike.
int SchemeInUse(int scheme)
{
  return scheme < 0 || scheme >= int(std::size(KEY_TABLES)) ? 0 : scheme;
}
} // namespace

uint32_t PLAYER::ReadKeyCommands(int scheme)
{
  const KEY_TABLE& table = KEY_TABLES[SchemeInUse(scheme)];
  uint32_t flags = 0;
  for (size_t i = 0; i < table.m_Count; ++i)
    if (GetAsyncKeyState(table.m_Keys[i].m_Key) & 0x8000)
      flags |= table.m_Keys[i].m_Flags;
  return flags;
}

PLAYER_BUTTON_COMMANDS PLAYER::ReadButtonCommands(const PLAYER_SCREEN_BUTTONS& buttons, int scheme)
{
  scheme = SchemeInUse(scheme);
  PLAYER_BUTTON_COMMANDS result;
  auto add = [&](bool pressed, uint32_t flags, bool screen) {
    if (!pressed)
      return;
    result.m_Flags |= flags;
    if (screen)
      result.m_FromScreen = true;
  };
  if (buttons.m_FirstSetShown)
  {
    add(buttons.m_First[0], PLAYER_FORWARD, false);
    add(buttons.m_First[1], PLAYER_BACK, false);
    add(buttons.m_First[2], PLAYER_TURN_LEFT, false);
    add(buttons.m_First[3], PLAYER_TURN_RIGHT, false);
  }
  add(buttons.m_Single, PLAYER_MOUSE_LOOK | PLAYER_FORWARD, false);
  if (buttons.m_SecondSetShown)
    add(buttons.m_SecondMouseLook, PLAYER_MOUSE_LOOK, false);
  if (buttons.m_ThirdSetShown)
  {
    add(buttons.m_Third[0], PLAYER_MOUSE_LOOK | PLAYER_FORWARD, false);
    add(buttons.m_Third[1], PLAYER_FORWARD, true);
    add(buttons.m_Third[2], PLAYER_BACK, true);
  }
  if (buttons.m_SecondSetShown)
  {
    const bool* arrows = buttons.m_SecondArrows;
    if (scheme <= 4)
    {
      static constexpr uint32_t ARROW_FLAGS[6] = {PLAYER_LOOK_UP,  PLAYER_LOOK_DOWN,  PLAYER_TURN_LEFT,
                                                  PLAYER_TURN_RIGHT, PLAYER_STEP_LEFT, PLAYER_STEP_RIGHT};
      for (int i = 0; i < 6; ++i)
        add(arrows[i], ARROW_FLAGS[i], true);
    }
    else if (scheme == 5)
    {
      // The look buttons look with the mouse along one axis only.
      if (arrows[0] || arrows[1])
      {
        result.m_Flags |= PLAYER_MOUSE_LOOK;
        result.m_HoldYaw = true;
      }
      if (arrows[2] || arrows[3])
      {
        result.m_Flags |= PLAYER_MOUSE_LOOK;
        result.m_HoldPitch = true;
      }
      add(arrows[4], PLAYER_TURN_LEFT, false);
      add(arrows[5], PLAYER_TURN_RIGHT, false);
    }
  }
  return result;
}

void PLAYER::SetScreenButtonSource(PLAYER_SCREEN_BUTTON_SOURCE source)
{
  g_ScreenButtonSource = source;
}

void PLAYER::ResetTrapCheck()
{
  g_Trap = TRAP_CHECK_STATE();
}

bool PLAYER::UpdateMovement(float seconds, bool readKeys)
{
  // A frame time that is no number moves nothing and turns nothing.
  if (!std::isfinite(seconds) || seconds < 0.0f)
    seconds = 0.0f;
  uint32_t mode = m_MovementMode;
  UpdateStatistics(seconds);

  GAME* game = GetGame();
  const int scheme = SchemeInUse(game ? game->GetControlScheme() : 0);
  INTERFACE_2D* interface = GetApplicationInterface();
  WORLD* world = GetScene();
  void* self = GetOctreeEntry();

  // Commands: keys, the on-screen buttons, the pointer at the view's border.
  uint32_t commands = readKeys ? ReadKeyCommands(scheme) : 0;
  PLAYER_BUTTON_COMMANDS fromButtons;
  PLAYER_SCREEN_BUTTONS buttons;
  if (!g_ScreenButtonSource)
    LogMissingOnce(g_SaidNoButtons, "PLAYER", "the interface's on-screen movement buttons");
  else if (g_ScreenButtonSource(buttons))
    fromButtons = ReadButtonCommands(buttons, scheme);
  commands |= fromButtons.m_Flags;

  if ((scheme == 2 || scheme == 3) && interface && !IsPointerOnHud(interface))
  {
    const MOUSE_INFO& mouse = interface->GetMouseInfo();
    float fx = 0.0f;
    float fy = 0.0f;
    if (interface->GetGamePlayingPane().ToViewFraction(POINT{mouse.m_X, mouse.m_Y}, fx, fy))
    {
      const float border = std::clamp(ValueOf(m_TurnScreenBorder, 0.1f), 0.0f, 1.0f);
      if (fx < border)
        commands |= PLAYER_TURN_LEFT;
      if (fx > 1.0f - border)
        commands |= PLAYER_TURN_RIGHT;
      if (fy < border)
        commands |= PLAYER_LOOK_UP;
      if (fy > 1.0f - border)
        commands |= PLAYER_LOOK_DOWN;
    }
  }
  if (commands & PLAYER_TURN_KEYS_STEP)
  {
    if (commands & PLAYER_TURN_LEFT)
      commands = (commands & ~uint32_t(PLAYER_TURN_LEFT)) | PLAYER_STEP_LEFT;
    if (commands & PLAYER_TURN_RIGHT)
      commands = (commands & ~uint32_t(PLAYER_TURN_RIGHT)) | PLAYER_STEP_RIGHT;
  }

  // A click walked the player along a path: the vehicle controller walks it
  // until the user takes over.
  if (IsSet(m_FollowPath))
  {
    if (commands == 0)
    {
      GAME_ENTITY::Update(seconds);
      return true;
    }
    if (CONTROLLER* vehicle = FindController(CONTROLLER_VEHICLE))
      vehicle->SetEnabled(false);
    m_FollowPath->SetValue(TYPED_VALUE(false));
  }

  VECTOR3 position = m_Transform.m_Position;
  const VECTOR3 frameStart = position;

  // Trapped: one of 27 small moves per frame is tried; when none has been
  // free for a whole round, the player moves with the reduced query and is
  // pushed at random.
  ReadTrapOptions();
  const float trapDistance = g_Trap.m_Distance;
  if (trapDistance != 0.0f && !(mode & (PLAYER_MODE_NO_COLLISION | PLAYER_MODE_REDUCED_QUERY)) && world)
  {
    const int index = g_Trap.m_Counter % TRAP_OFFSET_COUNT;
    const float steps[3] = {-trapDistance, 0.0f, trapDistance};
    const VECTOR3 offset(steps[index / 9], steps[(index % 9) / 3], steps[index % 3]);
    bool free = false;
    if (offset.LengthSquared() > 0.0f)
    {
      VECTOR3 reached = position;
      SweepThroughWorld(world, PLAYER_SWEEP_MASK, reached, offset, m_Radii, self);
      free = (reached - (position + offset)).Length() <= TRAP_ARRIVAL_TOLERANCE;
    }
    if (free)
      g_Trap.m_Counter = 0;
    else if (++g_Trap.m_Counter >= TRAP_OFFSET_COUNT)
    {
      mode |= PLAYER_MODE_REDUCED_QUERY;
      if (!WasItemThrownRecently())
      {
        VECTOR3 push(float(Rand() - Rand()), float(Rand() - Rand()), float(Rand() - Rand()));
        // No push without a direction or without a speed: a zero vector has
        // no length to scale, and an unscaled one would fling the player
        // thousands of metres.
        if (g_Trap.m_Jostle != 0.0f && push.LengthSquared() > 0.0f)
        {
          SetVectorLength(push, g_Trap.m_Jostle);
          AddVelocity(push);
        }
        if (g_Trap.m_FlashRed)
          world->StartScreenFlash(TRAP_FLASH_COLOUR, timeGetTime(), TRAP_FLASH_MS);
      }
    }
  }

  // What the keys ask of this frame's physics step: damping, a walk (an
  // acceleration) and a jump's upward push.
  bool damping = false;
  bool walking = false;
  VECTOR3 walk;
  float jump = 0.0f;
  if (HasKeyboardFocus())
  {
    VECTOR3 forward = m_Transform.m_Rotation.GetRow(2);
    VECTOR3 right = m_Transform.m_Rotation.GetRow(0);
    VECTOR3 levelForward(forward.x, 0.0f, forward.z);
    levelForward.Normalise();

    // Mouse look (not while the interface is in its own mouse-look mode).
    bool mouseLook = (commands & PLAYER_MOUSE_LOOK) || (mode & PLAYER_MODE_AIMING);
    if (interface && (interface->GetInteractionMode() == INTERACTION_MOUSE_LOOK || IsPointerOnHud(interface)))
      mouseLook = false;
    MOUSE_INFO* mouse = interface ? &interface->GetMouseInfo() : nullptr;
    if (mouse)
    {
      mouse->SetRelativeMode(mouseLook ? 1 : 0);
      if (!mouseLook)
        mouse->ShowCursor(fromButtons.m_FromScreen ? 0 : 1);
    }

    // Turning speeds.
    const float maximum = ValueOf((commands & PLAYER_RUN) ? m_RunTurnSpeed : m_WalkTurnSpeed, 0.0f);
    const float step = ValueOf(m_TurnAcceleration, 0.0f) * seconds;
    ChangeTurnSpeed(m_YawSpeed, commands & PLAYER_TURN_LEFT, commands & PLAYER_TURN_RIGHT, maximum, step);
    ChangeTurnSpeed(m_PitchSpeed, commands & PLAYER_LOOK_UP, commands & PLAYER_LOOK_DOWN, maximum, step);

    // Rotation: yaw about straight up, pitch about the right axis, the pitch
    // kept within the look limits and never past straight up or down.
    float yaw = -(m_YawSpeed * seconds);
    float pitch = -(m_PitchSpeed * seconds);
    if (mouseLook && mouse)
    {
      yaw = mouse->m_LookX;
      pitch = mouse->m_LookY;
    }
    if (fromButtons.m_HoldYaw)
      yaw = 0.0f;
    if (fromButtons.m_HoldPitch)
      pitch = 0.0f;
    if (!std::isfinite(yaw))
      yaw = 0.0f;
    if (!std::isfinite(pitch))
      pitch = 0.0f;
    MATRIX pitchRotation = RotationAbout(right, pitch);
    VECTOR3 pitched;
    TransformNormal(pitched, forward, pitchRotation);
    const float angle = AngleFromUp(pitched);
    const float downLimit = ValueOf(m_LookDownLimit, 179.0f);
    const float upLimit = ValueOf(m_LookUpLimit, 1.0f);
    if (angle > downLimit)
      pitch += angle - downLimit;
    else if (angle < upLimit)
      pitch -= upLimit - angle;
    pitchRotation = RotationAbout(right, pitch);
    TransformNormal(pitched, forward, pitchRotation);
    if (DotProduct(pitched, levelForward) < 0.0f)
    {
      pitch = 0.0f;
      pitchRotation = RotationAbout(right, 0.0f);
    }
    const MATRIX turn = pitchRotation * RotationAbout(VECTOR3(0.0f, 1.0f, 0.0f), yaw);
    MATRIX rotated;
    MatrixMultiplyRotation(rotated, m_Transform.m_Rotation, turn);
    for (int row = 0; row < 3; ++row)
      m_Transform.m_Rotation.SetRow(row, rotated.GetRow(row));
    m_Transform.m_TransformFlags |= TRANSFORM_CHANGED;
    forward = m_Transform.m_Rotation.GetRow(2);
    right = m_Transform.m_Rotation.GetRow(0);
    if (mouse)
    {
      // What is left of a mouse move keeps turning, decaying, in later frames.
      mouse->m_LookX = yaw * 0.25f;
      mouse->m_LookY = pitch * 0.25f;
      mouse->m_LookZ *= 0.25f;
    }

    // Body height: crouching lowers it at once, standing up only as far as
    // the space above allows.
    if (mode & PLAYER_MODE_CROUCH_HEIGHT)
    {
      const float k = std::min(10.0f * seconds, 1.0f);
      if (commands & PLAYER_CROUCH)
      {
        const float half = ValueOf(m_CrouchingHeight, 1.1f) * 0.5f;
        if (half < m_Radii.y)
        {
          m_Radii.y += (half - m_Radii.y) * k;
          SetMoving(true);
        }
      }
      else
      {
        const float standing = ValueOf(m_StandingHeight, 1.75f);
        if (standing * 0.5f - m_Radii.y > 0.001f)
        {
          VECTOR3 raised = position;
          const int mask = (mode & PLAYER_MODE_REDUCED_QUERY) ? PLAYER_REDUCED_SWEEP_MASK : PLAYER_SWEEP_MASK;
          SweepThroughWorld(world, mask, raised, VECTOR3(0.0f, k * (standing - 2.0f * m_Radii.y), 0.0f), m_Radii,
                            self);
          const float rise = raised.y - position.y;
          if (rise > 0.001f)
          {
            m_Radii.y += rise * 0.5f;
            position = VECTOR3(raised.x, raised.y - 0.001f, raised.z);
            GetPlacement().SetPosition(position);
            SetMoving(true);
          }
        }
      }
    }

    damping = (mode & PLAYER_MODE_DAMPING) != 0;

    // Walking: the directions are summed unnormalised, so a diagonal is
    // faster and looking up or down slows the walk.
    if (commands & WALK_COMMANDS)
    {
      walking = true;
      if (commands & PLAYER_FORWARD)
        walk = walk + forward;
      if (commands & PLAYER_BACK)
        walk = walk - forward;
      if (commands & PLAYER_STEP_LEFT)
        walk = walk - right;
      if (commands & PLAYER_STEP_RIGHT)
        walk = walk + right;
      if (!(mode & PLAYER_MODE_FLYING))
        walk.y = 0.0f;
      if (commands & PLAYER_CROUCH)
        walk *= ValueOf(m_CrouchAcceleration, 0.0f);
      else if ((commands & PLAYER_RUN) || (mode & PLAYER_MODE_ALWAYS_RUN))
        walk *= ValueOf(m_RunAcceleration, 0.0f);
      else
        walk *= ValueOf(m_WalkAcceleration, 0.0f);
      if ((mode & PLAYER_MODE_JUMP) && (commands & PLAYER_JUMP) && IsStanding())
        jump = ValueOf(m_JumpForce, 0.0f);
    }
  }

  int32_t flags = 0;
  if (!(mode & PLAYER_MODE_NO_COLLISION))
    flags |= MOVE_WITH_COLLISION;
  if (!(mode & PLAYER_MODE_NO_GRAVITY))
    flags |= MOVE_WITH_GRAVITY;
  if (!(mode & PLAYER_MODE_REDUCED_QUERY))
    flags |= MOVE_AGAINST_ENTRIES;
  SetMovementFlags(flags);

  // The damping, the walk and the physics step go in equal slices of at most
  // MOVE_SLICE_SECONDS: the step moves by the velocity before the friction
  // of the frame takes its share, so one long step would walk faster than
  // the short steps of the same time. The pace is then that of a steady
  // frame rate, whatever the frames take; the jump is one push.
  const int slices = std::clamp(int(std::ceil(seconds / MOVE_SLICE_SECONDS - 1e-3f)), 1, MAX_MOVE_SLICES);
  const float slice = seconds / float(slices);
  for (int i = 0; i < slices; ++i)
  {
    if (damping)
      m_MoveVelocity *= std::max(0.0f, 1.0f - 4.0f * slice);
    if (walking)
    {
      VECTOR3 push = walk * slice;
      if (i == 0)
        push.y += jump;
      AddVelocity(push);
    }
    MOVABLE_OBJECT::Update(slice);
  }

  // The listener hears from the player's place, facing its way.
  if (AUDIO_MANAGER* audio = GetAudioManager())
  {
    const VECTOR3 now = m_Transform.m_Position;
    const VECTOR3 velocity = seconds > 0.0f ? (now - frameStart) * (1.0f / seconds) : VECTOR3();
    const VECTOR3 front = m_Transform.m_Rotation.GetRow(2);
    const VECTOR3 top = m_Transform.m_Rotation.GetRow(1);
    DS3DLISTENER& listener = audio->m_Listener;
    listener.vPosition = {now.x, now.y, now.z};
    listener.vVelocity = {velocity.x, velocity.y, velocity.z};
    listener.vOrientFront = {front.x, front.y, front.z};
    listener.vOrientTop = {top.x, top.y, top.z};
    listener.flDistanceFactor = 1.0f;
    listener.flRolloffFactor = 1.0f;
    listener.flDopplerFactor = 1.0f;
    audio->ApplyListener(DS3D_DEFERRED);
    audio->CommitListenerSettings();
  }
  return true;
}
