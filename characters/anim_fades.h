#pragma once
// Fades that wrap animation nodes in AMIX_NODE mixes, and the assembly of a
// walk along way-points from a path, turn nodes and a move node.
//
// CrossFadeToNode plays a node once, faded in and out; BlendToNode fades a
// node in and then hands it over to the graph; FadeAnimation fades a node
// out and lets it leave the graph with its mix. A fade already running on
// the node (its parent is a mix that itself has a parent) is continued from
// its current weight rather than restarted.

#include "characters/move_node.h"
#include "core/pointer_array.h"
#include "core/vector3.h"

class AMIX_NODE;
class ANIM_NODE;
class ANIM_NODE_LISTENER;
class CYCLE_NODE;
class TURN_NODE;

// Length of the stand pose's fade-in at the end of a walk and how long the
// stand mix runs.
constexpr float LOCOMOTION_STAND_FADE_IN = 0.3f;
constexpr float LOCOMOTION_STAND_MIX_END = 1.3f;

// Plays `node` once under a new mix that becomes a child of `parent`: the
// weight rises from 0 over fadeTime, holds 1 and falls back to 0 at the
// node's length (the fade time is cut to half the length when two fades do
// not fit). The node becomes the mix's child. The new mix (owned by the
// graph); null without a node or parent.
AMIX_NODE* CrossFadeToNode(ANIM_NODE* node, ANIM_NODE* parent, float fadeTime);

// Fades `node` in over blendTime under a mix that becomes a child of
// `parent` and, at full weight, hands the node over to that parent. A fade
// in progress on the node is continued from its current weight. The mix
// used; null without a node or parent.
AMIX_NODE* BlendToNode(ANIM_NODE* node, ANIM_NODE* parent, float blendTime);

// Fades `node` out over fadeTime; when the fade completes the node leaves
// the graph with its mix. A blend or cross-fade in progress is continued
// from its current weight. The mix used; null when the node has no parent
// or its fade is of a kind that cannot be continued (then nothing changes).
AMIX_NODE* FadeAnimation(ANIM_NODE* node, float fadeTime);

// Adds a walk through points[0..count-1] to `graph` (whose owner is the
// skeleton): a turn toward the path's first direction when one is needed,
// then the move node, then (with a stand node) the stand pose fading in.
// An existing "MOVE" node in the graph is reused with the new path. The
// skeleton, cycle and probe are handed to the MOVE_NODE constructor and the
// turn set to the TURN_NODE constructor unchanged. `endDirection` may be
// null. The stand node stays the caller's (its auto-delete flag is cleared).
// The move node; null for fewer than two points, no graph or a path that
// cannot be built.
MOVE_NODE* BuildLocomotionGraph(ANIM_NODE* graph, ANIM_NODE* standNode, const VECTOR3* points, int count,
                                ANIM_NODE_LISTENER* listener, const VECTOR3* endDirection, SCENE_NODE* skeleton,
                                CYCLE_NODE* cycle, MOVE_GROUND_PROBE probe, POINTER_ARRAY<ANIM_NODE>* turnSet);

// Sets `moveNode` on a path through the points, starting from the way the
// graph owner's first bone faces, preceded by a turn ("STARTTURN") when that
// direction is too far from the first chord and followed by one ("ENDTURN")
// when the end direction is too far from the last. The last node of the
// sequence tells the listener. Either out value may be null; each is set to
// the turn made or null. The move node; null (nothing changed) without a
// graph or move node, or when no path can be built.
MOVE_NODE* BuildTurnMoveSequence(ANIM_NODE* graph, MOVE_NODE* moveNode, POINTER_ARRAY<ANIM_NODE>* turnSet,
                                 const VECTOR3* points, int count, ANIM_NODE_LISTENER* listener,
                                 const VECTOR3* endDirection, TURN_NODE** startTurn, TURN_NODE** endTurn);
