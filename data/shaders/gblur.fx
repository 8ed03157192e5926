// Blurs of the depth-of-field post-process. Both draw a full-screen quad
// (position in clip space, texture coordinate 0) that samples the original
// picture, TexOriginalScene.
//
// GaussianBlur: pass 0 blurs along x, pass 1 along y, with eight weights
// for the sample pairs at 1, 3, 5 ... 15 half-texels either side.
// BoxBlur: the mean of a 5 x 5 grid of samples spread over boxsize texels.

parameter texture TexOriginalScene;
parameter float weight[8];
parameter float boxsize = 4.0;
parameter float2 TexelSize = { 0.001953125, 0.001953125 };

vertex QuadVertex {
    void main() {
        gl_Position = vec4(a_Position.xyz, 1.0);
        v_TexCoord[0] = vec4(a_TexCoord0.xy, 0.0, 1.0);
        v_Diffuse = vec4(1.0);
    }
}

common {
    vec4 GaussianAlong(vec2 uv, vec2 direction) {
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 8; ++i) {
            vec2 offset = direction * TexelSize * (float(2 * i + 1) * 0.5);
            sum += weight(i) * (texture(TexOriginalScene, uv + offset) + texture(TexOriginalScene, uv - offset));
        }
        return sum;
    }
}

pixel GaussianHorizontal {
    void main() {
        ps_Colour = GaussianAlong(v_TexCoord[0].xy, vec2(1.0, 0.0));
    }
}

pixel GaussianVertical {
    void main() {
        ps_Colour = GaussianAlong(v_TexCoord[0].xy, vec2(0.0, 1.0));
    }
}

pixel BoxPixel {
    void main() {
        vec2 uv = v_TexCoord[0].xy;
        vec2 spread = TexelSize * (boxsize * 0.5);
        vec4 sum = vec4(0.0);
        for (int y = -2; y <= 2; ++y)
            for (int x = -2; x <= 2; ++x)
                sum += texture(TexOriginalScene, uv + vec2(float(x), float(y)) * spread);
        ps_Colour = sum / 25.0;
    }
}

technique GaussianBlur {
    pass Horizontal {
        vertex = QuadVertex;
        pixel = GaussianHorizontal;
        state ZENABLE = FALSE;
        state ZWRITEENABLE = FALSE;
        state CULLMODE = NONE;
        state ALPHABLENDENABLE = FALSE;
        sampler 0 = TexOriginalScene linear clamp;
    }
    pass Vertical {
        vertex = QuadVertex;
        pixel = GaussianVertical;
        state ZENABLE = FALSE;
        state ZWRITEENABLE = FALSE;
        state CULLMODE = NONE;
        state ALPHABLENDENABLE = FALSE;
        sampler 0 = TexOriginalScene linear clamp;
    }
}

technique BoxBlur {
    pass P0 {
        vertex = QuadVertex;
        pixel = BoxPixel;
        state ZENABLE = FALSE;
        state ZWRITEENABLE = FALSE;
        state CULLMODE = NONE;
        state ALPHABLENDENABLE = FALSE;
        sampler 0 = TexOriginalScene linear clamp;
    }
}
