// CHARACTER_BEHAVIOUR_ANIMATING: one clip or a timed pose sequence played
// into the character's third root.
#include "characters/animating_behaviour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_fades.h"
#include "characters/anim_mix_nodes.h"
#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "characters/clip_node.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "game/dataset.h"
#include "game/palette_entry.h"
#include "game/user_data.h"

namespace
{
// Compared without regard to case and without the dot, so "WAVE.POSES" counts as a pose list.
constexpr const char* POSES_EXTENSION = "poses";
// The single pose of a plain clip.
constexpr float CLIP_POSE_DURATION = 0.5f;
constexpr float CLIP_POSE_BLEND = 0.1f;
// A pose file larger than this is not a pose list.
constexpr int64_t POSE_FILE_LIMIT = 4 * 1024 * 1024;
} // namespace

CHARACTER_BEHAVIOUR_ANIMATING::CHARACTER_BEHAVIOUR_ANIMATING(CHARACTER* owner)
    : CHARACTER_BEHAVIOUR(owner, CHARACTER_BEHAVIOUR_TYPE_ANIMATING)
{
}

// Nodes go before clips because each running node was built on a clip from the held list.
CHARACTER_BEHAVIOUR_ANIMATING::~CHARACTER_BEHAVIOUR_ANIMATING()
{
  DeleteRunning();
  ReleaseClips(m_HeldClips);
  ReleaseClips(m_RetiredClips);
}

bool CHARACTER_BEHAVIOUR_ANIMATING::Initialise()
{
  if (!CHARACTER_BEHAVIOUR::Initialise())
    return false;
  PROPERTY animationName("Animation Name", TYPED_VALUE(""), PROPERTY::PATHNAME);
  RegisterCharacterMethod(m_Owner, m_Type, "Play Animation", "%s performs %s",
                          &CHARACTER_BEHAVIOUR_ANIMATING::OnPlayAnimation, {&animationName},
                          OBJECT_METHOD::HIDDEN_MARK);
  RegisterCharacterMethod(m_Owner, m_Type, "Stop Playing", "%s stops animating",
                          &CHARACTER_BEHAVIOUR_ANIMATING::OnStopPlaying, {}, OBJECT_METHOD::HIDDEN_MARK);
  if (GetActiveValue() != 0)
    Start();
  return true;
}

// A null name only stops playback and returns 0. Otherwise the timeline is rebuilt, as one pose or
// from a pose file, and Update starts its poses later.
int CHARACTER_BEHAVIOUR_ANIMATING::OnPlayAnimation(PROPERTY* name)
{
  if (!name)
  {
    Stop();
    return 0;
  }
  // Stop comes first so that running nodes are handed to their fades and the retire timer is set
  // before ClearTimeline moves their clips to the retired list.
  Stop();
  ClearTimeline();
  const std::string text = name->GetValue().AsText();
  const char* extension = GetFileExtension(text.c_str());
  // A name with no extension is taken as a plain clip. Its single pose has time 0, so the first
  // active Update starts it.
  if (!extension || strcasecmp(extension, POSES_EXTENSION) != 0)
    m_Timeline.AddPose(0.0f, false, CLIP_POSE_DURATION, CLIP_POSE_BLEND, text.c_str());
  else
    LoadPoseFile(text.c_str());
  return Start() ? 1 : 0;
}

bool CHARACTER_BEHAVIOUR_ANIMATING::LoadPoseFile(const char* name)
{
  if (!USER_DATA::IsSafeGameFileName(name))
    return false;
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr;
  if (!source || !source->OpenFile(name, FILE_MODE_BINARY, 0))
    return false;
  bool loaded = false;
  const int64_t size = source->GetSize();
  // The size is checked before the data is fetched, and the source is closed whether or not the
  // text loads.
  if (size >= 0 && size <= POSE_FILE_LIMIT)
    if (const char* text = source->GetData())
      loaded = m_Timeline.Load(text);
  source->Close();
  return loaded;
}

// Rewinds the clock and the pose index but keeps the timeline, so a restart plays the same
// sequence from the top. Nodes still listed as running are deleted at once, without a fade.
bool CHARACTER_BEHAVIOUR_ANIMATING::Start()
{
  CHARACTER_BEHAVIOUR::Start();
  DeleteRunning();
  m_ElapsedTime = 0.0f;
  m_NextPose = 0;
  return true;
}

bool CHARACTER_BEHAVIOUR_ANIMATING::Stop()
{
  if (!CHARACTER_BEHAVIOUR::Stop())
    return false;
  for (int i = 0; i < m_Running.GetCount(); ++i)
  {
    CLIP_NODE* node = m_Running.GetAt(i);
    if (!node)
      continue;
    // A finished node has nothing left to fade, so it is deleted directly.
    if (node->IsFinished())
    {
      DeleteNode(node);
      continue;
    }
    // The graph deletes the node when its fade ends; one that cannot be
    // faded (out of the graph) goes now.
    node->SetAutoDelete(true);
    if (!FadeAnimation(node, FADE_SECONDS))
      DeleteNode(node);
  }
  m_Running.Clear();
  // Clips of nodes still fading stay held until the fade is surely over.
  m_RetireTimer = FADE_SECONDS * 2.0f;
  return true;
}

