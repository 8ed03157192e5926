// The compiler's plane lookup: FindPolyPlane over every face of a scene, as
// the scene readers call it, through the plane index, against the plain walk
// of the plane list in the same run. Scenes: a latitude-longitude sphere
// (every quad a plane of its own, thin slivers at the poles) and a yard of
// crates whose sides are cut into many triangles sharing few planes. Goal:
// near constant time per face, so the 1,000,000-face sphere takes well under
// a hundred times the 20,000-face one, where the walk takes about 2,500 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_compare.h"
#include "worldcompiler/plane_index.h"
#include "worldcompiler/poly.h"

namespace
{

using POLYGONS = std::vector<std::unique_ptr<POLY>>;

void AddTriangle(POLYGONS& polygons, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    auto polygon = std::make_unique<POLY>();
    const VECTOR3 corners[3] = {a, b, c};
    if (polygon->SetPoints(corners))
        polygons.push_back(std::move(polygon));
}

// A latitude-longitude sphere of about `faces` triangles.
POLYGONS MakeSphere(int faces, float radius)
{
    const int rings = std::max(4, int(std::sqrt(double(faces) / 2.0)));
    const int segments = std::max(4, faces / (2 * rings));
    auto point = [&](int ring, int segment) {
        const double theta = 3.14159265358979 * double(ring) / double(rings);
        const double phi = 2.0 * 3.14159265358979 * double(segment % segments) / double(segments);
        return VECTOR3(float(radius * std::sin(theta) * std::cos(phi)), float(radius * std::sin(theta) * std::sin(phi)),
                       float(radius * std::cos(theta)));
    };
    POLYGONS polygons;
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment)
        {
            if (ring > 0)
                AddTriangle(polygons, point(ring, segment), point(ring + 1, segment), point(ring, segment + 1));
            if (ring + 1 < rings)
                AddTriangle(polygons, point(ring, segment + 1), point(ring + 1, segment),
                            point(ring + 1, segment + 1));
        }
    return polygons;
}

// Crates on whole-unit spots, every face cut into `cuts` x `cuts` squares of
// two triangles each.
POLYGONS MakeCrateYard(int crates, int cuts)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> spot(-200, 200);
    std::uniform_int_distribution<int> size(1, 4);
    POLYGONS polygons;
    for (int n = 0; n < crates; ++n)
    {
        const VECTOR3 low(float(spot(random)), float(spot(random)), float(spot(random) / 20));
        VECTOR3 extent(float(size(random)), float(size(random)), float(size(random)));
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
            {
                const int i = (axis + 1) % 3, j = (axis + 2) % 3;
                auto at = [&](int a, int b) {
                    VECTOR3 p = low;
                    SetComponent(p, axis, GetComponent(p, axis) + (side ? GetComponent(extent, axis) : 0.0f));
                    SetComponent(p, i, GetComponent(p, i) + GetComponent(extent, i) * float(a) / float(cuts));
                    SetComponent(p, j, GetComponent(p, j) + GetComponent(extent, j) * float(b) / float(cuts));
                    return p;
                };
                for (int a = 0; a < cuts; ++a)
                    for (int b = 0; b < cuts; ++b)
                    {
                        // Wound to face out of the crate.
                        if (side)
                        {
                            AddTriangle(polygons, at(a, b), at(a + 1, b), at(a + 1, b + 1));
                            AddTriangle(polygons, at(a, b), at(a + 1, b + 1), at(a, b + 1));
                        }
                        else
                        {
                            AddTriangle(polygons, at(a, b), at(a + 1, b + 1), at(a + 1, b));
                            AddTriangle(polygons, at(a, b), at(a, b + 1), at(a + 1, b + 1));
                        }
                    }
            }
    }
    return polygons;
}

// Every face through the compiler's lookup; the number of planes listed.
int IndexedLookups(POLYGONS& polygons)
{
    ClearCompilerPlanes();
    for (auto& polygon : polygons)
        FindPolyPlane(*polygon);
    return GetCompilerPlaneCount();
}

// The same through the plain walk of a list of its own.
int WalkedLookups(const POLYGONS& polygons)
{
    OWNING_POINTER_ARRAY<PLANE> planes;
    for (const auto& polygon : polygons)
    {
        PLANE plane;
        plane.FromPoints((*polygon)[0], (*polygon)[1], (*polygon)[2]);
        if (ScanForPlane(planes, polygon->GetPoints(), plane.GetNormal()) >= 0)
            continue;
        if (!planes.Grow())
            return -1;
        planes.Append(new PLANE(plane));
    }
    return planes.GetCount();
}

void Report(benchmark::State& state, const POLYGONS& polygons, int planes)
{
    state.counters["faces"] = double(polygons.size());
    state.counters["planes"] = double(planes);
}

void BM_SphereAgainstWalk(benchmark::State& state)
{
    POLYGONS polygons = MakeSphere(int(state.range(0)), float(state.range(1)));
    int indexed = 0, walked = 0;
    Compare(state, 0, [&] { indexed = IndexedLookups(polygons); }, [&] { walked = WalkedLookups(polygons); });
    if (indexed != walked)
        state.SkipWithError("the index listed a different number of planes");
    Report(state, polygons, indexed);
}
BENCHMARK(BM_SphereAgainstWalk)->Args({20000, 10})->Args({20000, 100})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CrateYardAgainstWalk(benchmark::State& state)
{
    POLYGONS polygons = MakeCrateYard(int(state.range(0)), 4);
    int indexed = 0, walked = 0;
    Compare(state, 0, [&] { indexed = IndexedLookups(polygons); }, [&] { walked = WalkedLookups(polygons); });
    if (indexed != walked)
        state.SkipWithError("the index listed a different number of planes");
    Report(state, polygons, indexed);
}
BENCHMARK(BM_CrateYardAgainstWalk)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The large scenes through the index alone (the walk would take hours).
void BM_SphereIndexed(benchmark::State& state)
{
    POLYGONS polygons = MakeSphere(int(state.range(0)), float(state.range(1)));
    int planes = 0;
    for (auto _ : state)
        planes = IndexedLookups(polygons);
    Report(state, polygons, planes);
}
BENCHMARK(BM_SphereIndexed)
    ->Args({20000, 100})
    ->Args({1000000, 10})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CrateYardIndexed(benchmark::State& state)
{
    POLYGONS polygons = MakeCrateYard(int(state.range(0)), 6);
    int planes = 0;
    for (auto _ : state)
        planes = IndexedLookups(polygons);
    Report(state, polygons, planes);
}
BENCHMARK(BM_CrateYardIndexed)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
