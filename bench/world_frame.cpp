// The world frame at 1024x768 on the offscreen device: the sample world seen
// from room A through the doorways, against an empty frame (clear and
// present) in the same run, and the same view with 8 point lights moving
// over the floor. The counters give the frame times and their ratios.
//
// On make-sample's game (its world built from the tiles, drawn by the game
// world as the player sees it):
// - room one with 100 point-sprite emitters of full 512-particle rings in
//   view, against the same frames without them, in the same run. Goals: at
//   least 30 fps, within 2 times the frame without them. sprite_Mpx_per_s
//   is the sprites' fill rate: their blended pixels over the time they add
//   to the frame (all of the rasteriser's threads together).
// - shots: the world's ray test as a shot makes it (flags 3, 1000 m) from the
//   player's eyes along many directions; and the sample's ray gun, held by
//   the player with its rate set to 0, fired along the same directions (its
//   whole shot: rays on through trigger zones, ammunition, the shot's sound
//   and the damage to what it hits).
//   Goal: 10,000 or more a second.

#include "tests/world/world_frame_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "render/dynamic_light.h"
#include "render/lighting_path.h"
#include "bench/bench_compare.h"
#include "bench/bench_renderer.h"
#include "bench/sample_bench.h"
#include "characters/player.h"
#include "game/game_entity.h"
#include "objects/particle_effect.h"
#include "objects/weapon_controller.h"
#include "platform/window/message_box.h"
#include "render/texture.h"
#include "tools/sample_pickups.h"
#include "world/world.h"

namespace
{
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

RENDERER* Renderer()
{
    return GetBenchRenderer(WIDTH, HEIGHT, "the frame benchmarks skip", BENCH_RENDERER_END::DESTROY_AT_EXIT);
}

// The sample written once into a folder of its own, removed at exit.
const std::filesystem::path& SampleFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("varnel_world_frame_" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        static const std::filesystem::path removed = made;
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(removed, error);
        });
        return made;
    }();
    return folder;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames of the world (null: only clear and present) until the state stops.
double TimeFrames(RENDERER* r, WORLD* world, CAMERA_NODE& camera, int frames, DYNAMIC_LIGHT** lights, int lightCount,
                  float& phase)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        phase += 0.05f;
        for (int k = 0; k < lightCount; ++k)
        {
            const float a = phase + 0.785f * float(k);
            const VECTOR3 at(-9 + 6 * std::cos(a), 1.0f, 9 + 6 * std::sin(a));
            lights[k]->SetPoint(at, 4.0f, lights[k]->m_Light.Diffuse, lights[k]->m_Light.Specular,
                                lights[k]->m_Light.Ambient, 1.0f, 0.0f, 0.0f);
        }
        r->BeginScene(1.0f / 60.0f);
        r->Clear(0);
        if (world)
            world->RenderFrame(&camera, 1.0f / 60.0f);
        r->EndScene();
        r->Present();
    }
    return SecondsSince(start);
}

void BM_SampleWorldFrame(benchmark::State& state)
{
    RENDERER* r = Renderer();
    if (!r->GetDevice())
    {
        state.SkipWithError("no graphics device");
        return;
    }
    SelectLightingPath();
    std::string log;
    std::unique_ptr<WORLD> world = LoadSampleWorld(SampleFolder(), &log);
    if (!world)
    {
        state.SkipWithError(("the sample world does not load with rendering: " + log).c_str());
        return;
    }
    const int lightCount = int(state.range(0));
    DYNAMIC_LIGHT* lights[8] = {};
    for (int k = 0; k < lightCount; ++k)
    {
        lights[k] = new DYNAMIC_LIGHT();
        lights[k]->SetPoint({-9, 1, 9}, 4.0f, {1, 0.9f, 0.8f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f, 0.0f, 0.0f);
        lights[k]->m_WorldShadows = lights[k]->m_ObjectShadows = false;
        world->AddDynamicLight(lights[k]);
    }
    CAMERA_NODE camera;
    PlaceCamera(camera, {-9, 1.7f, 9}, {-30, 0.5f, 9});
    float phase = 0.0f;
    constexpr int FRAMES = 20;
    double emptySeconds = 0.0, worldSeconds = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        emptySeconds += TimeFrames(r, nullptr, camera, FRAMES, lights, 0, phase);
        worldSeconds += TimeFrames(r, world.get(), camera, FRAMES, lights, lightCount, phase);
        ++rounds;
    }
    const double frames = double(rounds) * FRAMES;
    state.counters["empty_ms"] = emptySeconds * 1000.0 / frames;
    state.counters["world_ms"] = worldSeconds * 1000.0 / frames;
    state.counters["world_fps"] = worldSeconds > 0 ? frames / worldSeconds : 0.0;
    state.counters["world_over_empty"] = emptySeconds > 0 ? worldSeconds / emptySeconds : 0.0;
    state.SetLabel(std::string(g_LightingPath == LIGHTING_PATH_SHADER ? "shader path" : "fixed-function path") +
                   (lightCount ? ", moving point lights" : ""));
}
BENCHMARK(BM_SampleWorldFrame)->Arg(0)->Arg(8)->ArgName("lights")->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- make-sample's game ----