int CHARACTER_BEHAVIOUR_ANIMATING::Update(float seconds)
{
  const int active = CHARACTER_BEHAVIOUR::Update(seconds);
  if (m_RetireTimer > 0.0f && std::isfinite(seconds))
  {
    m_RetireTimer -= seconds;
    // If the timer runs out while the behaviour is active, the clips stay retired until a later
    // Stop sets the timer again and it expires while inactive, or until destruction.
    if (m_RetireTimer <= 0.0f && !active)
      ReleaseClips(m_RetiredClips);
  }
  if (!active)
    return active;
  if (std::isfinite(seconds) && seconds > 0.0f)
    m_ElapsedTime += seconds;

  BLEND_MAP* map = m_Owner ? m_Owner->GetBlendMap() : nullptr;
  const bool legsBusy = m_Owner && !m_Owner->CanTurn();
  // The index stays put after a removal because the next node moves into the freed slot.
  for (int i = 0; i < m_Running.GetCount();)
  {
    CLIP_NODE* node = m_Running.GetAt(i);
    if (!node || node->IsFinished())
    {
      m_Running.RemoveAt(i);
      DeleteNode(node);
      continue;
    }
    // While the legs walk or turn, the pose acts only where the map lets it.
    node->SetBlendMap(legsBusy ? map : nullptr);
    ++i;
  }

  SCENE_NODE* skeleton = m_Owner ? m_Owner->GetModel() : nullptr;
  EMPTY_NODE* root = m_Owner ? m_Owner->GetRoot(CHARACTER_ROOT_ACTIONS) : nullptr;
  // Starts every pose that is due, so one long step can start several: with poses at 0, 0.4 and
  // 1.0, an elapsed time of 0.5 starts the first two.
  while (m_NextPose < m_Timeline.GetCount())
  {
    POSE_TIMELINE_ENTRY* pose = m_Timeline.GetPose(m_NextPose);
    if (pose && pose->m_Time > m_ElapsedTime)
      break;
    // Advancing before the checks means a pose that cannot be played is dropped, not retried on
    // each update.
    ++m_NextPose;
    if (!pose || !skeleton || !root)
      continue;
    ANIM_CLIP* clip = CHARACTER::AcquireAnimClip(pose->m_Name.c_str());
    if (!clip)
      continue;
    // One entry is added per acquire, so a clip used by two poses is listed twice and released
    // twice.
    m_HeldClips.Append(clip);
    auto* node = new CLIP_NODE(clip, map, skeleton);
    // m_Running keeps raw pointers that later updates read, so the graph must not delete the node
    // until Stop hands it over.
    node->SetAutoDelete(false);
    node->Start(0.0f);
    // A clip this short is treated as a still pose and stretched to the hold time; otherwise it
    // would finish almost at once and be removed by a following update.
    if (node->GetLength() < SINGLE_POSE_LENGTH)
    {
      node->SetApplyRootMotion(false);
      node->SetStartTime(0.0f);
      node->SetEndTime(HELD_POSE_SECONDS);
      node->SetLength(HELD_POSE_SECONDS);
    }
    m_Running.Append(node);
    if (pose->m_NextEventPose)
      BlendToNode(node, root, FADE_SECONDS);
    else
      CrossFadeToNode(node, root, FADE_SECONDS);
  }

  // Both conditions are needed: the list can be empty between two poses, and the last pose may
  // still be playing after the index reaches the end. An empty timeline stops here on its first
  // active update.
  if (m_NextPose >= m_Timeline.GetCount() && m_Running.GetCount() == 0)
    Stop();
  return 1;
}

void CHARACTER_BEHAVIOUR_ANIMATING::ClearTimeline()
{
  m_Timeline.Clear();
  // The clips of the old sequence may still play in fades: keep them a while.
  for (int i = 0; i < m_HeldClips.GetCount(); ++i)
    m_RetiredClips.Append(m_HeldClips.GetAt(i));
  m_HeldClips.Clear();
}

// Gives back one reference per entry and empties the list, so a second call releases nothing
// twice.
void CHARACTER_BEHAVIOUR_ANIMATING::ReleaseClips(POINTER_ARRAY<ANIM_CLIP>& clips)
{
  for (int i = 0; i < clips.GetCount(); ++i)
    CHARACTER::ReleaseAnimClip(clips.GetAt(i));
  clips.Clear();
}

// Accepts null because Update passes empty slots through. The node is detached before deletion so
// its parent keeps no pointer to it; the caller must drop its own entry in m_Running.
void CHARACTER_BEHAVIOUR_ANIMATING::DeleteNode(CLIP_NODE* node)
{
  if (!node)
    return;
  node->SetHold(false);
  node->DetachFromParent();
  delete node;
}

void CHARACTER_BEHAVIOUR_ANIMATING::DeleteRunning()
{
  for (int i = 0; i < m_Running.GetCount(); ++i)
    DeleteNode(m_Running.GetAt(i));
  m_Running.Clear();
}
