/*
 * Creates effects from source text and checks their parameters, their parse messages and the
 * pixels their passes draw. Most tests go through Make, which turns a string into an effect and
 * hands over any messages; the pool and assembler tests call the D3DX functions directly because
 * they need other arguments. Drawing follows a fixed order: choose a technique, set parameters,
 * Begin, BeginPass, DrawQuad, EndPass, End, and only then read the back buffer. Objects come back
 * as raw pointers, so a test releases what it created.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/graphics/d3dx_effect.h"
#include "platform/graphics/d3dx_state_block.h"
#include "tests/platform/graphics/d3dx_test_device.h"
#include "tests/support/temp_folder.h"

namespace {

// The order of the parameters matters: the lookup test expects the matrix at index 0 and the
// texture at index 4. No initial value is given for weight, and Flat adds weight(7) to its result,
// so the expected colour in the drawing test holds only while unset elements read as zero.
const char* const EFFECT_TEXT = R"(
// A flat colour and a depth pass.
parameter float4x4 WorldViewProjection : WorldViewProjection;
parameter float4 colour = {0, 1, 0, 1};
parameter float boxsize = 2.0;
parameter float weight[8];
parameter texture TexOriginalScene;

vertex Screen {
    out vec2 uv;
    void main() { gl_Position = a_Position; uv = a_TexCoord0.xy; }
}
pixel Flat {
    in vec2 uv;
    void main() { ps_Colour = colour * (boxsize / 2.0) + vec4(weight(7)); }
}
pixel Sampled {
    in vec2 uv;
    void main() { ps_Colour = texture(TexOriginalScene, uv); }
}
technique FlatColour {
    pass P0 {
        vertex = Screen;
        pixel = Flat;
        state ZENABLE = FALSE;
        state CULLMODE = NONE;
    }
}
technique Copy {
    pass P0 {
        vertex = Screen;
        pixel = Sampled;
        sampler 0 = TexOriginalScene point clamp;
    }
}
)";

class D3DX_EFFECT_TEST : public D3DX_DEVICE_TEST {
protected:
    // Ignores the result code and reports failure through a null return, which works because
    // effect starts as null. The caller owns the returned effect and must release it.
    ID3DXEffect* Make(const std::string& text, std::string* messages = nullptr)
    {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        D3DXCreateEffect(m_Device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &effect, &errors);
        // The error buffer is released even when the caller did not ask for messages. Without a
        // buffer the caller's string is left untouched.
        if (errors) {
            if (messages)
                *messages = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        return effect;
    }

    // A full-screen quad in clip space, drawn with the current pass.
    void DrawQuad()
    {
        // Positions are taken as given by the vertex program: (x, y, z, 1).
        const D3DX_SCREEN_VERTEX quad[4] = {{-1, 1, 0.5f, 1, 0, 0, 0}, {1, 1, 0.5f, 1, 0, 1, 0},
                                            {-1, -1, 0.5f, 1, 0, 0, 1}, {1, -1, 0.5f, 1, 0, 1, 1}};
        // The texture coordinate sits at offset 20: 16 bytes of position, then a 4-byte colour
        // that the declaration leaves out because the programs here don't read it. The stride in
        // the draw call still covers the whole vertex.
        D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(m_Device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        m_Device->SetVertexDeclaration(declaration);
        m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(D3DX_SCREEN_VERTEX));
        // Unbound before the release, so that later draws in the same test don't pick up this
        // layout.
        m_Device->SetVertexDeclaration(nullptr);
        declaration->Release();
    }
};

} // namespace

TEST_F(D3DX_EFFECT_TEST, ParametersAreFoundByNameSemanticAndIndex)
{
    ID3DXEffect* effect = Make(EFFECT_TEXT);
    ASSERT_NE(effect, nullptr);
    D3DXEFFECT_DESC desc{};
    effect->GetDesc(&desc);
    EXPECT_EQ(desc.Parameters, 5u);
    EXPECT_EQ(desc.Techniques, 2u);
    // Indices count from 0 in order of declaration, so 4 is the last of the five parameters and 5,
    // tried below, must give null.
    D3DXHANDLE byIndex = effect->GetParameter(nullptr, 4);
    D3DXPARAMETER_DESC parameter{};
    ASSERT_EQ(effect->GetParameterDesc(byIndex, &parameter), D3D_OK);
    EXPECT_STREQ(parameter.Name, "TexOriginalScene");
    EXPECT_EQ(parameter.Type, D3DXPT_TEXTURE);
    // Semantics match without regard to case but only as a whole: the leading part "WorldView"
    // finds nothing.
    EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "worldviewprojection"), effect->GetParameter(nullptr, 0));
    EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "WorldView"), nullptr);
    EXPECT_EQ(effect->GetParameter(nullptr, 5), nullptr);

    float value = 0;
    ASSERT_EQ(effect->GetFloat("boxsize", &value), D3D_OK);
    EXPECT_EQ(value, 2.0f);
    // Written by name and read back through a handle, to show that both ways reach the same value.
    ASSERT_EQ(effect->SetFloat("boxsize", 3.5f), D3D_OK);
    effect->GetFloat(effect->GetParameterByName(nullptr, "boxsize"), &value);
    EXPECT_EQ(value, 3.5f);
    // Setters must refuse an unknown name, and also a known name of the wrong type, here a texture
    // given to a float.
    EXPECT_NE(effect->SetFloat("missing", 1.0f), D3D_OK);
    EXPECT_NE(effect->SetTexture("boxsize", nullptr), D3D_OK);
    EXPECT_EQ(effect->SetTechnique("Nope"), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetTechnique("Copy"), D3D_OK);
    effect->Release();
}

TEST_F(D3DX_EFFECT_TEST, ParseErrorsAreReportedWithLines)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"parameter float2x3 m;", "memory(1): unknown parameter type"},
        {"parameter float a;\nparameter float a;", "memory(2): parameter \"a\" declared twice"},
        {"\n\nparameter float a = {1, 2};", "memory(3): too many values"},
        {"vertex V { void main() {}", "memory(1): unclosed program"},
        {"technique T { pass P { vertex = Missing; } }", "no vertex program \"Missing\""},
        {"technique T { pass P { state NOSUCHSTATE = 1; } }", "unknown render state \"NOSUCHSTATE\""},
        {"technique T { pass P { state CULLMODE = SIDEWAYS; } }", "unknown state value"},
        {"technique T { }", "has no pass"},
        {"banana", "unexpected \"banana\""},
        {"pixel P { void main() { ps_Colour = undefined_thing; } }\n"
         "technique T { pass A { pixel = P; } }",
         "program \"P\" does not compile"},
    };
    for (const auto& c : cases) {
        std::string messages;
        ID3DXEffect* effect = Make(c.text, &messages);
        EXPECT_EQ(effect, nullptr) << c.text;
        // The expectation above doesn't stop the test, so an effect that was wrongly created is
        // released here and the remaining cases still run.
        if (effect)
            effect->Release();
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.text << " gave: " << messages;
    }
}

TEST_F(D3DX_EFFECT_TEST, PassesDrawWithParametersAndRestoreState)
{
    ID3DXEffect* effect = Make(EFFECT_TEXT);
    ASSERT_NE(effect, nullptr);
    // Set to something other than the pass's NONE, so that both the change in BeginPass and the
    // return to the old value can be seen.
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_Device->BeginScene();
    ASSERT_EQ(effect->SetTechnique("FlatColour"), D3D_OK);
    D3DXVECTOR4 red(1, 0, 0, 1);
    effect->SetVector("colour", &red);
    // Flat multiplies by boxsize / 2, so 1.0 gives a factor of 0.5 and red becomes 0.5 * 255,
    // about 128.
    effect->SetFloat("boxsize", 1.0f); // halves the colour
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    DWORD cull = 0;
    m_Device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_NONE));
    DrawQuad();
    EXPECT_EQ(effect->EndPass(), D3D_OK);
    EXPECT_EQ(effect->End(), D3D_OK);
    // Read after both EndPass and End, so this holds whichever of the two puts the state back.
    m_Device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
    m_Device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_FALSE(pixels.empty());
    uint32_t centre = Pixel(pixels, SIZE / 2, SIZE / 2);
    // The shift leaves red alone only if Pixel returns no alpha; the mask below then covers green
    // and blue.
    EXPECT_NEAR(int(centre >> 16), 128, 2);
    EXPECT_EQ(centre & 0xFFFF, 0u);
    effect->Release();
}

TEST_F(D3DX_EFFECT_TEST, SharedParametersLiveInThePoolAndFilesLoad)
{
    TEMP_FOLDER folder;
    folder.WriteFile("shaders/one.fx", "shared parameter float d_focus = 4;\n");
    ID3DXEffectPool* pool = nullptr;
    ASSERT_EQ(D3DXCreateEffectPool(&pool), D3D_OK);
    // The folder was written in lower case and is asked for in upper case, so loading has to find
    // it regardless of case.
    std::string path = (folder.Path() / "SHADERS" / "one.fx").string();
    ID3DXEffect* first = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFileA(m_Device, path.c_str(), nullptr, nullptr, 0, pool, &first, &errors), D3D_OK);
    EXPECT_EQ(errors, nullptr);
    // Declared without a value, unlike the file's 4, so the two effects share the parameter by
    // name while their declarations differ.
    const std::string text = "shared parameter float d_focus;\n";
    ID3DXEffect* second = nullptr;
    ASSERT_EQ(D3DXCreateEffect(m_Device, text.data(), UINT(text.size()), nullptr, nullptr, 0, pool, &second, nullptr),
              D3D_OK);
    // Set through one effect and read through the other: 9 can only arrive if both use the pool's
    // storage.
    first->SetFloat("d_focus", 9.0f);
    float value = 0;
    second->GetFloat("d_focus", &value);
    EXPECT_EQ(value, 9.0f);
    second->Release();
    first->Release();
    pool->Release();
    // The last argument is null, so a failed load must also cope with having nowhere to put its
    // messages.
    EXPECT_EQ(D3DXCreateEffectFromFileA(m_Device, "no\\such.fx", nullptr, nullptr, 0, nullptr, &first, nullptr),
              D3DERR_NOTFOUND);
}

TEST_F(D3DX_EFFECT_TEST, AssembledProgramsReachTheDevice)
{
    const char* source = "void main() { gl_Position = a_Position * SCALE; }";
    // The null pair ends the list; the call takes no count.
    const D3DXMACRO macros[] = {{"SCALE", "2.0"}, {nullptr, nullptr}};
    ID3DXBuffer* program = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(source, UINT(std::strlen(source)), macros, nullptr, 0, &program, &errors), D3D_OK);
    EXPECT_EQ(errors, nullptr);
    // CreateVertexShader reads the program as DWORDs and is given no size, so the buffer has to be
    // a whole number of them.
    EXPECT_EQ(program->GetBufferSize() % 4, 0u);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_Device->CreateVertexShader(static_cast<const DWORD*>(program->GetBufferPointer()), &shader), D3D_OK);
    shader->Release();
    program->Release();

    // A blank source and one that brings its own #version line must both fail. The program pointer
    // still holds the released buffer's address on entry, so finding null afterwards shows that
    // the call clears it on failure.
    for (const char* bad : {"  \n", "#version 330 core\nvoid main() {}"}) {
        EXPECT_NE(D3DXAssembleShader(bad, 0, nullptr, nullptr, 0, &program, &errors), D3D_OK);
        EXPECT_EQ(program, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_GT(errors->GetBufferSize(), 0u);
        errors->Release();
    }
}
