#pragma once
// A palette entry and a game object of no kind, for the object cursor.
#include "game/game_object.h"
#include "game/palette_entry.h"

class CURSOR_ENTRY : public PALETTE_ENTRY
{
public:
    CURSOR_ENTRY() : PALETTE_ENTRY(nullptr) {}
    int GetPaletteKind() const override { return 0; }
};

class CURSOR_OBJECT : public GAME_OBJECT
{
public:
    explicit CURSOR_OBJECT(PALETTE_ENTRY* entry) : GAME_OBJECT(nullptr) { m_PaletteEntry = entry; }
    int GetKind() const override { return 0; }
    bool OnActivated() override { return true; }
    bool OnDeactivated() override { return true; }
};
