/*
 * Turns a direction into a plate's matrix without normalising it; the direction (0, 0, 1) gives
 * the identity matrix.
 */
#include "world/blanking_plate.h"

#include <cstring>

void BLANKING_PLATE::SetFacing(const VECTOR3& d)
{
    std::memset(m_Orientation.m, 0, sizeof(m_Orientation.m));
    m_Orientation.m[0][0] = d.z;
    m_Orientation.m[0][2] = -d.x;
    m_Orientation.m[1][1] = 1.0f;
    m_Orientation.m[2][0] = d.x;
    m_Orientation.m[2][1] = d.y;
    m_Orientation.m[2][2] = d.z;
    m_Orientation.m[3][3] = 1.0f;
}
