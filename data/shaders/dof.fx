// Depth-of-field combine: the sharp picture (TexBase) where the scene lies
// near the focus depth, the blurred one (TexBlur) further from it. The depth
// picture (TexDepth) holds the view distance scaled as dofdepth.fx writes it
// (0.0004 per unit: 0.004 is ten units away).

parameter texture TexBase;
parameter texture TexBlur;
parameter texture TexDepth;
parameter float FocusDepth = 0.004;
parameter float FocusRange = 0.008;

vertex QuadVertex {
    void main() {
        gl_Position = vec4(a_Position.xyz, 1.0);
        v_TexCoord[0] = vec4(a_TexCoord0.xy, 0.0, 1.0);
        v_Diffuse = vec4(1.0);
    }
}

pixel CombinePixel {
    void main() {
        vec2 uv = v_TexCoord[0].xy;
        float depth = texture(TexDepth, uv).r;
        float amount = clamp(abs(depth - FocusDepth) / FocusRange, 0.0, 1.0);
        vec4 sharp = texture(TexBase, uv);
        vec4 blurred = texture(TexBlur, uv);
        ps_Colour = vec4(mix(sharp.rgb, blurred.rgb, amount), 1.0);
    }
}

technique DOFCombine {
    pass P0 {
        vertex = QuadVertex;
        pixel = CombinePixel;
        state ZENABLE = FALSE;
        state ZWRITEENABLE = FALSE;
        state CULLMODE = NONE;
        state ALPHABLENDENABLE = FALSE;
        sampler 0 = TexBase linear clamp;
        sampler 1 = TexBlur linear clamp;
        sampler 2 = TexDepth point clamp;
    }
}