constexpr float GAME_FRAME_SECONDS = 1.0f / 60.0f;

// make-sample's game written once into a folder of its own (removed at exit)
// and loaded as the application's dataset; false (the benchmark told why)
// when it could not be written. The sample writes every file its game needs,
// so the entity benchmarks' dataset (which needs test-support sources this
// program is not built with) is not used.
bool UseSampleGame(benchmark::State& state)
{
    struct SAMPLE_DATASET
    {
        SAMPLE_DATASET()
        {
            // Boxes would wait for an answer nobody gives.
            SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
            std::string pattern = "/tmp/varnel_bench_world_frame_XXXXXX";
            if (!mkdtemp(pattern.data()))
                return;
            m_Folder = pattern;
            SampleBenchFolder() = m_Folder;
            m_Dataset.SetDiskMode(1);
            m_Ready = WriteSampleGame(m_Folder.string().c_str()) && m_Dataset.Load(m_Folder.string().c_str());
        }
        ~SAMPLE_DATASET()
        {
            SetApplicationDataset(nullptr);
            std::error_code error;
            if (!m_Folder.empty())
                std::filesystem::remove_all(m_Folder, error);
        }
        std::filesystem::path m_Folder;
        DATASET m_Dataset;
        bool m_Ready = false;
    };
    static SAMPLE_DATASET dataset;
    SetApplicationDataset(dataset.m_Ready ? &dataset.m_Dataset : nullptr);
    return BenchRequire(state, dataset.m_Ready, "the sample could not be written");
}

// The sample game running in its world with everything of it there.
class SAMPLE_GAME_VIEW : public BENCH_SAMPLE_GAME
{
public:
    SAMPLE_GAME_VIEW()
    {
        if (!m_WorldBuilt)
            return;
        m_Game->SetRunning(1);
        m_Ready = m_Game->AddAllToWorld() && m_GameWorld.GetWorld();
    }
    bool IsReady() const { return m_Ready; }
    WORLD* World() { return m_GameWorld.GetWorld(); }
    GAME* Game() const { return m_Game; }

    bool Draw(const RECT& rectangle, RENDERER* renderer)
    {
        StampFrame();
        return DrawFrame(rectangle, renderer, GAME_FRAME_SECONDS);
    }

private:
    bool m_Ready = false;
};

// 100 point-sprite emitters with the defaults (fountains of the default
// colours), on a 10 x 10 grid over room one's floor, each with a full ring.
class HUNDRED_EMITTERS
{
public:
    explicit HUNDRED_EMITTERS(RENDERER* renderer) : m_Renderer(renderer)
    {
        InstallParticleEffects(renderer);
        m_Sprite = renderer->CreateNamedTexture(nullptr, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0,
                                                16, 16, 0);
        if (m_Sprite)
            m_Sprite->FillColour(1, 1, 1, 1);
        for (int i = 0; i < 100; ++i)
        {
            auto effect = std::make_unique<PARTICLE_EFFECT>(PARTICLE_TYPE_POINT_SPRITES);
            effect->SetPosition(VECTOR3(-15.0f + 1.3f * float(i % 10), 0.3f, 1.5f + 0.9f * float(i / 10)));
            POINT_SPRITE_EMITTER* emitter = effect->GetSpriteEmitter();
            if (!emitter || !emitter->HasVertexBuffer())
                return;
            emitter->m_Texture = m_Sprite;
            emitter->Update(2.0f); // a full ring before any frame
            m_Effects.push_back(std::move(effect));
        }
        m_Ready = m_Sprite != nullptr;
    }
    ~HUNDRED_EMITTERS()
    {
        if (m_World)
            Leave();
        m_Effects.clear();
        if (m_Sprite)
            m_Renderer->ReleaseTexture(m_Sprite);
    }
    HUNDRED_EMITTERS(const HUNDRED_EMITTERS&) = delete;
    HUNDRED_EMITTERS& operator=(const HUNDRED_EMITTERS&) = delete;

