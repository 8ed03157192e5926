// Depth of the scene for the depth-of-field post-process: the distance from
// the eye along the view axis, scaled into 0..1, written as colour.

shared parameter float4x4 WorldView : WorldView;
shared parameter float4x4 WorldViewProjection : WorldViewProjection;
parameter float DepthScale = 0.0004;

vertex DepthVertex {
    void main() {
        vec4 p = vec4(a_Position.xyz, 1.0);
        gl_Position = WorldViewProjection * p;
        vec4 view = WorldView * p;
        v_TexCoord[0] = vec4(view.z * DepthScale, 0.0, 0.0, 1.0);
        v_Diffuse = vec4(1.0);
    }
}

pixel DepthPixel {
    void main() {
        ps_Colour = vec4(clamp(v_TexCoord[0].x, 0.0, 1.0));
    }
}

technique Depth {
    pass P0 {
        vertex = DepthVertex;
        pixel = DepthPixel;
    }
}
