// CHARACTER_ACTIVITY_CONVERSATION: standing turned to the partner of a
// speech, with talking and listening gestures by the talk state.
#include "characters/conversation_activity.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/app_frame.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_fades.h"
#include "characters/character.h"
#include "characters/character_behaviour.h"
#include "characters/pose_list.h"
#include "characters/random_node.h"
#include "core/file_reader.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game_object.h"
#include "game/palette_entry.h"

namespace
{
constexpr const char* CONVERSATION_TARGET = "Conversation Target";
constexpr const char* TALKING_POSES_FILE = "TalkingPoses.list";
constexpr const char* LISTENING_POSES_FILE = "ListeningPoses.list";
constexpr const char* TALKING_NODE_NAME = "Talking";
constexpr const char* LISTENING_NODE_NAME = "Listening";
constexpr float HOLD_SCALE = 1.0f;

// One of the process-wide lists, with what the gesture nodes read of it.
struct SHARED_POSE_LIST
{
  WEIGHTED_POSE_LIST m_Poses;
  // The same clips and weights as the nodes take them.
  WEIGHTED_CLIP_LIST m_Clips;
  float m_TotalWeight = 0.0f;
  // The clip names the file gave: with them a list whose clips the cache
  // has since let go (tests empty the cache) is told from a live one.
  std::vector<std::string> m_Names;

  void Clear()
  {
    // Releasing compares addresses only: safe for clips already gone.
    m_Poses.Clear();
    m_Clips.clear();
    m_TotalWeight = 0.0f;
    m_Names.clear();
  }

  // Every clip still the cache's clip of one of the file's names.
  bool IsLive() const
  {
    const ANIM_CACHE& cache = GetAnimCache();
    for (int i = 0; i < m_Poses.GetCount(); ++i)
    {
      const ANIM_CLIP* clip = m_Poses.GetAt(i).m_Clip;
      bool found = false;
      for (const std::string& name : m_Names)
      {
        const ANIM_CACHE_ENTRY* entry = cache.FindEntry(name.c_str());
        if (entry && entry->m_Clip.get() == clip)
        {
          found = true;
          break;
        }
      }
      if (!found)
        return false;
    }
    return true;
  }
};

struct SHARED_POSES
{
  SHARED_POSE_LIST m_Talking;
  SHARED_POSE_LIST m_Listening;
};

SHARED_POSES& GetSharedPoses()
{
  // The clip cache is made first so that it outlives the lists' holds.
  GetAnimCache();
  static SHARED_POSES shared;
  return shared;
}

// Loads the list from the file when it is empty; the message when the file
// cannot be read.
void LoadSharedList(SHARED_POSE_LIST& list, const char* fileName, const char* failure)
{
  if (!list.m_Poses.IsEmpty() && !list.IsLive())
    list.Clear();
  if (!list.m_Poses.IsEmpty())
    return;
  list.Clear();
  FILEREADER* source = GetCharacterSource();
  if (!LoadPoseList(list.m_Poses, fileName, source))
  {
    list.Clear();
    APP_FRAME::ReportError("%s", failure);
    return;
  }
  float total = 0.0f;
  for (int i = 0; i < list.m_Poses.GetCount(); ++i)
  {
    const WEIGHTED_POSE& pose = list.m_Poses.GetAt(i);
    // A negative weight would pull the draw below the entries before it.
    const float weight = std::isfinite(pose.m_Weight) && pose.m_Weight > 0.0f ? pose.m_Weight : 0.0f;
    list.m_Clips.push_back(WEIGHTED_CLIP{pose.m_Clip, weight});
    total += weight;
  }
  // Weights too large to add up still draw over the whole list.
  list.m_TotalWeight = std::isfinite(total) ? total : std::numeric_limits<float>::max();
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  CollectPoseListFiles(names, sources, fileName, source);
  for (int i = 0; i < names.GetCount(); ++i)
    list.m_Names.emplace_back(names.GetAt(i));
  names.FreeAll();
}

// The file and then its clips, with the character source.
void CollectListFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* fileName)
{
  FILEREADER* source = GetCharacterSource();
  AddRequiredFile(names, sources, fileName, source);
  CollectPoseListFiles(names, sources, fileName, source);
}

// Whether `node` hangs below `root`, directly or through fades.
bool IsBelow(const ANIM_NODE* node, const ANIM_NODE* root)
{
  for (const ANIM_NODE* parent = node ? node->GetParent() : nullptr; parent; parent = parent->GetParent())
    if (parent == root)
      return true;
  return false;
}
} // namespace

