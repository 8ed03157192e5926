// What a game's textures may make the player hold: pictures from a game
// package, built here with the system's own writers and read through the
// package reader, bounded as a whole by the game's memory.
#include "render_test_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/disk_source.h"
#include "core/game_memory.h"
#include "core/zip_source.h"
#include "game/game_packaging.h"
#include "platform/graphics/image_codec.h"
#include "platform/window/message_box.h"
#include "tests/support/one_bit_png.h"
#include "tests/support/temp_folder.h"

namespace
{
// An uncompressed 32-bit bitmap of one colour: the package deflates it, and
// it inflates again as it is read.
std::string PlainBitmap(uint32_t edge)
{
    const std::vector<uint32_t> argb(size_t(edge) * edge, 0xFF336699u);
    std::vector<uint8_t> bytes;
    EncodeImage(IMAGE_FILE_KIND::BMP, argb.data(), edge, edge, true, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The bytes a texture's levels take, read from the device object itself.
uint64_t LevelBytesOf(TEXTURE* texture)
{
    uint64_t bytes = 0;
    IDirect3DTexture9* made = texture->GetTexture();
    for (DWORD level = 0; made && level < made->GetLevelCount(); ++level)
    {
        D3DSURFACE_DESC description = {};
        made->GetLevelDesc(level, &description);
        bytes += uint64_t(description.Width) * description.Height * texture->GetBytesPerTexel();
    }
    return bytes;
}

class TEXTURE_MEMORY_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes.emplace_back(text ? text : "");
            return 1;
        });
        m_HeldBefore = GetGameMemoryHeld();
    }
    void TearDown() override
    {
        for (TEXTURE* texture : m_Loaded)
            m_Renderer->ReleaseTexture(texture);
        SetMessageBoxHook({});
        SetGameMemoryLimit(0);
        RENDERER_TEST::TearDown();
    }

    // A package of entries, each deflated as the packager writes them.
    FILEREADER_ZIP& Package(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        {
            FILEWRITER_DISK writer(m_Folder.Path().string().c_str());
            EXPECT_TRUE(writer.OpenFile("bomb.playvarnel", FILE_MODE_BINARY, 0));
            for (const auto& [name, data] : entries)
                EXPECT_TRUE(WriteArchiveEntry(&writer, name.c_str(), data.data(), data.size(), false));
            writer.Close();
        }
        EXPECT_TRUE(m_Package.SetSource((m_Folder.Path() / "bomb.playvarnel").string().c_str()));
        return m_Package;
    }

    TEXTURE* Load(const std::string& name)
    {
        TEXTURE* texture = m_Renderer->LoadTexture(name.c_str(), &m_Package);
        m_Loaded.push_back(texture);
        return texture;
    }
    uint64_t HeldNow() const { return GetGameMemoryHeld() - m_HeldBefore; }

    TEMP_FOLDER m_Folder;
    FILEREADER_ZIP m_Package;
    std::vector<TEXTURE*> m_Loaded;
    std::vector<std::string> m_Boxes;
    uint64_t m_HeldBefore = 0;
};
} // namespace

TEST_F(TEXTURE_MEMORY_TEST, ATinyPictureOfHugeSizeIsRefusedBeforeItIsDecoded)
{
    // Twenty world textures, each the same few kilobytes that decode to
    // 64 MB of texels.
    const std::string picture = OneBitPng(4096);
    ASSERT_LT(picture.size(), 16u * 1024);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 20; ++i)
        entries.emplace_back("wall" + std::to_string(i) + ".png", picture);
    Package(entries);
    SetGameMemoryLimit(uint64_t(16) << 20);

    ASSERT_EQ(Load("wall0.png"), m_Renderer->GetBlankTexture());
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(Load("wall" + std::to_string(i) + ".png"), m_Renderer->GetBlankTexture()) << i;
    EXPECT_EQ(HeldNow(), 0u);
    // One message for the game, naming the option and the first picture.
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find("GameMemory, 16 MB"), std::string::npos) << m_Boxes[0];
    EXPECT_NE(m_Boxes[0].find("wall0.png"), std::string::npos) << m_Boxes[0];

    // A new game is told again.
    RearmGameMemoryMessage();
    EXPECT_EQ(Load("wall0.png"), m_Renderer->GetBlankTexture());
    EXPECT_EQ(m_Boxes.size(), 2u);
}

TEST_F(TEXTURE_MEMORY_TEST, TexturesAreHeldUntilTheBoundAndReturnedWhenReleased)
{
    // Twenty pictures that inflate from a few hundred bytes to 256 KB each.
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 20; ++i)
        entries.emplace_back("stone" + std::to_string(i) + ".bmp", PlainBitmap(256));
    Package(entries);
    const uint64_t limit = uint64_t(2) << 20;
    SetGameMemoryLimit(limit);

    std::vector<TEXTURE*> held;
    for (int i = 0; i < 20; ++i)
    {
        TEXTURE* texture = Load("stone" + std::to_string(i) + ".bmp");
        if (texture != m_Renderer->GetBlankTexture())
        {
            ASSERT_EQ(texture->GetWidth(), 256u);
            EXPECT_EQ(texture->GetHeldBytes(), LevelBytesOf(texture));
            held.push_back(texture);
        }
        EXPECT_LE(HeldNow(), limit) << i;
    }
    // Each holds its whole chain (about 341 KB at 32 bits) and needs twice
    // its 256 KB picture while it is made: four fit in 2 MB, the fifth not.
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(HeldNow(), 4 * held[0]->GetHeldBytes());
    EXPECT_EQ(m_Boxes.size(), 1u);

    // Released textures give their memory back, and others then fit.
    m_Renderer->ReleaseTexture(held[0]);
    m_Loaded.erase(std::find(m_Loaded.begin(), m_Loaded.end(), held[0]));
    EXPECT_EQ(HeldNow(), 3 * held[1]->GetHeldBytes());
    EXPECT_NE(Load("stone19.bmp"), m_Renderer->GetBlankTexture());
}

TEST_F(TEXTURE_MEMORY_TEST, TexturesAreHeldAtTheSizeTheRendererMakesThem)
{
    Package({{"big.bmp", PlainBitmap(256)}, {"flat[M].bmp", PlainBitmap(128)}});
    m_Renderer->m_MaxTextureSize = 64;
    TEXTURE* big = Load("big.bmp");
    ASSERT_NE(big, m_Renderer->GetBlankTexture());
    EXPECT_EQ(big->GetWidth(), 64u);
    EXPECT_EQ(big->GetHeldBytes(), LevelBytesOf(big));
    EXPECT_EQ(big->GetHeldBytes(), TextureLevelBytes(big->GetFormat(), 64, 64, 0));

    TEXTURE* flat = Load("flat[M].bmp"); // one level only
    ASSERT_NE(flat, m_Renderer->GetBlankTexture());
    EXPECT_EQ(flat->GetHeldBytes(), 64u * 64 * flat->GetBytesPerTexel());
    EXPECT_EQ(HeldNow(), big->GetHeldBytes() + flat->GetHeldBytes());
    EXPECT_TRUE(m_Boxes.empty());
}
