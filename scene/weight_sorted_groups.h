#pragma once
// The regrouping of a skinned mesh for the weight-sorted skinning: vertices
// split by influence count into four groups (one to four bones), each group
// sorted by first bone, and the whole mesh renumbered group by group. The
// vertices without influences follow the four groups and stay rigid.

class MESH;

// Builds the groups and renumbers the mesh, once per mesh.
void BuildWeightSortedGroups(MESH* mesh);
// The sort order of the build: first bone of vertex *a minus that of *b.
int CompareVertexFirstBone(const int* a, const int* b);