    bool IsReady() const { return m_Ready; }

    // Into the world as entries, as effects of the game are drawn.
    bool Enter(WORLD* world)
    {
        m_World = world;
        bool ok = true;
        for (const auto& effect : m_Effects)
            ok = world->AddObject(effect.get(), 0, true) != nullptr && ok;
        return ok;
    }
    void Leave()
    {
        for (const auto& effect : m_Effects)
            m_World->RemoveObject(effect.get());
        m_World = nullptr;
    }

    // The screen area, in millions of pixels, that the sprites of one frame
    // cover before the depth test, sized as the device sizes them: the point
    // size times the viewport height over the square root of the scale
    // terms at the eye distance, clamped to the emitter's 0..256. This is
    // the blending work the frame asks of the rasteriser.
    double SpritePixelsMillions(const VECTOR3& eye, float viewportHeight) const
    {
        double pixels = 0.0;
        for (const auto& effect : m_Effects)
        {
            const POINT_SPRITE_EMITTER* e = effect->GetSpriteEmitter();
            for (int i = 0; i < e->GetLiveCount(); ++i)
            {
                const VECTOR3 d = e->GetParticlePosition(i) - eye;
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                const float terms = e->m_PointScaleA + e->m_PointScaleB * distance +
                                    e->m_PointScaleC * distance * distance;
                float size = terms > 0.0f ? viewportHeight * e->m_PointSize / std::sqrt(terms) : e->m_PointSize;
                size = std::clamp(size, 0.0f, 256.0f);
                pixels += double(size) * double(size);
            }
        }
        return pixels / 1.0e6;
    }

    // How many emitters were updated (drawn) since the last call: their
    // next birth slot moved.
    int CountAdvanced()
    {
        m_Slots.resize(m_Effects.size(), -1);
        int advanced = 0;
        for (size_t i = 0; i < m_Effects.size(); ++i)
        {
            const int slot = m_Effects[i]->GetSpriteEmitter()->GetNextSlot();
            advanced += slot != m_Slots[i] ? 1 : 0;
            m_Slots[i] = slot;
        }
        return advanced;
    }

private:
    RENDERER* m_Renderer;
    TEXTURE* m_Sprite = nullptr;
    std::vector<std::unique_ptr<PARTICLE_EFFECT>> m_Effects;
    std::vector<int> m_Slots;
    WORLD* m_World = nullptr;
    bool m_Ready = false;
};

