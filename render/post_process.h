#pragma once
// The effects of the post-process chain: small objects with typed input and
// output ports, wired to typed values that their owner keeps, each drawing a
// full-screen quad through an effect file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_effect.h"

enum EFFECT_VALUE_TYPE : uint32_t
{
    EFFECT_VALUE_BOOL = 0,
    EFFECT_VALUE_FLOAT = 1,
    EFFECT_VALUE_UNUSED = 2,
    EFFECT_VALUE_TEXTURE = 3,
    EFFECT_VALUE_SURFACE = 4, // a surface to render into
};

// A static descriptor of one port of an effect class.
struct EFFECT_PORT
{
    EFFECT_VALUE_TYPE m_Type;
    const char* m_Name;
};

// A typed value that an owner keeps and effects point to.
struct EFFECT_VALUE
{
    EFFECT_VALUE_TYPE m_Type = EFFECT_VALUE_BOOL;
    std::string m_Name;
    bool m_Bool = false;
    float m_Float = 0.0f;
    IDirect3DTexture9* m_Texture = nullptr;
    IDirect3DSurface9* m_Surface = nullptr;

    EFFECT_VALUE() = default;
    explicit EFFECT_VALUE(EFFECT_VALUE_TYPE type) : m_Type(type) {}
};

class POST_EFFECT
{
public:
    virtual ~POST_EFFECT() = default;
    POST_EFFECT(const POST_EFFECT&) = delete;
    POST_EFFECT& operator=(const POST_EFFECT&) = delete;

    // Stores the value for the port when the index is in range and the types
    // match; false (and nothing changed) otherwise.
    virtual bool SetInput(size_t index, EFFECT_VALUE* value);
    virtual bool SetOutput(size_t index, EFFECT_VALUE* value);
    virtual void Apply() {}

    const std::vector<const EFFECT_PORT*>& GetInputPorts() const { return *m_InputPorts; }
    const std::vector<const EFFECT_PORT*>& GetOutputPorts() const { return *m_OutputPorts; }
    EFFECT_VALUE* GetInput(size_t index) const { return index < m_Inputs.size() ? m_Inputs[index] : nullptr; }
    EFFECT_VALUE* GetOutput(size_t index) const { return index < m_Outputs.size() ? m_Outputs[index] : nullptr; }
    ID3DXEffect* GetEffect() const { return m_Effect; }
    // Lets go of the textures the effect's parameters hold, so that the
    // default-pool targets can go with a lost device.
    void ReleaseTextureParameters();

protected:
    POST_EFFECT(const std::vector<const EFFECT_PORT*>& inputs, const std::vector<const EFFECT_PORT*>& outputs);
    // Loads the effect file and finds the named texture parameters.
    bool LoadEffect(const char* path, const char* const* textureNames, const char** handles, size_t count);
    // Makes the output surface render target 0; false without one.
    bool BindOutput();
    // Binds the output (and a viewport), then clears what applies; false
    // without a target.
    bool BindAndClear(DWORD clearFlags, D3DCOLOR colour, const D3DVIEWPORT9* viewport = nullptr);
    // Draws the quad with a technique's pass and puts back the depth surface.
    void DrawAndRestore(const char* technique, UINT pass);
    // The clear flags that apply while the target is bound.
    DWORD ClearFlags(DWORD flags) const;
    // Puts back a depth surface that BindOutput set aside.
    void RestoreDepth();
    void ReleaseEffect();

    const std::vector<const EFFECT_PORT*>* m_InputPorts;
    const std::vector<const EFFECT_PORT*>* m_OutputPorts;
    std::vector<EFFECT_VALUE*> m_Inputs;
    std::vector<EFFECT_VALUE*> m_Outputs;
    ID3DXEffect* m_Effect = nullptr;
    // The texture parameters found by LoadEffect (the handles live in the
    // derived class).
    const char** m_TextureParameters = nullptr;
    size_t m_TextureParameterCount = 0;
    IDirect3DSurface9* m_SetAsideDepth = nullptr;
};

class GAUSSIAN_BLUR_EFFECT : public POST_EFFECT
{
public:
    GAUSSIAN_BLUR_EFFECT();
    ~GAUSSIAN_BLUR_EFFECT() override { ReleaseEffect(); }
    bool Initialise();
    void Apply() override;

private:
    const char* m_TextureHandle = nullptr;
};

class BOX_BLUR_EFFECT : public POST_EFFECT
{
public:
    BOX_BLUR_EFFECT();
    ~BOX_BLUR_EFFECT() override { ReleaseEffect(); }
    bool Initialise();
    void Apply() override;

private:
    const char* m_TextureHandle = nullptr;
};

class DOF_COMBINE_EFFECT : public POST_EFFECT
{
public:
    DOF_COMBINE_EFFECT();
    ~DOF_COMBINE_EFFECT() override { ReleaseEffect(); }
    bool Initialise();
    void Apply() override { ApplyToViewport(nullptr); }
    virtual void ApplyToViewport(const D3DVIEWPORT9* viewport);

private:
    const char* m_TextureHandles[3] = {};
};

inline constexpr const char* GBLUR_EFFECT_FILE = "data\\shaders\\gblur.fx";
inline constexpr const char* DOF_EFFECT_FILE = "data\\shaders\\dof.fx";

// Fills `count` Gaussian weights; those taken on both sides of the centre sum to 1.
void ComputeGaussianWeights(float spread, float* weights, int count);

// The quad that every effect draws, made once and kept until the device
// goes (see ReleaseFullScreenQuad).
bool CreateFullScreenQuad();
bool HasFullScreenQuad();
void ReleaseFullScreenQuad();
// Draws the quad with the current effect pass.
void DrawFullScreenQuad();
