#pragma once
// A plate that closes an open doorway of a tile world: the object file it
// is made from, where it stands and which way it faces, and the section
// (placed tile) whose open portal it closes.

#include <cstdint>
#include <string>

#include "core/matrix.h"
#include "core/vector3.h"

class WORLD_ENTRY;

struct BLANKING_PLATE
{
    std::string m_Name;
    MATRIX m_Orientation;
    VECTOR3 m_Position{0, 0, 0};
    WORLD_ENTRY* m_Entry = nullptr;
    int32_t m_Section = -1;

    // Rows: (dz, 0, -dx), (0, 1, 0), the direction, and (0, 0, 0, 1).
    void SetFacing(const VECTOR3& direction);
};
