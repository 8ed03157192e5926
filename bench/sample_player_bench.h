#pragma once
// The set-up of the benchmarks that run the real player on make-sample's
// game: the sample written by make-sample (beside the benchmark's folder, in
// bin/) into a folder of the run's own, the player started over its
// interface at 1024x768 on the offscreen device, the exported sample opened
// on the game page, its fade cut and a few updates played so that the first
// measured frame finds the shaders, textures and fonts made.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/player_app.h"
#include "core/global_tables.h"
#include "game/game.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"

extern char** environ;

constexpr int SAMPLE_PLAYER_WIDTH = 1024;
constexpr int SAMPLE_PLAYER_HEIGHT = 768;
constexpr float SAMPLE_PLAYER_FRAME_SECONDS = 1.0f / 60.0f;
// Updates between the start and the first measured frame.
constexpr int SAMPLE_PLAYER_WARM_UP_UPDATES = 30;

// The player with the exported sample running; m_Problem says why not.
struct SAMPLE_PLAYER_BENCH
{
    std::filesystem::path m_Folder;
    std::unique_ptr<PLAYER_APP> m_App;
    std::string m_Problem;
};

inline bool RunMakeSample(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string program = (self.parent_path().parent_path() / "bin" / "make-sample").string();
    std::vector<std::string> texts = {program, folder.string()};
    std::vector<char*> argv = {texts[0].data(), texts[1].data(), nullptr};
    pid_t child = 0;
    int status = 0;
    return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Started once a program; `name` names the run's folder and its messages.
// Boxes would wait for an answer nobody gives: questions are answered No
// (the camera's offer to save its pictures among them), others take their
// default.
inline SAMPLE_PLAYER_BENCH& SamplePlayerBench(const char* name)
{
    static SAMPLE_PLAYER_BENCH made;
    static const std::string said = name;
    static const bool once = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        made.m_Folder =
            std::filesystem::temp_directory_path() / ("varnel_" + said + "_" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::create_directories(made.m_Folder, error);
        // The player's settings and temporary files stay in the run's folder.
        setenv("XDG_CONFIG_HOME", made.m_Folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", made.m_Folder.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made.m_Folder, ignored);
        });
        const std::filesystem::path archive = made.m_Folder / "interface.dat";
        const std::filesystem::path package = made.m_Folder / "SamplePackage.playvarnel";
        if (!RunMakeSample(made.m_Folder) || !std::filesystem::exists(archive) || !std::filesystem::exists(package))
        {
            made.m_Problem = "make-sample could not write the sample";
            return false;
        }
        setenv("TMPDIR", made.m_Folder.c_str(), 1);
        SetMessageBoxHook([](const char* text, const char*, uint32_t type) {
            std::fprintf(stderr, "%s: %s\n", said.c_str(), text ? text : "");
            return (type & MB_YESNO) ? IDNO : GetMessageBoxDefaultAnswer(type);
        });
        ConstructGlobalObjects();
        CreateGlobalRenderer();
        // The player's argument text: the interface archive, quoted.
        const std::string commandLine = "\"" + archive.string() + "\"";
        made.m_App = std::make_unique<PLAYER_APP>();
        if (!made.m_App->Initialise(nullptr, commandLine.c_str(), 1))
        {
            made.m_App.reset();
            made.m_Problem = "the player did not start";
            return false;
        }
        APP& app = *made.m_App;
        if (!app.OpenGame(package.c_str(), nullptr))
        {
            made.m_Problem = "the sample did not open";
            return false;
        }
        app.Update(SAMPLE_PLAYER_FRAME_SECONDS);
        if (!app.GetCurrentGame() || !app.GetCurrentGame()->IsRunning() ||
            app.GetInterface().GetPage() != INTERFACE_PAGE_GAME || !app.GetGameWorld().HasWorld() || !g_Renderer)
        {
            made.m_Problem = "the sample did not start on the game page";
            return false;
        }
        if (g_Renderer->GetBackBufferWidth() != SAMPLE_PLAYER_WIDTH ||
            g_Renderer->GetBackBufferHeight() != SAMPLE_PLAYER_HEIGHT)
        {
            made.m_Problem = "the player's view is not 1024x768";
            return false;
        }
        // The start's fade from black is cut, as in development mode, so
        // that every measured frame shows the world.
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        app.GetGameWorld().StartFade(0, none, 0);
        app.GetInterface().Resize(SAMPLE_PLAYER_WIDTH, SAMPLE_PLAYER_HEIGHT, 0);
        for (int i = 0; i < SAMPLE_PLAYER_WARM_UP_UPDATES; ++i)
            app.Update(SAMPLE_PLAYER_FRAME_SECONDS);
        if (!app.GetCurrentGame() || !app.GetCurrentGame()->IsRunning())
        {
            made.m_Problem = "the sample stopped while warming up";
            return false;
        }
        return true;
    }();
    // The player goes before the caches that it and its game made as they
    // started and played (statics of their own, gone at exit before anything
    // registered earlier): at once when the start failed, else by an exit
    // handler registered after the warm-up made them.
    static const bool released = [] {
        if (!once)
            made.m_App.reset();
        else
            std::atexit([] { made.m_App.reset(); });
        return true;
    }();
    (void)released;
    return made;
}

// The running sample, or null with the benchmark skipped.
inline APP* StartedSamplePlayer(benchmark::State& state, const char* name)
{
    SAMPLE_PLAYER_BENCH& player = SamplePlayerBench(name);
    if (!player.m_App || !player.m_Problem.empty())
    {
        state.SkipWithError(player.m_Problem.empty() ? "no sample player" : player.m_Problem.c_str());
        return nullptr;
    }
    return player.m_App.get();
}
