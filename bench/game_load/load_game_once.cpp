// A game's first load in a fresh process: reads the game text file named
// first into memory, then times GAME::CreateFromText and the game's release
// (as the warm measure in the benchmark times them) and prints both
// milliseconds, the load's and the whole, on standard output. The game model benchmark starts it once
// per measurement, so nothing of an earlier load (heap, caches, tables) is
// there to help.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "game/game.h"

int main(int argc, char** argv)
{
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: load-game-once GAME_TEXT_FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  if (!file || text.empty())
  {
    std::fprintf(stderr, "load-game-once: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  GAME* game = GAME::CreateFromText(nullptr, text.c_str());
  const auto stop = std::chrono::steady_clock::now();
  if (!game)
  {
    std::fprintf(stderr, "load-game-once: the game did not load\n");
    return 1;
  }
  const long objects = game->GetKindList(KIND_RULE)->GetCount() + game->GetKindList(KIND_GROUP)->GetCount();
  game->Release();
  const auto released = std::chrono::steady_clock::now();
  std::printf("%.6f %.6f %ld\n", std::chrono::duration<double, std::milli>(stop - start).count(),
              std::chrono::duration<double, std::milli>(released - start).count(), objects);
  return 0;
}
