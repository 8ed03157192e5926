/*
 * Feeds the light gathering from plain vectors that a test can fill and then damage on purpose.
 * AddPolygon and AddFloor append to the vectors, Finish makes the single leaf cover the index
 * list, and the getters hand out pointers straight into the vectors. Such a pointer holds only
 * until its vector next grows, so a world is filled before it is gathered from.
 */
#pragma once
// A small world of polygons for the light tests: polygons added by their
// corners, each its own plane, one polygon tree leaf holding them all.
#include <cfloat>
#include <vector>

#include "render/light_geometry.h"

class TEST_LIGHT_WORLD : public LIGHT_WORLD
{
public:
    // Adds a polygon with the plane of its first three corners; its index.
    int AddPolygon(const std::vector<VECTOR3>& corners, int section, uint8_t flags = 0)
    {
        LIGHT_POLYGON polygon;
        // Taken before the corners are appended, so it is the index of the first of them.
        polygon.m_FirstVertex = int32_t(m_Vertices.size());
        // One byte holds the count, so a polygon can have at most 255 corners. It needs at least
        // 3, as the plane is made from the first three.
        polygon.m_VertexCount = uint8_t(corners.size());
        polygon.m_Section = int16_t(section);
        polygon.m_Flags = flags;
        polygon.m_Plane = int32_t(m_Planes.size());
        PLANE plane;
        plane.FromPoints(corners[0], corners[1], corners[2]);
        m_Planes.push_back(plane);
        for (const VECTOR3& corner : corners)
        {
            m_Vertices.push_back(corner);
            // -1 means no neighbour, even where two floor triangles share an edge, so each edge
            // counts as open when a shadow volume is built.
            m_Adjacency.push_back(-1);
            m_TexCoords.push_back(corner.x);
            m_TexCoords.push_back(corner.z);
            LIGHT_TANGENT_FRAME frame;
            frame.m_Normal = plane.GetNormal();
            frame.m_Tangent = VECTOR3(1, 0, 0);
            frame.m_Binormal = VECTOR3(0, 0, 1);
            m_Frames.push_back(frame);
        }
        m_Polygons.push_back(polygon);
        m_Index.push_back(int32_t(m_Polygons.size() - 1));
        return int(m_Polygons.size() - 1);
    }

    // A floor of cells x cells triangles pairs in y = height, facing up.
    void AddFloor(float half, int cells, float height, int section)
    {
        // A half of 10 with 10 cells gives steps of 2 and 10 * 10 * 2 = 200 triangles.
        const float step = 2 * half / float(cells);
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j)
            {
                const float x0 = -half + step * float(i), z0 = -half + step * float(j);
                const VECTOR3 a(x0, height, z0), b(x0, height, z0 + step), c(x0 + step, height, z0 + step),
                    d(x0 + step, height, z0);
                AddPolygon({a, b, c}, section);
                AddPolygon({a, c, d}, section);
            }
    }

    // Call it after the last polygon or index is added: the leaf's count is fixed here, and later
    // entries would not be seen. It also resets the bounds, so a test that narrows them does so
    // afterwards.
    void Finish()
    {
        m_Leaf.m_Flags = POLYGON_TREE_LEAF;
        m_Leaf.m_Min.Set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        m_Leaf.m_Max.Set(FLT_MAX, FLT_MAX, FLT_MAX);
        m_Leaf.m_First = 0;
        m_Leaf.m_Count = int32_t(m_Index.size());
    }

    LIGHT_POLYGON* GetPolygons(int& count) override
    {
        count = int(m_Polygons.size());
        return m_Polygons.data();
    }
    const VECTOR3* GetVertices(int& count) const override
    {
        count = int(m_Vertices.size());
        return m_Vertices.data();
    }
    const PLANE* GetPlanes(int& count) const override
    {
        count = int(m_Planes.size());
        return m_Planes.data();
    }
    const int32_t* GetAdjacency() const override { return m_Adjacency.data(); }
    const float* GetTexCoords() const override { return m_TexCoords.data(); }
    const LIGHT_TANGENT_FRAME* GetTangentFrames() const override { return m_Frames.data(); }
    int GetLightRunCount() const override { return m_SectionCount; }
    const POLYGON_TREE_NODE* GetPolygonTree() const override { return &m_Leaf; }
    const int32_t* GetPolygonIndexList(int& count) const override
    {
        count = int(m_Index.size());
        return m_Index.data();
    }
    // Raised before it is returned, so the first query gets 1 and never the starting 0.
    uint32_t RaiseQueryStamp() override { return ++m_Stamp; }

    std::vector<LIGHT_POLYGON> m_Polygons;
    std::vector<VECTOR3> m_Vertices;
    std::vector<PLANE> m_Planes;
    // Runs in step with m_Vertices, one entry for each corner, as m_Frames does; m_TexCoords has
    // two floats for each.
    std::vector<int32_t> m_Adjacency;
    std::vector<float> m_TexCoords;
    std::vector<LIGHT_TANGENT_FRAME> m_Frames;
    std::vector<int32_t> m_Index;
    POLYGON_TREE_NODE m_Leaf;
    int m_SectionCount = 1;
    uint32_t m_Stamp = 0;
};