void BM_SampleGameWithHundredEmittersAgainstNone(benchmark::State& state)
{
    constexpr int FRAMES = 10;
    // The device first, so that the world loads its textures for drawing.
    RENDERER* r = Renderer();
    if (!BenchRequire(state, r->GetDevice() != nullptr, "no graphics device") || !UseSampleGame(state))
        return;
    SAMPLE_RUN run;
    SAMPLE_GAME_VIEW game;
    if (!BenchRequire(state, game.IsReady(), "the sample game did not load"))
        return;
    HUNDRED_EMITTERS emitters(r);
    if (!BenchRequire(state, emitters.IsReady(), "the emitters could not be made"))
        return;
    // From room one's far wall over the grid of emitters.
    const VECTOR3 eye(-9.0f, 1.7f, 14.0f);
    game.LookFrom(eye, VECTOR3(-9.0f, 0.8f, 2.0f));
    const RECT rectangle = {0, 0, WIDTH, HEIGHT};
    if (!BenchRequire(state, game.Draw(rectangle, r), "the world was not drawn"))
        return;
    // One frame with the emitters before timing, so that the sprites' programs
    // are built outside the measured frames, as the plain frame's already are.
    bool entered = emitters.Enter(game.World());
    game.Draw(rectangle, r);
    emitters.Leave();
    int advanced = 100;
    const auto frames = [&](bool withEmitters) {
        const auto start = BENCH_CLOCK::now();
        for (int i = 0; i < FRAMES; ++i)
        {
            game.Draw(rectangle, r);
            // Every emitter is drawn (and so updated) in every frame.
            if (withEmitters)
                advanced = std::min(advanced, emitters.CountAdvanced());
        }
        return BenchSeconds(BENCH_CLOCK::now() - start);
    };
    double withTime = 0.0, withoutTime = 0.0;
    for (auto _ : state)
    {
        entered = emitters.Enter(game.World()) && entered;
        emitters.CountAdvanced();
        withTime += frames(true);
        emitters.Leave();
        withoutTime += frames(false);
    }
    BenchRequire(state, entered, "an emitter would not enter the world");
    const double n = double(state.iterations()) * FRAMES;
    state.counters["emitters_ms"] = 1000.0 * withTime / n;
    state.counters["none_ms"] = 1000.0 * withoutTime / n;
    state.counters["emitters_fps"] = withTime > 0.0 ? n / withTime : 0.0;
    state.counters["ratio"] = withoutTime > 0.0 ? withTime / withoutTime : 0.0;
    state.counters["emitters_drawn_each_frame"] = advanced;
    const double spritePixels = emitters.SpritePixelsMillions(eye, float(HEIGHT));
    state.counters["sprite_pixels_M"] = spritePixels;
    state.counters["sprite_Mpx_per_s"] = withTime > withoutTime ? spritePixels * n / (withTime - withoutTime) : 0.0;
    state.counters["goal_fps"] = 30;
    state.counters["goal_ratio"] = 2.0;
}
BENCHMARK(BM_SampleGameWithHundredEmittersAgainstNone)->Unit(benchmark::kMillisecond)->Iterations(5);

// Shot directions: 64 headings all round, each at 16 pitches from 30 degrees
// down to 30 up, as a player aims.
std::vector<VECTOR3> ShotDirections()
{
    std::vector<VECTOR3> directions;
    for (int h = 0; h < 64; ++h)
        for (int p = 0; p < 16; ++p)
        {
            const float heading = 6.2831853f * float(h) / 64.0f;
            const float pitch = (-30.0f + 4.0f * float(p)) * 0.017453293f;
            directions.emplace_back(std::cos(pitch) * std::sin(heading), std::sin(pitch),
                                    std::cos(pitch) * std::cos(heading));
        }
    return directions;
}

void BM_ShotsAtTheSampleWorld(benchmark::State& state)
{
    constexpr float RANGE = 1000.0f;
    if (!UseSampleGame(state))
        return;
    SAMPLE_RUN run;
    SAMPLE_GAME_VIEW game;
    if (!BenchRequire(state, game.IsReady(), "the sample game did not load"))
        return;
    PLAYER* player = game.Game()->GetPlayer();
    if (!BenchRequire(state, player != nullptr, "the sample has no player"))
        return;
    WORLD* world = game.World();
    const VECTOR3 eye = player->GetEyePosition();
    const std::vector<VECTOR3> directions = ShotDirections();
    int64_t shots = 0, hits = 0, entries = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = BENCH_CLOCK::now();
        for (const VECTOR3& direction : directions)
        {
            VECTOR3 end = eye + direction * RANGE;
            float distance = RANGE;
            VECTOR3 normal;
            WORLD_ENTRY* entry = nullptr;
            SCENE_NODE* user = nullptr;
            if (world->RayTest(eye, end, distance, 3, &normal, &entry, &user))
            {
                ++hits;
                entries += entry ? 1 : 0;
            }
            benchmark::DoNotOptimize(end);
        }
        seconds += BenchSeconds(BENCH_CLOCK::now() - start);
        shots += int64_t(directions.size());
    }
    state.counters["shots_per_second"] = seconds > 0.0 ? double(shots) / seconds : 0.0;
    state.counters["hit_fraction"] = shots ? double(hits) / double(shots) : 0.0;
    state.counters["entry_hit_fraction"] = shots ? double(entries) / double(shots) : 0.0;
    state.counters["goal_per_second"] = 10000;
    state.counters["eye_x"] = eye.x;
    state.counters["eye_y"] = eye.y;
    state.counters["eye_z"] = eye.z;
}
BENCHMARK(BM_ShotsAtTheSampleWorld)->Unit(benchmark::kMillisecond);

// The player's turn towards a direction: rows right, up, forward.
MATRIX FacingAlong(const VECTOR3& forward)
{
    VECTOR3 right = CrossProduct(VECTOR3(0, 1, 0), forward);
    right.Normalise();
    const VECTOR3 up = CrossProduct(forward, right);
    MATRIX rotation;
    rotation.SetRow(0, right);
    rotation.SetRow(1, up);
    rotation.SetRow(2, forward);
    return rotation;
}

void BM_RayGunFiredAtTheSampleWorld(benchmark::State& state)
{
    if (!UseSampleGame(state))
        return;
    SAMPLE_RUN run;
    SAMPLE_GAME_VIEW game;
    if (!BenchRequire(state, game.IsReady(), "the sample game did not load"))
        return;
    GAME* g = game.Game();
    PLAYER* player = g->GetPlayer();
    auto* gun = dynamic_cast<GAME_ENTITY*>(g->FindObject(SAMPLE_GUN_NAME));
    auto* cell = dynamic_cast<GAME_ENTITY*>(g->FindObject(SAMPLE_ENERGY_NAME));
    if (!BenchRequire(state, player && gun && cell, "the sample has no player, gun or energy cell"))
        return;
    // Enough ammunition for every shot of the run, and no wait between shots.
    PROPERTY* quantity = cell->GetProperties().Find("Quantity");
    PROPERTY* rate = gun->GetProperties().Find("Weapon Rate");
    if (!BenchRequire(state, quantity && rate, "the cell has no quantity or the gun no rate"))
        return;
    quantity->SetValue(TYPED_VALUE(1000000000));
    rate->SetValue(TYPED_VALUE(0));
    // Handed to the player as the interface's pickup does it.
    for (GAME_ENTITY* pickup : {gun, cell})
        if (PROPERTY* owner = pickup->GetProperties().Find("Owner"))
            owner->SetValue(TYPED_VALUE(g->GetPlayerName()));
    auto* weapon = dynamic_cast<WEAPON_CONTROLLER*>(gun->FindController(CONTROLLER_WEAPON));
    if (!BenchRequire(state, weapon && weapon->GetHolder() == player && weapon->GetRate() == 0,
                      "the player does not hold the gun at rate 0"))
        return;
    player->SetMovementMode(PLAYER_MODE_FREEVIEW);
    g->PlaceCameraAtPlayer();
    std::vector<MATRIX> turns;
    for (const VECTOR3& direction : ShotDirections())
        turns.push_back(FacingAlong(direction));
    int64_t shots = 0, fired = 0, hits = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        double turning = 0.0;
        const auto start = BENCH_CLOCK::now();
        for (const MATRIX& turn : turns)
        {
            const auto turnStart = BENCH_CLOCK::now();
            player->SetOrientation(turn);
            turning += BenchSeconds(BENCH_CLOCK::now() - turnStart);
            if (weapon->Fire())
            {
                ++fired;
                hits += weapon->DidShotHit() ? 1 : 0;
            }
        }
        seconds += BenchSeconds(BENCH_CLOCK::now() - start) - turning;
        shots += int64_t(turns.size());
    }
    BenchRequire(state, fired == shots, "a shot was held back");
    state.counters["shots_per_second"] = seconds > 0.0 ? double(shots) / seconds : 0.0;
    state.counters["hit_fraction"] = shots ? double(hits) / double(shots) : 0.0;
    state.counters["range"] = weapon->GetRange();
    state.counters["goal_per_second"] = 10000;
}
BENCHMARK(BM_RayGunFiredAtTheSampleWorld)->Unit(benchmark::kMillisecond);

} // namespace