void CHARACTER_ACTIVITY_CONVERSATION::NODE_DELETER::operator()(RANDOM_NODE* node) const
{
  if (!node)
    return;
  node->SetHold(false);
  node->DetachFromParent();
  delete node;
}

CHARACTER_ACTIVITY_CONVERSATION::CHARACTER_ACTIVITY_CONVERSATION(CHARACTER* owner)
    : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_CONVERSATION)
{
}

CHARACTER_ACTIVITY_CONVERSATION::~CHARACTER_ACTIVITY_CONVERSATION()
{
  // Ended under a running speech (the activities made again, the character
  // deleted): the Watching behaviour, which outlives the activities, gets
  // its own setting back, so that a remade activity does not keep the
  // partner as the setting to return to.
  if (m_Running)
    RestoreWatching();
}

const WEIGHTED_POSE_LIST& CHARACTER_ACTIVITY_CONVERSATION::GetTalkingPoses()
{
  return GetSharedPoses().m_Talking.m_Poses;
}

const WEIGHTED_POSE_LIST& CHARACTER_ACTIVITY_CONVERSATION::GetListeningPoses()
{
  return GetSharedPoses().m_Listening.m_Poses;
}

void CHARACTER_ACTIVITY_CONVERSATION::ReleaseSharedPoses()
{
  GetSharedPoses().m_Talking.Clear();
  GetSharedPoses().m_Listening.Clear();
}

bool CHARACTER_ACTIVITY_CONVERSATION::Initialise()
{
  if (!m_Owner)
    return false;
  SetTargetProperty(
      m_Owner->GetProperties().AddDefault(CONVERSATION_TARGET, TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
  if (!CHARACTER_ACTIVITY::Initialise())
    return false;
  SHARED_POSES& shared = GetSharedPoses();
  LoadSharedList(shared.m_Listening, LISTENING_POSES_FILE, "Unable to load character listening animations\n");
  LoadSharedList(shared.m_Talking, TALKING_POSES_FILE, "Unable to load character talking animations\n");
  BuildNodes();
  return true;
}

void CHARACTER_ACTIVITY_CONVERSATION::BuildNodes()
{
  m_TalkingNode.reset();
  m_ListeningNode.reset();
  m_TalkingShown = false;
  m_ListeningShown = false;
  m_NodeModel = m_Owner ? m_Owner->GetModel() : nullptr;
  m_NodeBlendMap = m_Owner ? m_Owner->GetBlendMap() : nullptr;
  if (!m_NodeModel)
    return;
  SHARED_POSES& shared = GetSharedPoses();
  const auto make = [this](const char* name, const SHARED_POSE_LIST& list, float fade, float minimum, float range) {
    NODE_PTR node(new RANDOM_NODE(m_NodeModel));
    node->SetAutoDelete(false);
    node->SetAdd(false);
    node->SetName(name);
    node->SetBlendMap(m_NodeBlendMap);
    node->SetPickOnce(false);
    node->SetFadeTime(fade);
    node->SetHoldScale(HOLD_SCALE);
    node->SetList(&list.m_Clips);
    node->SetTotalWeight(list.m_TotalWeight);
    node->SetDelayMinimum(minimum);
    node->SetDelayRange(range);
    node->Start(0.0f);
    return node;
  };
  m_TalkingNode = make(TALKING_NODE_NAME, shared.m_Talking, TALKING_FADE_TIME, TALKING_DELAY_MINIMUM,
                       TALKING_DELAY_RANGE);
  m_ListeningNode = make(LISTENING_NODE_NAME, shared.m_Listening, LISTENING_FADE_TIME, LISTENING_DELAY_MINIMUM,
                         LISTENING_DELAY_RANGE);
}

void CHARACTER_ACTIVITY_CONVERSATION::ShowNode(RANDOM_NODE* node, bool wanted, bool& shown, float fadeTime)
{
  if (!node || wanted == shown)
    return;
  EMPTY_NODE* root = m_Owner ? m_Owner->GetRoot(CHARACTER_ROOT_ACTIONS) : nullptr;
  if (wanted)
  {
    if (!root)
      return;
    // A node still fading out of another place starts clean here.
    if (node->GetParent() && !IsBelow(node, root))
      node->DetachFromParent();
    // A fade-out still running is turned back from its current weight.
    shown = BlendToNode(node, root, fadeTime) != nullptr;
    return;
  }
  shown = false;
  // The fade lets the node go when it ends; one that cannot fade goes now.
  if (node->GetParent() && !FadeAnimation(node, fadeTime))
    node->DetachFromParent();
}

void CHARACTER_ACTIVITY_CONVERSATION::PlaceNodes()
{
  const int state = m_Running ? m_TalkState : TALK_STATE_SILENT;
  // Another character may have reloaded a shared list since the nodes were made.
  SHARED_POSES& shared = GetSharedPoses();
  if (m_TalkingNode)
    m_TalkingNode->SetTotalWeight(shared.m_Talking.m_TotalWeight);
  if (m_ListeningNode)
    m_ListeningNode->SetTotalWeight(shared.m_Listening.m_TotalWeight);
  ShowNode(m_TalkingNode.get(), state == TALK_STATE_TALKING, m_TalkingShown, TALKING_FADE_TIME);
  ShowNode(m_ListeningNode.get(), state == TALK_STATE_LISTENING, m_ListeningShown, LISTENING_FADE_TIME);
}

bool CHARACTER_ACTIVITY_CONVERSATION::SetTalkState(int state)
{
  m_TalkState = state;
  PlaceNodes();
  return true;
}

bool CHARACTER_ACTIVITY_CONVERSATION::StartTalking()
{
  return SetTalkState(TALK_STATE_TALKING);
}

bool CHARACTER_ACTIVITY_CONVERSATION::StartListening()
{
  return SetTalkState(TALK_STATE_LISTENING);
}

bool CHARACTER_ACTIVITY_CONVERSATION::StopTalking()
{
  return SetTalkState(TALK_STATE_SILENT);
}

CHARACTER_BEHAVIOUR* CHARACTER_ACTIVITY_CONVERSATION::GetWatching() const
{
  return FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_WATCHING);
}

bool CHARACTER_ACTIVITY_CONVERSATION::Update(float seconds)
{
  const bool result = CHARACTER_ACTIVITY::Update(seconds);
  if (!m_Owner)
    return result;
  // The nodes' clip nodes hold the blend map and model they were made with:
  // a new one (or "Use blendmap" switched) means new nodes, made before the
  // graph runs this frame.
  if (m_Owner->GetBlendMap() != m_NodeBlendMap || m_Owner->GetModel() != m_NodeModel)
    BuildNodes();
  PlaceNodes();
  return result;
}

bool CHARACTER_ACTIVITY_CONVERSATION::Start()
{
  if (!CHARACTER_ACTIVITY::Start())
    return false;
  if (!m_Owner)
    return true;
  m_CouldTurn = m_Owner->CanTurn();
  m_Owner->OnTemporaryStop();
  m_WatchingWasActive = 0;
  m_WatchingTargetName.clear();
  if (CHARACTER_BEHAVIOUR* watching = GetWatching())
  {
    m_WatchingWasActive = watching->GetActiveValue();
    if (const PROPERTY* target = watching->GetTargetProperty())
      m_WatchingTargetName = target->GetValue().AsText();
    const std::string partner = m_TargetProperty ? m_TargetProperty->GetValue().AsText() : std::string();
    watching->SetTargetName(partner.c_str());
    watching->Start();
  }
  PlaceNodes();
  return true;
}

bool CHARACTER_ACTIVITY_CONVERSATION::OnTargetChanged()
{
  CHARACTER_BEHAVIOUR* watching = GetWatching();
  if (!watching)
    return false;
  const std::string partner = m_TargetProperty ? m_TargetProperty->GetValue().AsText() : std::string();
  watching->SetTargetName(partner.c_str());
  return watching->Start();
}

void CHARACTER_ACTIVITY_CONVERSATION::RestoreWatching()
{
  CHARACTER_BEHAVIOUR* watching = GetWatching();
  if (!watching)
    return;
  // Its target text as it was (also a name not found then, or none): the
  // partner's name is not left behind.
  watching->SetTargetName(m_WatchingTargetName.c_str());
  if (m_WatchingWasActive == 0)
    watching->Stop();
}

bool CHARACTER_ACTIVITY_CONVERSATION::Stop()
{
  if (!CHARACTER_ACTIVITY::Stop())
    return false;
  SetTalkState(TALK_STATE_SILENT);
  RestoreWatching();
  if (!m_CouldTurn && m_Owner)
    m_Owner->OnStart();
  return true;
}

void CHARACTER_ACTIVITY_CONVERSATION::CollectRequiredFiles(POINTER_ARRAY<char>& names,
                                                           POINTER_ARRAY<FILEREADER>& sources)
{
  CollectListFiles(names, sources, TALKING_POSES_FILE);
  CollectListFiles(names, sources, LISTENING_POSES_FILE);
}
