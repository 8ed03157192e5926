// The game page's map on the offscreen device:
// - one reveal of the visited texture around the player (RevealMap with a
//   frame time that reveals every call): under 50 us a call;
// - the map objects of a game of 1,000 props (DrawMapObjects in a scene)
//   against the same scene without them: under 2 ms more a frame. Arg 1
//   puts all of them in the map's view (36 x 27 units); Arg 2 spreads them
//   over a level of 72 x 54 units, of which the view shows a quarter.
// The objects stand in the entity tests' room, whose world file is written
// with tests/support/world_file_writer.h through
// tests/game/entity_test_support.h.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "bench/bench_renderer.h"
#include "characters/player.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/world_file_writer.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/map_drawing.h"

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;
// The map area of the sample's page at 1024 x 768.
constexpr RECT MAP_AREA = {808, 168, 1000, 360};

RENDERER* Renderer()
{
    return GetBenchRenderer(WIDTH, HEIGHT, "the map benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

// A game page without an interface file: the owner's tile map made by
// hand, the game's world the page draws, the player in the room's middle.
class MAP_BENCH
{
public:
    // `objects` props on a grid `across` x `across` x 3 / 4 units about the
    // world's origin, where the map's view is centred.
    MAP_BENCH(int objects, float across)
    {
        if (!m_World.IsReady())
            return;
        const int side = std::max(1, int(std::ceil(std::sqrt(float(objects)))));
        const float step = across / float(side);
        const float stepZ = step * 0.75f;
        for (int i = 0; i < objects; ++i)
        {
            const VECTOR3 position(-across / 2 + step * (float(i % side) + 0.5f), 0.5f,
                                   -across * 0.375f + stepZ * (float(i / side) + 0.5f));
            if (!m_World.AddMovable(("Prop " + std::to_string(i)).c_str(), position,
                                    VECTOR3(step * 0.6f, 0.2f + 0.01f * float(i % 7), stepZ * 0.6f)))
                return;
        }
        if (!m_World.AddAllToWorld())
            return;
        m_World.Game().GetPlayer()->SetPosition(VECTOR3(-6.0f, 0.0f, 6.0f));
        m_Interface = std::make_unique<INTERFACE_2D>(nullptr);
        TILE_MAP& map = m_Interface->GetTileMap();
        if (!map.Create(4, 4, 0, 6.0f, false, 0xFFFFFFFFu, 0xFFFFFFFFu))
            return;
        map.CentreViewOnPlayer(0.0f, 0.0f);
        Page().SetGameWorld(&m_World.GameWorld());
        m_Ready = Page().ResetMap();
    }
    ~MAP_BENCH()
    {
        if (m_Interface)
            Page().SetGameWorld(nullptr);
        m_Interface.reset();
    }

    bool IsReady() const { return m_Ready; }
    GAME_PLAYING_INTERFACE& Page() { return m_Interface->GetGamePlayingPane(); }

private:
    TEST_ENTITY_WORLD m_World;
    std::unique_ptr<INTERFACE_2D> m_Interface;
    bool m_Ready = false;
};

void RevealMap(benchmark::State& state)
{
    RENDERER* renderer = Renderer();
    if (!renderer->GetDevice())
        return state.SkipWithError("no graphics device");
    MAP_BENCH bench(0, 0.0f);
    if (!bench.IsReady())
        return state.SkipWithError("the game page's map could not be made");
    ResetMapRevealTimer();
    for (auto _ : state)
        bench.Page().RevealMap(MAP_REVEAL_INTERVAL);
}
BENCHMARK(RevealMap)->Unit(benchmark::kMicrosecond);

// Arg 0: the scene without the map objects; 1: all in view; 2: spread.
void DrawMapObjects(benchmark::State& state)
{
    RENDERER* renderer = Renderer();
    if (!renderer->GetDevice())
        return state.SkipWithError("no graphics device");
    MAP_BENCH bench(1000, state.range(0) == 2 ? 72.0f : 36.0f);
    if (!bench.IsReady())
        return state.SkipWithError("the game's 1,000 props could not be made");
    const bool draw = state.range(0) != 0;
    for (auto _ : state)
    {
        renderer->BeginScene(0.0f);
        renderer->Clear(0);
        if (draw)
            bench.Page().DrawMapObjects(MAP_AREA);
        renderer->ResetViewport();
        renderer->EndScene();
        renderer->Present();
    }
}
BENCHMARK(DrawMapObjects)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace
